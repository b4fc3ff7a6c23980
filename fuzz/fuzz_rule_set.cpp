// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Fuzzer 3: the command's rule-set reader (quarn -f FILE) in-process, on
// arbitrary file contents, with the real libqn_DNAT.so of the build tree.
//
// Every input is read five times, once per output form (data, list, save,
// xlate, json), with standard output and standard error captured. For each
// run: the status is 0, 1 (xlate and json only) or 2; status 2 writes
// nothing at all to standard output and at least one "quarn: " line to
// standard error; any other status writes one line per rule and nothing to
// standard error but warnings. All five forms agree on whether the rule set
// is good and write the same messages. Of a good rule set: every JSON line
// parses and holds the other forms' lines, the rule's line number and the
// line's warnings; the save form, read back as a rule set, gives the same
// data; and the stored data of each rule, given back with --data on a line
// of its own, gives the same listing, save form and JSON (but for the
// warnings that only the options can tell). A line whose words the fast
// path of the rule-set reader sorts is sorted the same way by the general
// word parser, and the option uses it hands on are the words' own.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "blank.hpp"
#include "fuzz_common.hpp"
#include "command/common_words.hpp"
#include "command/plugins.hpp"
#include "command/rule_words.hpp"
#include "descriptor_calls.hpp"
#include "nat/option_words.hpp"
#include "rule/output_formats.hpp"
#include "rule/rule_output.hpp"
#include "rule_set/rule_set.hpp"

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
run_result run(std::string_view input, std::string_view format)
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
    command.format = quarn_cli::find_output_format(format);
    command.max_warnings = 0;  // every warning shown, to be counted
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

using quarn_common::is_blank;

// A rule line as the oracle needs it: whether it gives its data with
// --data, and its end-of-line comment with any "# quarn: allow" markers
// ("" when it has none).
struct rule_line_facts {
    bool decoding = false;
    std::string marker;
    std::size_t line = 0;  // from 1, blank and comment lines counted
};

// The words of a rule line, split at blanks as the command splits them,
// are read by the command's own option matching: --data whole, as
// --data=HEX, or cut to a unique beginning (--dat). The words of the
// comment are not the rule's.
rule_line_facts facts_of(std::string_view line)
{
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < line.size();) {
        while (at < line.size() && is_blank(line[at]))
            ++at;
        const std::size_t start = at;
        while (at < line.size() && !is_blank(line[at]))
            ++at;
        if (at != start)
            words.push_back(line.substr(start, at - start));
    }
    // The comment begins with the first word after the first that begins
    // with "#" and runs to the line's last word; it holds the markers.
    rule_line_facts facts;
    for (std::size_t i = 1; i < words.size(); ++i)
        if (words[i].starts_with('#')) {
            const std::string_view last = words.back();
            facts.marker = line.substr(static_cast<std::size_t>(words[i].data() - line.data()),
                                       static_cast<std::size_t>(last.data() + last.size()
                                                                - words[i].data()));
            words.resize(i);
            break;
        }
    quarn_cli::rule_request request;
    std::string error;
    const bool parsed = quarn_cli::parse_rule_words(words, quarn_cli::word_source::rule_line,
                                                    quarn_cli::target_option_arity, request, error);
    facts.decoding = parsed && request.data_given;
    // The fast path of the line's words sorts only what the general parser
    // sorts, and sorts it the same way.
    quarn_cli::rule_request fast;
    const bool sorted = quarn_cli::sort_common_words(words, fast, true);
    if (sorted
        && (!parsed || fast.family != request.family || fast.family_given != request.family_given
            || fast.protocol != request.protocol || fast.protocol_given != request.protocol_given
            || fast.revision != request.revision || fast.target != request.target
            || fast.target_given != request.target_given || fast.options != request.options
            || fast.data_given != request.data_given || fast.given != request.given))
        broken("the fast path sorts the words of \"" + std::string(line) + "\" otherwise than the "
                   + "general parser" + (parsed ? std::string() : " (which refuses them: " + error + ")"),
               line);
    // The option uses it hands on are those the warnings would find.
    if (sorted && fast.found_target) {
        const std::vector<quarn_cli::target_option_use> found =
            quarn_cli::option_uses(fast.found_target, fast.options);
        bool same = fast.option_uses_given && found.size() == fast.option_uses.size();
        for (std::size_t i = 0; same && i < found.size(); ++i) {
            const quarn_cli::target_option_use &a = found[i], &b = fast.option_uses[i];
            same = a.word == b.word && a.option.name == b.option.name
                   && a.option.takes_argument == b.option.takes_argument
                   && a.has_value == b.has_value && a.inline_value == b.inline_value
                   && a.value_word == b.value_word && a.value == b.value;
        }
        if (!same)
            broken("the fast path hands on other option uses of \"" + std::string(line)
                       + "\" than the words give",
                   line);
    }
    return facts;
}

