// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule_set/reading.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rule_set/rule_line.hpp"

namespace quarn_cli {

// Opens a rule set's file, remembers its status, and decides at the end whether what was read may
// be used. open() records the status and the bytes to expect, and changed() compares them with the
// bytes read and a fresh fstat. A reading only refers to the file, so the file must outlive it.
// Its end() tests for a change before it looks at bad lines, so a changed file is the failure
// reported when both apply.
std::string changed_while_read(uint64_t expected, uint64_t read)
{
    return std::string(file_changed) + " (" + std::to_string(expected) + " bytes when opened, " +
           std::to_string(read) + " read)";
}

bool same_file(const struct stat &at_open, const struct stat &now)
{
    return at_open.st_dev == now.st_dev && at_open.st_ino == now.st_ino &&
           at_open.st_size == now.st_size && at_open.st_mtim.tv_sec == now.st_mtim.tv_sec &&
           at_open.st_mtim.tv_nsec == now.st_mtim.tv_nsec &&
           at_open.st_ctim.tv_sec == now.st_ctim.tv_sec &&
           at_open.st_ctim.tv_nsec == now.st_ctim.tv_nsec;
}

rule_set_file::~rule_set_file()
{
    if (!from_stdin && fd >= 0)
        ::close(fd);
}

bool rule_set_file::open(const rule_request &command, std::string &error)
{
    from_stdin = command.file == "-";
    name = rule_set_name(command);
    fd = STDIN_FILENO;
    if (!from_stdin) {
        fd = ::open(std::string(command.file).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = std::strerror(errno);
            return false;
        }
    }
    const bool sized = ::fstat(fd, &at_open) == 0 && S_ISREG(at_open.st_mode) && at_open.st_size > 0;
    const off_t start = sized ? ::lseek(fd, 0, SEEK_CUR) : -1;
    // Also false when lseek fails (-1); a start past the end would make the subtraction below
    // wrap.
    checked = start >= 0 && start <= at_open.st_size;
    if (!checked)
        return true;
    expected = static_cast<uint64_t>(at_open.st_size - start);
    char byte;
    // pread leaves the file position alone, so this trial byte is not lost to a sequential reader.
    shareable = !from_stdin && ::pread(fd, &byte, 1, 0) == 1;
    return true;
}

std::string rule_set_file::changed(uint64_t bytes_read) const
{
    if (!checked)
        return {};
    if (bytes_read != expected)
        return changed_while_read(expected, bytes_read);
    // The count matched, so only the status can still show a change. With 1000 bytes at open,
    // reading from 200 and 1100 bytes now, expected is 800 and the message gives 1100 - (1000 -
    // 800) = 900 as read.
    struct stat now {};
    if (::fstat(fd, &now) == 0 && same_file(at_open, now))
        return {};
    // Grown or shrunk since: what reading on would have found.
    if (now.st_size != at_open.st_size && now.st_size >= at_open.st_size - static_cast<off_t>(expected))
        return changed_while_read(expected, static_cast<uint64_t>(now.st_size) -
                                                (static_cast<uint64_t>(at_open.st_size) - expected));
    // The size is the same, or now lies before where reading started, so no count would explain
    // it.
    return file_changed;
}

reading::reading(const rule_request &command_, const rule_set_file &file_)
    : command(command_), file(file_),
      progress(file_.checked && ::isatty(STDERR_FILENO) == 1 &&
                   current_diagnostics_format() == diagnostics_format::text,
               file_.checked ? static_cast<uint64_t>(file_.at_open.st_size) : 0, file_.name),
      diagnostics(file_.name, command_.max_errors, command_.max_warnings, &progress)
{
}

int reading::fail(std::string_view where, std::string_view message, int status)
{
    diagnostics.flush();
    progress.clear();
    report(where, message);
    return status;
}

bool reading::end(uint64_t bytes_read, int &status)
{
    diagnostics.flush();
    progress.clear();
    // A file truncated, written to or replaced while it was read: what was
    // read is not the rule set that was there, whatever its lines looked
    // like.
    if (const std::string why = file.changed(bytes_read); !why.empty()) {
        status = fail_on_file(why);
        return false;
    }
    // The closing lines come only after the change check has passed.
    diagnostics.finish();
    if (diagnostics.bad_lines() > 0) {
        status = exit_bad_input;
        return false;
    }
    return true;
}

} // namespace quarn_cli
