// SPDX-License-Identifier: MIT
// quarn -f: reading a rule set line by line and writing its output only
// when every line is good.
#include "rule_set.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "line_reader.hpp"
#include "messages.hpp"
#include "pending_output.hpp"
#include "plugins.hpp"
#include "progress_line.hpp"
#include "rule_output.hpp"

namespace quarn_cli {

namespace {

bool is_blank(char c)
{
    // The carriage return counts as a blank, so a line ending in CR LF splits into the same words
    // as one ending in LF.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The words are views into line and hold no copy, so they are valid no longer than its bytes. "
// -j\tDNAT " gives "-j" and "DNAT".
void split_words(std::string_view line, std::vector<std::string_view> &words)
{
    words.clear();
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && is_blank(line[i]))
            ++i;
        const size_t start = i;
        while (i < n && !is_blank(line[i]))
            ++i;
        // Blanks at the end of the line leave start equal to n, and no empty word is added.
        // Callers can therefore read the first character of a word without a check.
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
}

} // namespace

int run_rule_set(const rule_request &command)
{
    const std::string_view path = command.file;
    const output_format format = command.format;
    const bool from_stdin = path == "-";
    const std::string name = from_stdin ? std::string("stdin") : std::string(path);

    int fd = STDIN_FILENO;
    if (!from_stdin) {
        // The path is a view that need not end in a NUL, so it is copied into a string for open.
        fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            report(name + ": ", std::strerror(errno));
            return exit_bad_input;
        }
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // What a regular file holds from where reading starts (standard input
    // may have been read from before); -1 when that cannot be told.
    const off_t start = regular ? ::lseek(fd, 0, SEEK_CUR) : -1;
    // With 1000 bytes in the file and reading starting at 200, 800 are expected. A pipe, a
    // terminal, a failed lseek or a start past the end gives -1, which turns off the size check
    // after the loop.
    const int64_t expected = start >= 0 && start <= st.st_size ? st.st_size - start : -1;
    progress_line progress(regular && ::isatty(STDERR_FILENO) == 1,
                           regular ? static_cast<uint64_t>(st.st_size) : 0, name);

    line_reader reader(fd);
    pending_output pending;
    std::vector<std::string_view> words;
    rule_request request;
    rule_work work;
    std::string where;
    uint64_t line_number = 0;
    uint64_t bad_lines = 0;
    bool untranslatable = false;

    // Every message about the current line comes through here, in the
    // order of the lines: "quarn: [warning: |note: ]FILE:LINE: MESSAGE".
    // An error makes the line bad (counted once, its messages shown while
    // within --max-errors); a note follows an error and is shown with it;
    // warnings are shown, dropped, or (fatal) errors.
    enum class line_message { error, note, warning };
    // The state of the current line, which diagnose shares across its calls. The loop must reset
    // both flags for each line, or a second bad line would not be counted.
    bool line_bad = false;
    bool line_shown = false;
    auto diagnose = [&](line_message kind, std::string_view message) {
        if (kind == line_message::warning && command.warnings == warning_mode::silent)
            return;
        const bool error = kind == line_message::error ||
                           (kind == line_message::warning && command.warnings == warning_mode::fatal);
        // The limit is compared before the count goes up: with max_errors 2, the lines that find
        // bad_lines at 0 and 1 are shown and the third is not. 0 shows all of them.
        if (error && !line_bad) {
            line_bad = true;
            line_shown = command.max_errors == 0 || bad_lines < command.max_errors;
            // The first bad line already settles that nothing will be written, so the output
            // gathered so far is dropped.
            if (bad_lines++ == 0)
                pending.discard();
        }
        // A note relies on line_shown as its error left it, so the error has to be reported first.
        // A warning that is not fatal passes whatever the limit.
        if ((error || kind == line_message::note) && !line_shown)
            return;
        progress.clear();
        where = kind == line_message::note ? "note: " : error ? "" : "warning: ";
        where += name;
        where += ':';
        where += std::to_string(line_number);
        where += ": ";
        report(where, message);
    };
    auto bad_line = [&](std::string_view message) { diagnose(line_message::error, message); };

    for (;;) {
        std::string_view line;
        const line_reader::result got = reader.next(line);
        if (got == line_reader::result::end)
            break;
        // A read error ends the run at once, and the output gathered so far is not written.
        if (got == line_reader::result::failed) {
            progress.clear();
            report(name + ": ", std::strerror(reader.error_number()));
            if (!from_stdin)
                ::close(fd);
            return exit_bad_input;
        }
        // Counted before any check, so blank, overlong and bad lines keep the numbers in step with
        // the file.
        ++line_number;
        line_bad = false;
        line_shown = false;
        // True once every 4096 lines, which keeps the cost of the progress line low.
        if ((line_number & 0xfff) == 0)
            progress.update(reader.bytes_read());
        if (got == line_reader::result::too_long) {
            bad_line("line is longer than 65536 bytes");
            continue;
        }
        // Looks at the whole line before it is split, so a comment that holds a NUL is bad as
        // well.
        if (std::memchr(line.data(), '\0', line.size()) != nullptr) {
            bad_line("line holds a NUL byte");
            continue;
        }
        split_words(line, words);
        // A # starts a comment just at the first word; later in the line it is part of the rule's
        // words.
        if (words.empty() || words.front().front() == '#')
            continue;
        if (!parse_rule_words(words, word_source::rule_line, target_option_arity, request,
                              work.error)) {
            bad_line(work.error);
            continue;
        }
        if (!request.target_given) {
            bad_line("no target given (-j TARGET)");
            continue;
        }
        if (!build(request, work)) {
            bad_line(work.error);
            if (!work.note.empty())
                diagnose(line_message::note, work.note);
            continue;
        }
        // In fatal mode a warning raises bad_lines here, so the test below then skips the output
        // of this rule too.
        for (const warning &w : work.warnings)
            diagnose(line_message::warning, w.message);
        if (bad_lines > 0)
            continue;  // nothing will be written; only look for more bad lines

        std::string &out = pending.text();
        // Where this rule's output starts, so that a callback failing halfway can be undone.
        const size_t mark = out.size();
        bool ok = true;
        switch (format) {
        case output_format::data:
            append_data(work, out);
            break;
        case output_format::list:
            ok = append_list(work, out);
            break;
        case output_format::save:
            ok = append_save(work, out);
            break;
        case output_format::json: {
            bool translated = false;
            ok = append_json(work, out, translated);
            // translated is also false after a failure, so ok is needed to tell an untranslatable
            // rule from an error.
            untranslatable = untranslatable || (ok && !translated);
            break;
        }
        case output_format::all:
        case output_format::xlate: {
            bool translated = false;
            ok = append_xlate(work, out, translated);
            // The rule's own line is written as a comment in place of its translation, so every
            // rule still has its line in the output.
            if (ok && !translated) {
                untranslatable = true;
                // The view still holds the CR of a CR LF ending, which would otherwise end up in
                // the output.
                std::string_view input = line;
                if (!input.empty() && input.back() == '\r')
                    input.remove_suffix(1);
                out += "# ";
                out += input;
            }
            break;
        }
        }
        if (!ok) {
            out.resize(mark);
            bad_line(work.error);
            continue;
        }
        out += '\n';
        // Called once the rule's line is complete with its newline. A failure concerns the output
        // and not this line, so it ends the run without counting a bad line.
        if (!pending.settle()) {
            progress.clear();
            report("", pending.error());
            if (!from_stdin)
                ::close(fd);
            return exit_bad_input;
        }
    }
    if (!from_stdin)
        ::close(fd);
    progress.clear();

    // A file truncated or written to while it was read: what was read is
    // not the rule set that was there, whatever its lines looked like.
    if (expected >= 0 && reader.bytes_read() != static_cast<uint64_t>(expected)) {
        report(name + ": ", "the file changed while it was read (" + std::to_string(expected)
                                + " bytes when opened, " + std::to_string(reader.bytes_read())
                                + " read)");
        return exit_bad_input;
    }
    if (bad_lines > 0) {
        // Tells how many bad lines there were when some were hidden: with a limit of 20 and 35 bad
        // lines, it says 35 and that the first 20 were shown.
        if (command.max_errors != 0 && bad_lines > command.max_errors)
            report(name + ": ", std::to_string(bad_lines) + " bad lines (the first " +
                                    std::to_string(command.max_errors) + " shown)");
        return exit_bad_input;
    }
    if (!pending.write_to(stdout)) {
        report("", pending.error());
        return exit_bad_input;
    }
    // A rule without a translation is no error: the output has been written by now, and just the
    // exit status tells of it.
    return untranslatable ? exit_untranslatable : exit_ok;
}

} // namespace quarn_cli