// The facts of each line that holds a rule (not blank, first word not a
// comment).
std::vector<rule_line_facts> rule_lines(std::string_view input)
{
    std::vector<rule_line_facts> rules;
    for (std::size_t number = 1; !input.empty(); ++number) {
        std::size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        std::size_t first = 0;
        while (first < line.size() && is_blank(line[first]))
            ++first;
        if (first < line.size() && line[first] != '#') {
            rules.push_back(facts_of(line));
            rules.back().line = number;
        }
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    return rules;
}

std::size_t lines_of(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text)
        count += c == '\n';
    return count;
}

std::vector<std::string_view> lines_in(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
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
    for (const std::string_view line : lines_in(result.err))
        if (!line.starts_with("quarn: ") || line.find(": warning: ") == std::string_view::npos)
            broken(where + "messages on success: \"" + result.err + "\"", input);
    if (lines_of(result.out) != rules || (!result.out.empty() && result.out.back() != '\n'))
        broken(where + std::to_string(rules) + " rules but output \"" + result.out + "\"", input);
}

nlohmann::json parsed(std::string_view line, std::string_view input)
{
    nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (!object.is_object())
        broken("a JSON line that does not parse to an object: " + std::string(line), input);
    return object;
}

std::string text_member(const nlohmann::json &object, const char *name, std::string_view input)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        broken(std::string("JSON without the text \"") + name + "\": " + object.dump(), input);
    return it->get<std::string>();
}

// The JSON lines of a good rule set against its other forms, line by line.
void check_json(const run_result &json, const run_result &data, const run_result &list,
                const run_result &save, const run_result &xlate,
                const std::vector<rule_line_facts> &facts, std::string_view input)
{
    const auto objects = lines_in(json.out), datas = lines_in(data.out), lists = lines_in(list.out),
               saves = lines_in(save.out), xlates = lines_in(xlate.out);
    std::size_t warnings = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const nlohmann::json object = parsed(objects[i], input);
        if (object.value("line", nlohmann::json()) != facts[i].line)
            broken("JSON \"" + std::string(objects[i]) + "\" of the rule on line "
                       + std::to_string(facts[i].line),
                   input);
        const std::string registration =
            text_member(object, "target", input) + " " + text_member(object, "family_name", input) +
            " revision " + object.value("revision", nlohmann::json()).dump() + " (" +
            object.value("size", nlohmann::json()).dump() + " bytes): ";
        std::string bytes;
        for (const char c : text_member(object, "data", input))
            bytes += bytes.size() % 3 == 2 ? std::string{' ', c} : std::string{c};
        if (registration + bytes != datas[i])
            broken("JSON \"" + std::string(objects[i]) + "\" against data \"" +
                       std::string(datas[i]) + "\"",
                   input);
        // A rule set's save form keeps the line's end-of-line comment and
        // markers after the rule's save text; the JSON holds the text alone.
        const std::string saved = text_member(object, "save", input);
        const bool save_agrees = saves[i] == saved || (saves[i].starts_with(saved)
                                                       && saves[i].substr(saved.size()).starts_with(" #"));
        if (text_member(object, "list", input) != lists[i] || !save_agrees)
            broken("JSON \"" + std::string(objects[i]) + "\" against list \"" +
                       std::string(lists[i]) + "\" and save \"" + std::string(saves[i]) + "\"",
                   input);
        const auto translation = object.find("xlate");
        const bool refused = translation != object.end() && translation->is_null();
        if (refused ? !xlates[i].starts_with("# ")
                    : text_member(object, "xlate", input) != xlates[i])
            broken("JSON \"" + std::string(objects[i]) + "\" against xlate \"" +
                       std::string(xlates[i]) + "\"",
                   input);
        const auto found = object.find("warnings");
        if (found == object.end() || !found->is_array())
            broken("JSON without warnings: " + std::string(objects[i]), input);
        warnings += found->size();
    }
    if (warnings != lines_of(json.err))
        broken(std::to_string(warnings) + " warnings in the JSON lines, but messages \"" +
                   json.err + "\"",
               input);
}

