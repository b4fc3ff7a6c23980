// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// quarn -f: the rule set opened, and read by one process or by --jobs
// workers.
#include "rule_set/rule_set.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "line_reader.hpp"
#include "rule_set/pending_output.hpp"
#include "rule_set/reading.hpp"
#include "rule_set/rule_line.hpp"
#include "rule_set/workers.hpp"

namespace quarn_cli {

namespace {

// One process: every line in one pass; the output is held (in memory, then
// in a temporary file) until the last line is known to be good.
int run_one_process(reading &run)
{
    line_reader reader(run.file.fd);
    pending_output pending;
    bool pending_dropped = false;
    rule_line rule(run.command, wants_warnings(run.command));
    uint64_t line_number = 0;
    std::string_view line;
    line_reader::result got = line_reader::result::end;
    while (reader.next_numbered(got, line, line_number)) {
        if ((line_number & 0xfff) == 0)
            run.progress.update(reader.bytes_read());
        const rule_line::verdict verdict =
            rule.pass(got, line, line_number, run.diagnostics, true, pending.text());
        if (run.diagnostics.bad_lines() > 0) {
            // Nothing will be written; only look for more bad lines.
            if (!pending_dropped)
                pending.discard();
            pending_dropped = true;
            continue;
        }
        if (verdict == rule_line::verdict::good && !pending.settle())
            return run.fail("", pending.error());
    }
    if (got == line_reader::result::failed)
        return run.fail_on_file(std::strerror(reader.error_number()));
    int status = exit_ok;
    if (!run.end(reader.bytes_read(), status))
        return status;
    if (!pending.write_to(stdout)) {
        report("", pending.error());
        return exit_bad_input;
    }
    return rule.untranslatable() ? exit_untranslatable : exit_ok;
}

} // namespace

int run_rule_set(const rule_request &command)
{
    rule_set_file file;
    std::string error;
    if (!file.open(command, error)) {
        report(file.name, error);
        return exit_bad_input;
    }
    reading run(command, file);
    // Standard input is read once, from where it stands, by one process;
    // so is any file that cannot be read at offsets.
    unsigned jobs = 1;
    if (file.shareable)
        jobs = command.jobs != 0 ? command.jobs
                                 : default_jobs(static_cast<uint64_t>(file.at_open.st_size));
    return jobs > 1 ? run_rule_set_jobs(run, jobs) : run_one_process(run);
}

} // namespace quarn_cli
