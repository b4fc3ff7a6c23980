// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// quarn -f: reading a rule set line by line and writing its output only
// when every line is good.
#include "rule_set/rule_set.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "line_reader.hpp"
#include "sys/messages.hpp"
#include "rule_set/pending_output.hpp"
#include "rule_set/progress_line.hpp"
#include "rule_set/rule_line.hpp"
#include "rule_set/rule_set_diagnostics.hpp"
#include "rule_set/rule_set_jobs.hpp"

namespace quarn_cli {

namespace {

// One process: every line in one pass; the output is held (in memory, then
// in a temporary file) until the last line is known to be good.
// at_open: the file's status when opened, when it is a regular file that
// tells its size (not 0); nullptr otherwise. expected: the bytes such a
// file holds from where reading starts.
int run_one_process(const rule_request &command, int fd, const struct stat *at_open,
                    uint64_t expected, const std::string &name)
{
    const uint64_t size = at_open != nullptr ? static_cast<uint64_t>(at_open->st_size) : 0;
    progress_line progress(at_open != nullptr && ::isatty(STDERR_FILENO) == 1, size, name);
    rule_set_diagnostics diagnostics(name, command.max_errors, command.max_warnings, &progress);
    auto fail = [&](std::string_view where, std::string_view message) {
        diagnostics.flush();
        progress.clear();
        report(where, message);
        return exit_bad_input;
    };
    line_reader reader(fd);
    pending_output pending;
    bool pending_dropped = false;
    rule_line rule(command, wants_warnings(command));
    uint64_t line_number = 0;

    for (;;) {
        std::string_view line;
        const line_reader::result got = reader.next(line);
        if (got == line_reader::result::end)
            break;
        if (got == line_reader::result::failed)
            return fail(name + ": ", std::strerror(reader.error_number()));
        ++line_number;
        if ((line_number & 0xfff) == 0)
            progress.update(reader.bytes_read());
        rule_line::verdict verdict = rule.build(got, line, line_number, diagnostics);
        if (verdict == rule_line::verdict::good && diagnostics.bad_lines() == 0 &&
            !rule.render(line, line_number, pending.text())) {
            diagnostics.message(line_number, line_message::error, rule.message());
            verdict = rule_line::verdict::bad;
        }
        if (diagnostics.bad_lines() > 0) {
            // Nothing will be written; only look for more bad lines.
            if (!pending_dropped)
                pending.discard();
            pending_dropped = true;
            continue;
        }
        if (verdict == rule_line::verdict::good && !pending.settle())
            return fail("", pending.error());
    }
    diagnostics.flush();
    progress.clear();

    // A file truncated, written to or replaced while it was read: what was
    // read is not the rule set that was there, whatever its lines looked
    // like.
    if (at_open != nullptr) {
        struct stat now {};
        if (reader.bytes_read() != expected)
            return fail(name + ": ", changed_while_read(expected, reader.bytes_read()));
        if (::fstat(fd, &now) != 0 || !same_file(*at_open, now))
            return fail(name + ": ", file_changed);
    }
    diagnostics.finish();
    if (diagnostics.bad_lines() > 0)
        return exit_bad_input;
    if (!pending.write_to(stdout)) {
        report("", pending.error());
        return exit_bad_input;
    }
    return rule.untranslatable() ? exit_untranslatable : exit_ok;
}

// Whether fd can be read at offsets (a file in /proc may say it is
// regular and still refuse).
bool readable_at_offsets(int fd)
{
    char byte;
    return ::pread(fd, &byte, 1, 0) == 1;
}

} // namespace

int run_rule_set(const rule_request &command)
{
    const std::string_view path = command.file;
    const bool from_stdin = path == "-";
    const std::string name = rule_set_name(command);

    int fd = STDIN_FILENO;
    if (!from_stdin) {
        fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            report(name + ": ", std::strerror(errno));
            return exit_bad_input;
        }
    }
    struct stat st {};
    // A regular file that tells its size (a file in /proc says 0 whatever
    // it holds) is checked at the end for being the one opened, whole.
    const bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    // What it holds from where reading starts (standard input may have
    // been read from before).
    const off_t start = sized ? ::lseek(fd, 0, SEEK_CUR) : -1;
    const bool checked = start >= 0 && start <= st.st_size;

    // Standard input is read once, from where it stands, by one process;
    // so is any file that cannot be read at offsets.
    unsigned jobs = 1;
    if (checked && !from_stdin && readable_at_offsets(fd))
        jobs = command.jobs != 0 ? command.jobs : default_jobs(static_cast<uint64_t>(st.st_size));
    const int status =
        jobs > 1 ? run_rule_set_jobs(command, fd, st, jobs, name)
                 : run_one_process(command, fd, checked ? &st : nullptr,
                                   checked ? static_cast<uint64_t>(st.st_size - start) : 0, name);
    if (!from_stdin)
        ::close(fd);
    return status;
}

} // namespace quarn_cli
