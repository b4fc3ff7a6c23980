// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// What every way of reading a rule set shares: the file as it was when
// opened, the progress line and the diagnostics on standard error, and the
// end of the run (the check that what was read is the file opened, whole,
// and the closing lines). One process and the parent of the --jobs
// workers each read through one of these.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "command/rule_request.hpp"
#include "rule_set/progress_line.hpp"
#include "rule_set/rule_set_diagnostics.hpp"
#include "sys/messages.hpp"

namespace quarn_cli {

// "the file changed while it was read (N bytes when opened, M read)"
std::string changed_while_read(uint64_t expected, uint64_t read);
// The same, for a file of the same length that is no longer the one opened.
inline constexpr const char *file_changed = "the file changed while it was read";

// Whether the file is still the one that was opened as at_open: device,
// inode, size, modification and change times.
bool same_file(const struct stat &at_open, const struct stat &now);

// The rule set's file, open for reading.
struct rule_set_file {
    int fd = -1;
    bool from_stdin = false;
    std::string name;  // as messages show it: the path, or "stdin"
    // A regular file that tells its size (a file in /proc says 0 whatever
    // it holds) is checked at the end for being the one opened, whole:
    // checked, with its status when opened and the bytes it holds from
    // where reading starts (standard input may have been read from before).
    bool checked = false;
    struct stat at_open {};
    uint64_t expected = 0;
    // Whether it can be read at offsets, by several processes (a checked
    // file other than standard input, unless it refuses pread, as a file
    // in /proc may).
    bool shareable = false;

    rule_set_file() = default;
    rule_set_file(const rule_set_file &) = delete;
    rule_set_file &operator=(const rule_set_file &) = delete;
    ~rule_set_file();

    // Opens command.file ("-": standard input, kept open). false with
    // error set (the reason, for "NAME: " before it).
    bool open(const rule_request &command, std::string &error);

    // Once bytes_read bytes are read: "" when the file is checked and is
    // still the one opened, whole, or is not checked; else what changed.
    std::string changed(uint64_t bytes_read) const;
};

class reading {
public:
    reading(const rule_request &command, const rule_set_file &file);

    const rule_request &command;
    const rule_set_file &file;
    progress_line progress;
    rule_set_diagnostics diagnostics;

    // Reports "quarn: " + where + message after the messages on lines so
    // far, with the progress line cleared; gives status.
    int fail(std::string_view where, std::string_view message, int status = exit_bad_input);
    // The same with where the file's name.
    int fail_on_file(std::string_view message) { return fail(file.name, message); }

    // Once every line is read (bytes_read bytes of the file): false with
    // status set when the file changed or a line was bad; the messages and
    // the closing lines are written. true when the output may be written.
    bool end(uint64_t bytes_read, int &status);
};

} // namespace quarn_cli
