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
// expected: the bytes a regular file holds from where reading starts, -1
// when that cannot be told.
int run_one_process(const rule_request &command, int fd, bool regular, uint64_t size,
                    int64_t expected, const std::string &name)
{
    progress_line progress(regular && ::isatty(STDERR_FILENO) == 1, regular ? size : 0, name);
    rule_set_diagnostics diagnostics(name, command.max_errors, command.max_warnings, &progress);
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
        if (got == line_reader::result::failed) {
            progress.clear();
            report(name + ": ", std::strerror(reader.error_number()));
            return exit_bad_input;
        }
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
        if (verdict == rule_line::verdict::good && !pending.settle()) {
            progress.clear();
            report("", pending.error());
            return exit_bad_input;
        }
    }
    progress.clear();

    // A file truncated or written to while it was read: what was read is
    // not the rule set that was there, whatever its lines looked like.
    if (expected >= 0 && reader.bytes_read() != static_cast<uint64_t>(expected)) {
        report(name + ": ", changed_while_read(static_cast<uint64_t>(expected), reader.bytes_read()));
        return exit_bad_input;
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
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const uint64_t size = regular ? static_cast<uint64_t>(st.st_size) : 0;
    // What a regular file holds from where reading starts (standard input
    // may have been read from before); -1 when that cannot be told.
    const off_t start = regular ? ::lseek(fd, 0, SEEK_CUR) : -1;
    const int64_t expected = start >= 0 && start <= st.st_size ? st.st_size - start : -1;

    // Standard input is read once, from where it stands, by one process.
    unsigned jobs = 1;
    if (regular && !from_stdin)
        jobs = command.jobs != 0 ? command.jobs : default_jobs(size);
    const int status = jobs > 1 ? run_rule_set_jobs(command, fd, size, jobs, name)
                                : run_one_process(command, fd, regular, size, expected, name);
    if (!from_stdin)
        ::close(fd);
    return status;
}

} // namespace quarn_cli
