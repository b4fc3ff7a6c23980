// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule_set/rule_set_jobs.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "line_reader.hpp"
#include "sys/messages.hpp"
#include "sys/standard_output.hpp"
#include "write_all.hpp"
#include "rule_set/progress_line.hpp"
#include "rule_set/rule_line.hpp"

namespace quarn_cli {

namespace {

// Parts of about this many bytes; smaller ones when there would be fewer
// parts than workers.
constexpr uint64_t PART_SIZE = 1024 * 1024;
// A file smaller than this is read by one process: the workers would cost
// more than they save.
constexpr uint64_t PARALLEL_FROM = 4 * 1024 * 1024;

struct part {
    uint64_t begin;
    uint64_t end;
    uint64_t first_line = 0;  // its first line's number in the file, known after pass 1
};

// What a worker sends the parent for each part, before the part's bytes.
struct frame {
    enum kind_t : uint32_t { checked = 1, rendered = 2, failed = 3, changed = 4 };
    uint32_t kind;
    uint32_t untranslatable;  // rendered: a rule of the part could not be translated
    uint64_t lines;           // checked, rendered: lines in the part; failed: the line
                              // (0: none); changed: the bytes read up to the part's end
    uint64_t length;          // bytes that follow: the diagnostics record, the
                              // output, or the failure's message
};

// The first byte after the next newline at or after from; size when there
// is none.
bool next_line_start(int fd, uint64_t from, uint64_t size, uint64_t &start, std::string &error)
{
    char block[64 * 1024];
    for (uint64_t at = from; at < size;) {
        const ssize_t n = ::pread(fd, block, static_cast<size_t>(std::min<uint64_t>(sizeof block, size - at)),
                                  static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        if (const void *newline = std::memchr(block, '\n', static_cast<size_t>(n))) {
            start = at + static_cast<uint64_t>(static_cast<const char *>(newline) - block) + 1;
            return true;
        }
        at += static_cast<uint64_t>(n);
    }
    start = size;
    return true;
}

// The file cut into about count parts, each ending with a line's end (or
// the file's).
bool cut_into_parts(int fd, uint64_t size, uint64_t count, std::vector<part> &parts,
                    std::string &error)
{
    parts.clear();
    uint64_t begin = 0;
    for (uint64_t k = 1; k <= count && begin < size; ++k) {
        uint64_t end = size;
        if (k < count) {
            const uint64_t aim = size / count * k;
            if (aim <= begin)
                continue;
            // A line that ends just before aim ends the part there.
            if (!next_line_start(fd, aim - 1, size, end, error))
                return false;
        }
        parts.push_back({begin, end});
        begin = end;
    }
    return true;
}

// false at the end of the pipe or on a failed read.
bool read_all(int fd, void *data, size_t size)
{
    char *at = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool send(int fd, frame header, std::string_view bytes)
{
    header.length = bytes.size();
    return quarn_common::write_all(fd, &header, sizeof header) &&
           quarn_common::write_all(fd, bytes.data(), bytes.size());
}

enum class pass { check, render };

// A worker's life: the parts k, k + jobs, ... of the file, one frame each,
// in order; a failure ends the worker after its frame.
int work(pass which, const rule_request &command, int fd, const std::vector<part> &parts,
         unsigned worker, unsigned jobs, int out)
{
    // Warnings are reported by pass 1; pass 2 looks for them only to show
    // them in -o json's objects.
    rule_line rule(command, which == pass::check ? wants_warnings(command)
                                                 : command.format->shows_warnings);
    // Pass 1 records the messages of its lines; in pass 2 every line was
    // checked, so any error means the file is not the one checked.
    recorded_diagnostics diagnostics(command.max_errors, command.max_warnings);
    first_error errors;
    std::string output;
    for (size_t k = worker; k < parts.size(); k += jobs) {
        line_reader reader(fd, parts[k].begin, parts[k].end);
        diagnostics.clear();
        output.clear();
        uint64_t line_number = 0;
        for (;;) {
            std::string_view line;
            const line_reader::result got = reader.next(line);
            if (got == line_reader::result::end)
                break;
            if (got == line_reader::result::failed) {
                send(out, {frame::failed, 0, 0, 0}, std::strerror(reader.error_number()));
                return 1;
            }
            ++line_number;
            if (which == pass::check) {
                rule.build(got, line, line_number, diagnostics);
                continue;
            }
            const rule_line::verdict verdict = rule.build(got, line, line_number, errors);
            if (verdict == rule_line::verdict::skipped)
                continue;
            if (verdict == rule_line::verdict::bad ||
                !rule.render(line, parts[k].first_line - 1 + line_number, output)) {
                send(out, {frame::failed, 0, line_number, 0},
                     verdict == rule_line::verdict::bad ? errors.text() : rule.message());
                return 1;
            }
        }
        if (reader.bytes_read() != parts[k].end - parts[k].begin) {
            send(out, {frame::changed, 0, parts[k].begin + reader.bytes_read(), 0}, "");
            return 1;
        }
        const bool sent = which == pass::check
                              ? send(out, {frame::checked, 0, line_number, 0}, diagnostics.seal())
                              : send(out, {frame::rendered, rule.untranslatable() ? 1u : 0u,
                                           line_number, 0},
                                     output);
        if (!sent)
            return 1;
    }
    return 0;
}

// The workers of one pass and the parent's end of their pipes.
class worker_set {
public:
    ~worker_set() { stop(); }

    // Forks jobs workers for pass which. false with error set.
    bool start(pass which, const rule_request &command, int fd, const std::vector<part> &parts,
               unsigned jobs, std::string &error)
    {
        std::fflush(nullptr);  // nothing buffered is written twice
        for (unsigned w = 0; w < jobs; ++w) {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) {
                error = std::string("cannot make a pipe: ") + std::strerror(errno);
                return false;
            }
            // A part's output fits in the pipe, so that a worker that is
            // ahead goes on with its next part (best effort).
            ::fcntl(ends[1], F_SETPIPE_SZ, 1024 * 1024);
            const pid_t pid = ::fork();
            if (pid < 0) {
                error = std::string("cannot start a worker process: ") + std::strerror(errno);
                ::close(ends[0]);
                ::close(ends[1]);
                return false;
            }
            if (pid == 0) {
                ::close(ends[0]);
                for (int reader : pipes_)
                    ::close(reader);
                ::_exit(work(which, command, fd, parts, w, jobs, ends[1]));
            }
            ::close(ends[1]);
            pids_.push_back(pid);
            pipes_.push_back(ends[0]);
        }
        return true;
    }

    int pipe_of(size_t k) const { return pipes_[k % pipes_.size()]; }

    // Waits for every worker; false when one did not end well.
    bool finish()
    {
        bool all_well = true;
        for (pid_t pid : pids_) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                all_well = false;
        }
        pids_.clear();
        close_pipes();
        return all_well;
    }

    // Ends the workers that are still running.
    void stop()
    {
        close_pipes();
        for (pid_t pid : pids_)
            ::kill(pid, SIGTERM);
        finish();
    }

    // "a worker process ended early (signal 9)" for a worker that ended
    // without sending its frame.
    std::string early_end(size_t k)
    {
        const pid_t pid = pids_[k % pids_.size()];
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pids_.erase(std::find(pids_.begin(), pids_.end(), pid));
        std::string text = "a worker process ended early";
        if (WIFSIGNALED(status))
            text += " (signal " + std::to_string(WTERMSIG(status)) + ")";
        else if (WIFEXITED(status))
            text += " (status " + std::to_string(WEXITSTATUS(status)) + ")";
        return text;
    }

private:
    void close_pipes()
    {
        for (int reader : pipes_)
            ::close(reader);
        pipes_.clear();
    }

    std::vector<pid_t> pids_;
    std::vector<int> pipes_;
};

} // namespace

std::string changed_while_read(uint64_t expected, uint64_t read)
{
    return "the file changed while it was read (" + std::to_string(expected) +
           " bytes when opened, " + std::to_string(read) + " read)";
}

unsigned default_jobs(uint64_t size)
{
    if (size < PARALLEL_FROM)
        return 1;
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 1 ? static_cast<unsigned>(std::min<long>(cores, 256)) : 1;
}

int run_rule_set_jobs(const rule_request &command, int fd, uint64_t size, unsigned jobs,
                      const std::string &name)
{
    // Both passes are shown as one: the check is the first half.
    progress_line progress(::isatty(STDERR_FILENO) == 1, 2 * size, name);
    rule_set_diagnostics diagnostics(name, command.max_errors, command.max_warnings, &progress);
    auto fail = [&](std::string_view where, std::string_view message) {
        progress.clear();
        report(where, message);
        return exit_bad_input;
    };

    std::string error;
    std::vector<part> parts;
    if (!cut_into_parts(fd, size, std::max<uint64_t>(jobs, (size + PART_SIZE - 1) / PART_SIZE),
                        parts, error))
        return fail(name + ": ", error);
    jobs = static_cast<unsigned>(std::min<size_t>(jobs, parts.size()));
    if (parts.empty())
        return exit_ok;

    std::string bytes;
    // Part k's frame from its worker, lines_before being the lines of the
    // parts before it: false with the run's status in status when the part
    // failed or its worker ended early.
    auto receive = [&](worker_set &workers, size_t k, uint64_t lines_before, frame &header,
                       int &status) {
        const int pipe = workers.pipe_of(k);
        if (!read_all(pipe, &header, sizeof header)) {
            status = fail(name + ": ", workers.early_end(k));
            return false;
        }
        if (header.kind == frame::changed) {
            status = fail(name + ": ", changed_while_read(size, header.lines));
            return false;
        }
        if (header.kind != frame::failed)
            return true;
        bytes.resize(header.length);
        if (!read_all(pipe, bytes.data(), bytes.size())) {
            status = fail(name + ": ", workers.early_end(k));
        } else if (header.lines == 0) {
            status = fail(name + ": ", bytes);
        } else {
            diagnostics.message(lines_before + header.lines, line_message::error, bytes);
            progress.clear();
            status = exit_bad_input;
        }
        return false;
    };

    // Pass 1: the check, part by part in file order.
    {
        worker_set workers;
        if (!workers.start(pass::check, command, fd, parts, jobs, error))
            return fail("", error);
        uint64_t lines_before = 0;
        for (size_t k = 0; k < parts.size(); ++k) {
            frame header{};
            int status = exit_bad_input;
            if (!receive(workers, k, lines_before, header, status))
                return status;
            bytes.resize(header.length);
            if (!read_all(workers.pipe_of(k), bytes.data(), bytes.size()) ||
                !recorded_diagnostics::replay(bytes, lines_before + 1, diagnostics))
                return fail(name + ": ", workers.early_end(k));
            parts[k].first_line = lines_before + 1;
            lines_before += header.lines;
            progress.update(parts[k].end);
        }
        if (!workers.finish())
            return fail(name + ": ", "a worker process ended early");
    }
    diagnostics.finish();
    if (diagnostics.bad_lines() > 0) {
        progress.clear();
        return exit_bad_input;
    }

    // Pass 2: the output, part by part in file order.
    // The file is read again: it must still be the one that was checked.
    struct stat now {};
    if (::fstat(fd, &now) != 0 || static_cast<uint64_t>(now.st_size) != size)
        return fail(name + ": ", changed_while_read(size, static_cast<uint64_t>(now.st_size)));
    worker_set workers;
    if (!workers.start(pass::render, command, fd, parts, jobs, error))
        return fail("", error);
    bool untranslatable = false;
    uint64_t lines_before = 0;
    std::vector<char> piece(64 * 1024);
    for (size_t k = 0; k < parts.size(); ++k) {
        frame header{};
        int status = exit_bad_input;
        if (!receive(workers, k, lines_before, header, status))
            return status;
        untranslatable = untranslatable || header.untranslatable != 0;
        for (uint64_t left = header.length; left > 0;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
            if (!read_all(workers.pipe_of(k), piece.data(), n))
                return fail(name + ": ", workers.early_end(k));
            if (!write_output(stdout, {piece.data(), n}, error))
                return fail("", error);
            left -= n;
        }
        lines_before += header.lines;
        progress.update(size + parts[k].end);
    }
    if (!workers.finish())
        return fail(name + ": ", "a worker process ended early");
    progress.clear();
    if (!flush_output(stdout, error))
        return fail("", error);
    return untranslatable ? exit_untranslatable : exit_ok;
}

} // namespace quarn_cli