// The rule set again with the stored data of each rule on a line of its
// own: the words of its save form up to "-j TARGET", then --data and the
// bytes of its data line, and the line's comment.
std::string decoded_rule_set(const run_result &data, const run_result &save,
                             const std::vector<rule_line_facts> &facts)
{
    const auto datas = lines_in(data.out), saves = lines_in(save.out);
    std::string rules;
    for (std::size_t i = 0; i < datas.size(); ++i) {
        const std::string_view saved = saves[i];
        std::size_t target = saved.starts_with("-j ") ? 0 : saved.find(" -j ");
        target = saved.find(' ', target + (target == 0 ? 3 : 4));
        rules += saved.substr(0, target);
        rules += " --data ";
        rules += datas[i].substr(datas[i].find("): ") + 3);
        if (i < facts.size() && !facts[i].marker.empty())
            rules += " " + facts[i].marker;
        rules += '\n';
    }
    return rules;
}

// A JSON line without the warnings that only the target options can tell,
// and without its line number (the decoded rule set has no blank lines).
nlohmann::json without_option_warnings(std::string_view line, std::string_view input)
{
    nlohmann::json object = parsed(line, input);
    nlohmann::json kept = nlohmann::json::array();
    for (const nlohmann::json &w : object["warnings"])
        if (w.value("name", "") != "random-not-stored")
            kept.push_back(w);
    object["warnings"] = kept;
    object.erase("line");
    return object;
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
    const std::string_view input(reinterpret_cast<const char *>(bytes), size);
    const std::vector<rule_line_facts> facts = rule_lines(input);
    const std::size_t rules = facts.size();

    const run_result data = run(input, "data");
    check(data, "data", false, rules, input);
    const run_result list = run(input, "list");
    check(list, "list", false, rules, input);
    const run_result save = run(input, "save");
    check(save, "save", false, rules, input);
    const run_result xlate = run(input, "xlate");
    check(xlate, "xlate", true, rules, input);
    const run_result json = run(input, "json");
    check(json, "json", true, rules, input);

    const bool good = data.status != 2;
    if ((list.status != 2) != good || (save.status != 2) != good || (xlate.status != 2) != good
        || json.status != xlate.status)
        broken("the output forms disagree: statuses " + std::to_string(data.status) + " "
                   + std::to_string(list.status) + " " + std::to_string(save.status) + " "
                   + std::to_string(xlate.status) + " " + std::to_string(json.status),
               input);
    for (const run_result *other : {&list, &save, &xlate, &json})
        if (other->err != data.err)
            broken("the output forms disagree on the messages: \"" + data.err + "\" and \""
                       + other->err + "\"",
                   input);
    if (!good)
        return 0;
    check_json(json, data, list, save, xlate, facts, input);

    // The save form is a rule set of its own that builds the same data, but
    // for --data lines: stored data may hold what no option makes.
    bool any_decoding = false;
    for (const rule_line_facts &f : facts)
        any_decoding = any_decoding || f.decoding;
    const run_result again = run(save.out, "data");
    const auto again_lines = lines_in(again.out), data_lines_out = lines_in(data.out);
    bool same = again.status == 0 && again_lines.size() == data_lines_out.size();
    for (std::size_t i = 0; same && i < data_lines_out.size(); ++i)
        same = again_lines[i] == data_lines_out[i] || facts[i].decoding;
    if (!same && !(again.status == 2 && any_decoding))
        broken("the save form \"" + save.out + "\" reads back as \"" + again.out + "\" (status "
                   + std::to_string(again.status) + "), not \"" + data.out + "\"",
               input);

    // Each rule's stored data, decoded, renders as the rule did.
    const std::string decoded = decoded_rule_set(data, save, facts);
    const run_result decoded_list = run(decoded, "list");
    const run_result decoded_save = run(decoded, "save");
    const run_result decoded_json = run(decoded, "json");
    if (decoded_list.out != list.out || decoded_save.out != save.out
        || decoded_json.status != json.status)
        broken("decoded as \"" + decoded + "\", the rules list as \"" + decoded_list.out
                   + "\" and save as \"" + decoded_save.out + "\" (status "
                   + std::to_string(decoded_json.status) + ")",
               input);
    const auto built_objects = lines_in(json.out), decoded_objects = lines_in(decoded_json.out);
    for (std::size_t i = 0; i < built_objects.size(); ++i)
        if (i >= decoded_objects.size()
            || without_option_warnings(built_objects[i], input)
                   != without_option_warnings(decoded_objects[i], input))
            broken("decoded as \"" + decoded + "\", the JSON is \"" + decoded_json.out
                       + "\", not \"" + json.out + "\"",
                   input);
    return 0;
}
