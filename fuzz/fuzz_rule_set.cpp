// SPDX-License-Identifier: MIT
// Fuzzer 3: the command's rule-set reader (quarn -f FILE) in-process, on
// arbitrary file contents, with the real libqn_DNAT.so of the build tree.
//
// Every input is read four times, once per output form (data, list, save,
// xlate), with standard output and standard error captured. For each run:
// the status is 0, 1 (xlate only) or 2; status 2 writes nothing at all to
// standard output and at least one "quarn: " line to standard error; any
// other status writes one line per rule and nothing to standard error. All
// four forms agree on whether the rule set is good, and the save form of a
// good rule set, read back as a rule set, gives the same data.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_common.hpp"
#include "plugins.hpp"
#include "quarn_host.hpp"
#include "rule_output.hpp"
#include "rule_set.hpp"

namespace {

// The real standard error, kept before any run points descriptor 2
// elsewhere (and before -close_fd_mask=2 closes it).
int report_fd = 2;

[[noreturn]] void broken(const std::string &what, std::string_view input)
{
    dprintf(report_fd, "\nbroken: %s\nrule set:\n%.*s\n", what.c_str(),
            static_cast<int>(input.size()), input.data());
    std::abort();
}

// An in-memory file, reached by path as the command reaches its file.
struct memory_file {
    int fd = -1;
    std::string path;

    explicit memory_file(const char *name)
    {
        fd = memfd_create(name, MFD_CLOEXEC);
        if (fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }

    void set(std::string_view text) const
    {
        if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0
            || (!text.empty() && pwrite(fd, text.data(), text.size(), 0)
                                     != static_cast<ssize_t>(text.size()))) {
            std::perror("memory file");
            std::abort();
        }
    }

    std::string get() const
    {
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            std::perror("memory file");
            std::abort();
        }
        std::string text(static_cast<std::size_t>(st.st_size), '\0');
        if (!text.empty() && pread(fd, text.data(), text.size(), 0) != st.st_size) {
            std::perror("memory file");
            std::abort();
        }
        return text;
    }
};

struct run_result {
    int status = 0;
    std::string out;
    std::string err;
};

// run_rule_set on input, with file descriptors 1 and 2 pointed at memory
// files for the call.
run_result run(std::string_view input, quarn_cli::output_format format)
{
    static const memory_file file("rule-set");
    static const memory_file out("stdout");
    static const memory_file err("stderr");
    file.set(input);
    out.set({});
    err.set({});

    std::fflush(stdout);
    const int kept_out = dup(1);
    const int kept_err = dup(2);
    if (kept_out < 0 || kept_err < 0 || dup2(out.fd, 1) < 0 || dup2(err.fd, 2) < 0) {
        std::perror("redirecting the output");
        std::abort();
    }
    run_result result;
    quarn_cli::rule_request command;
    command.file = file.path;
    command.format = format;
    result.status = quarn_cli::run_rule_set(command);
    std::fflush(stdout);
    dup2(kept_out, 1);
    dup2(kept_err, 2);
    close(kept_out);
    close(kept_err);
    result.out = out.get();
    result.err = err.get();
    return result;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Lines that hold a rule: not blank, first word not a comment.
std::size_t rule_lines(std::string_view input)
{
    std::size_t count = 0;
    while (!input.empty()) {
        std::size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        std::size_t first = 0;
        while (first < line.size() && is_blank(line[first]))
            ++first;
        if (first < line.size() && line[first] != '#')
            ++count;
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    return count;
}

std::size_t lines_of(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text)
        count += c == '\n';
    return count;
}

void check(const run_result &result, const char *form, bool may_be_untranslatable,
           std::size_t rules, std::string_view input)
{
    const std::string where = std::string("-o ") + form + ": ";
    if (result.status == 2) {
        if (!result.out.empty())
            broken(where + "status 2 with output \"" + result.out + "\"", input);
        if (!result.err.starts_with("quarn: ") || result.err.back() != '\n')
            broken(where + "status 2 with messages \"" + result.err + "\"", input);
        for (std::size_t at = result.err.find('\n'); at + 1 < result.err.size();
             at = result.err.find('\n', at + 1))
            if (result.err.compare(at + 1, 7, "quarn: ") != 0)
                broken(where + "a message line without \"quarn: \": \"" + result.err + "\"", input);
        return;
    }
    if (result.status != 0 && !(result.status == 1 && may_be_untranslatable))
        broken(where + "status " + std::to_string(result.status), input);
    if (!result.err.empty())
        broken(where + "messages on success: \"" + result.err + "\"", input);
    if (lines_of(result.out) != rules || (!result.out.empty() && result.out.back() != '\n'))
        broken(where + std::to_string(rules) + " rules but output \"" + result.out + "\"", input);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Reports of the sanitizers go to the real standard error even while a
    // run's standard error is captured.
    report_fd = dup(2);
    if (report_fd < 0)
        report_fd = 2;
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(report_fd)));
    setenv("QUARN_PLUGIN_PATH", QUARN_FUZZ_PLUGIN_DIR, 1);
    quarn::catch_fatal_errors(true);
    fuzz::install_services();
    std::string error;
    if (!quarn_cli::ensure_plugins(error)) {
        std::fprintf(stderr, "cannot load the plug-ins from %s: %s\n", QUARN_FUZZ_PLUGIN_DIR,
                     error.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    using quarn_cli::output_format;
    const std::string_view input(reinterpret_cast<const char *>(bytes), size);
    const std::size_t rules = rule_lines(input);

    const run_result data = run(input, output_format::data);
    check(data, "data", false, rules, input);
    const run_result list = run(input, output_format::list);
    check(list, "list", false, rules, input);
    const run_result save = run(input, output_format::save);
    check(save, "save", false, rules, input);
    const run_result xlate = run(input, output_format::xlate);
    check(xlate, "xlate", true, rules, input);

    const bool good = data.status != 2;
    if ((list.status != 2) != good || (save.status != 2) != good || (xlate.status != 2) != good)
        broken("the output forms disagree: statuses " + std::to_string(data.status) + " "
                   + std::to_string(list.status) + " " + std::to_string(save.status) + " "
                   + std::to_string(xlate.status),
               input);
    if (!good)
        return 0;

    // The save form is a rule set of its own that builds the same data.
    const run_result again = run(save.out, output_format::data);
    if (again.status != 0 || again.out != data.out)
        broken("the save form \"" + save.out + "\" reads back as \"" + again.out + "\" (status "
                   + std::to_string(again.status) + "), not \"" + data.out + "\"",
               input);
    return 0;
}
