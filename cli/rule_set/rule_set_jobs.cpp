// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule_set/rule_set_jobs.hpp"

#include <fcntl.h>
#include <poll.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "line_reader.hpp"
#include "rule_set/output_files.hpp"
#include "rule_set/progress_line.hpp"
#include "rule_set/rule_line.hpp"
#include "rule_set/rule_set_diagnostics.hpp"
#include "sys/messages.hpp"

namespace quarn_cli {

namespace {

// Parts of about this many bytes; smaller ones when there would be fewer
// than PARTS_PER_JOB parts for each worker, larger ones when there would be
// more than MAX_PARTS (a file past 8 GiB), so that what the parent keeps of
// the parts stays small.
constexpr uint64_t PART_SIZE = 512 * 1024;
constexpr uint64_t PARTS_PER_JOB = 4;
constexpr uint64_t MAX_PARTS = 16384;
// A file smaller than this is read by one process: the workers would cost
// more than they save.
constexpr uint64_t PARALLEL_FROM = 4 * 1024 * 1024;
// A worker moves its output to its file in pieces of this size, and counts
// the lines of a part in blocks of this size.
constexpr size_t OUTPUT_PIECE = 256 * 1024;
// The status of a run that ran out of memory.
constexpr int STATUS_OUT_OF_MEMORY = 3;

struct part {
    uint64_t begin;
    uint64_t end;
};

// What the parent and the workers share, in one anonymous shared mapping:
// this header, then one line_count a part.
struct shared_state {
    std::atomic<uint64_t> next_part{0};  // the next part to be claimed
    // The first part known to hold a bad line (none: UINT64_MAX): the
    // parts after it need no output.
    std::atomic<uint64_t> first_bad_part{UINT64_MAX};
    // Every part below it has its lines_before published.
    std::atomic<uint64_t> known_parts{1};
};

// What the workers tell each other of a part, 0 until it is known: its
// lines + 1, published by the worker that claimed it as soon as it has
// counted them, and the lines of the parts before it + 1, published by
// whichever worker first sums them.
struct line_count {
    std::atomic<uint64_t> lines{0};
    std::atomic<uint64_t> lines_before{0};
};
static_assert(std::atomic<uint64_t>::is_always_lock_free);

size_t shared_size(size_t parts) { return sizeof(shared_state) + parts * sizeof(line_count); }

line_count *line_counts(shared_state *shared) { return reinterpret_cast<line_count *>(shared + 1); }

// The lines of the parts before part k. Every part before k was claimed
// before k, and its worker publishes its count as soon as it has read it,
// so the wait is short; while it lasts, other processes run.
uint64_t lines_before(shared_state &shared, uint64_t k)
{
    line_count *counts = line_counts(&shared);
    uint64_t i = shared.known_parts.load(std::memory_order_acquire) - 1;
    while (i < k) {
        const uint64_t lines = counts[i].lines.load(std::memory_order_acquire);
        if (lines == 0) {
            ::sched_yield();
            continue;
        }
        // Whoever sums first stores it; the others store the same number.
        const uint64_t before = counts[i].lines_before.load(std::memory_order_acquire);
        counts[i + 1].lines_before.store(before + lines - 1, std::memory_order_release);
        ++i;
        uint64_t known = shared.known_parts.load(std::memory_order_relaxed);
        while (known < i + 1 &&
               !shared.known_parts.compare_exchange_weak(known, i + 1, std::memory_order_release)) {
        }
    }
    return counts[k].lines_before.load(std::memory_order_acquire) - 1;
}

// What a worker tells the parent of a part, through the pipe all workers
// share: one write of less than PIPE_BUF bytes, so frames never mix.
struct frame {
    enum kind_t : uint32_t {
        done = 1,           // the part is read; its output and messages are in the file
        read_failed = 2,    // error_number: why
        write_failed = 3,   // the worker's file could not be written; error_number: why
        out_of_memory = 4,
        changed = 5,        // the part could not be read whole; lines: the bytes read
                            // up to the part's end
    };
    uint32_t kind;
    uint32_t worker;
    uint64_t part;
    uint64_t lines;               // done: lines in the part; changed: the bytes read
    uint64_t output_at;           // done: where the part's output lies in the worker's file
    uint64_t output_length;
    uint64_t messages_at;         // done: where its messages lie (a diagnostics record)
    uint64_t messages_length;
    uint32_t rendered;            // done: the output is whole (no bad line before the part)
    uint32_t untranslatable;      // done: a rule so far could not be translated
    int32_t error_number;
};
static_assert(sizeof(frame) < PIPE_BUF);

// The first byte after the next newline at or after from; size when there
// is none.
bool next_line_start(int fd, uint64_t from, uint64_t size, uint64_t &start, std::string &error)
{
    char block[4096];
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
// the file's): part k ends at the first line end at or after k/count of the
// file.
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

// Lowers first_bad_part to k.
void mark_bad(shared_state &shared, uint64_t k)
{
    uint64_t known = shared.first_bad_part.load();
    while (k < known && !shared.first_bad_part.compare_exchange_weak(known, k)) {
    }
}

// One worker's life: parts claimed one at a time until none is left, one
// frame each; a failure ends the worker after its frame.
class worker {
public:
    worker(const rule_request &command, int fd, const std::vector<part> &parts,
           shared_state &shared, unsigned index, int file, int pipe, const std::string &name)
        : fd_(fd), parts_(parts), shared_(shared), file_(file), pipe_(pipe),
          rule_(command, wants_warnings(command)),
          diagnostics_(name, command.max_errors, command.max_warnings)
    {
        header_.worker = index;
    }

    int run()
    {
        for (;;) {
            const uint64_t k = shared_.next_part.fetch_add(1);
            if (k >= parts_.size())
                return 0;
            if (!convert(k))
                return 1;
        }
    }

private:
    // The lines of part k, as line_reader counts them: one a newline, and
    // one for a last line without one. false after a failure's frame.
    bool count_lines(uint64_t k, uint64_t &lines)
    {
        const uint64_t begin = parts_[k].begin, end = parts_[k].end;
        if (!block_)
            block_.reset(new char[OUTPUT_PIECE]);
        lines = 0;
        char last = '\n';
        for (uint64_t at = begin; at < end;) {
            const ssize_t n = ::pread(fd_, block_.get(),
                                      static_cast<size_t>(std::min<uint64_t>(OUTPUT_PIECE, end - at)),
                                      static_cast<off_t>(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return fail(frame::read_failed, errno);
            if (n == 0) {
                header_.lines = at;
                return fail(frame::changed, 0);
            }
            lines += static_cast<uint64_t>(std::count(block_.get(), block_.get() + n, '\n'));
            last = block_[static_cast<size_t>(n) - 1];
            at += static_cast<uint64_t>(n);
        }
        if (last != '\n')
            ++lines;
        return true;
    }

    bool convert(uint64_t k)
    {
        header_.part = k;
        uint64_t lines = 0;
        if (!count_lines(k, lines))
            return false;
        line_counts(&shared_)[k].lines.store(lines + 1, std::memory_order_release);
        // Messages and -o json name each line by its number in the file.
        const uint64_t before = lines_before(shared_, k);

        line_reader reader(fd_, parts_[k].begin, parts_[k].end);
        diagnostics_.clear();
        output_.clear();
        header_.output_at = file_end_;
        bool rendering = shared_.first_bad_part.load(std::memory_order_relaxed) > k;
        uint64_t line_number = before;
        for (;;) {
            std::string_view line;
            const line_reader::result got = reader.next(line);
            if (got == line_reader::result::end)
                break;
            if (got == line_reader::result::failed)
                return fail(frame::read_failed, reader.error_number());
            ++line_number;
            const rule_line::verdict verdict = rule_.build(got, line, line_number, diagnostics_);
            if ((line_number & 0xff) == 0 && rendering)
                rendering = shared_.first_bad_part.load(std::memory_order_relaxed) > k;
            if (verdict == rule_line::verdict::good && diagnostics_.bad_lines() == 0 && rendering &&
                !rule_.render(line, line_number, output_))
                diagnostics_.render_failed(line_number, rule_.message());
            if (diagnostics_.bad_lines() > 0 && rendering) {
                // Nothing after this line will be written: only look for
                // more bad lines.
                rendering = false;
                mark_bad(shared_, k);
            }
            if (output_.size() >= OUTPUT_PIECE && !settle_output())
                return false;
        }
        // Bytes or lines other than counted: the file changed in between.
        if (reader.bytes_read() != parts_[k].end - parts_[k].begin || line_number - before != lines) {
            header_.lines = parts_[k].begin + reader.bytes_read();
            return fail(frame::changed, 0);
        }
        if (!settle_output())
            return false;
        header_.output_length = file_end_ - header_.output_at;
        const std::string &messages = diagnostics_.seal();
        header_.messages_at = file_end_;
        header_.messages_length = messages.size();
        if (!append(messages))
            return false;
        header_.kind = frame::done;
        header_.lines = lines;
        header_.rendered = rendering ? 1 : 0;
        header_.untranslatable = rule_.untranslatable() ? 1 : 0;
        return write_all(pipe_, &header_, sizeof header_);
    }

    bool settle_output()
    {
        const bool written = append(output_);
        output_.clear();
        return written;
    }

    bool append(const std::string &bytes)
    {
        if (!write_all(file_, bytes.data(), bytes.size()))
            return fail(frame::write_failed, errno);
        file_end_ += bytes.size();
        return true;
    }

    bool fail(frame::kind_t kind, int error_number)
    {
        header_.kind = kind;
        header_.error_number = error_number;
        write_all(pipe_, &header_, sizeof header_);
        return false;
    }

    int fd_;
    const std::vector<part> &parts_;
    shared_state &shared_;
    int file_;
    int pipe_;
    rule_line rule_;
    recorded_diagnostics diagnostics_;
    std::unique_ptr<char[]> block_;  // for count_lines
    std::string output_;
    uint64_t file_end_ = 0;
    frame header_{};
};

// The workers, each with its temporary file, and the parent's end of their
// pipe.
class worker_set {
public:
    worker_set() = default;
    worker_set(const worker_set &) = delete;
    worker_set &operator=(const worker_set &) = delete;
    ~worker_set()
    {
        stop();
        for (int file : files_)
            ::close(file);
        if (shared_ != nullptr)
            ::munmap(shared_, shared_size_);
    }

    // Makes the files and the shared state, then forks jobs workers. false
    // with error set.
    bool start(const rule_request &command, int fd, const std::vector<part> &parts, unsigned jobs,
               const std::string &name, std::string &error)
    {
        for (unsigned w = 0; w < jobs; ++w) {
            const int file = open_temporary_file(error);
            if (file < 0)
                return false;
            files_.push_back(file);
        }
        const size_t size = shared_size(parts.size());
        void *memory =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            error = std::string("cannot share memory with the workers: ") + std::strerror(errno);
            return false;
        }
        shared_size_ = size;
        shared_ = new (memory) shared_state;
        line_count *counts = line_counts(shared_);
        for (size_t k = 0; k < parts.size(); ++k)
            new (&counts[k]) line_count;
        counts[0].lines_before.store(1);  // no line before the first part
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            error = std::string("cannot make a pipe: ") + std::strerror(errno);
            return false;
        }
        pipe_ = ends[0];
        std::fflush(nullptr);  // nothing buffered is written twice
        for (unsigned w = 0; w < jobs; ++w) {
            const pid_t pid = ::fork();
            if (pid < 0) {
                error = std::string("cannot start a worker process: ") + std::strerror(errno);
                ::close(ends[1]);
                return false;
            }
            if (pid == 0) {
                ::close(ends[0]);
                // Each worker holds only its own file.
                for (unsigned other = 0; other < jobs; ++other)
                    if (other != w)
                        ::close(files_[other]);
                ::_exit(work(command, fd, parts, w, ends[1], name));
            }
            pids_.push_back(pid);
            reaped_.push_back(false);
            statuses_.push_back(0);
        }
        ::close(ends[1]);
        return true;
    }

    // The next frame of any worker; false when every worker has closed the
    // pipe, or when a worker has ended badly (the others may wait for the
    // line count of a part it claimed).
    bool receive(frame &header)
    {
        for (;;) {
            pollfd ready{pipe_, POLLIN, 0};
            const int n = ::poll(&ready, 1, 200);
            if (n < 0 && errno != EINTR)
                return false;
            if (n > 0)
                return read_all(pipe_, &header, sizeof header);
            for (size_t w = 0; w < pids_.size(); ++w)
                if (!reaped_[w] && ::waitpid(pids_[w], &statuses_[w], WNOHANG) == pids_[w]) {
                    reaped_[w] = true;
                    if (!ended_well(statuses_[w]))
                        return false;
                }
        }
    }

    int file_of(uint32_t worker) const { return files_[worker]; }

    // Waits for every worker; "" when all ended well, else why one did not:
    // "a worker process ended early (signal 9)".
    std::string finish()
    {
        std::string why;
        for (size_t w = 0; w < pids_.size(); ++w) {
            int &status = statuses_[w];
            while (!reaped_[w] && ::waitpid(pids_[w], &status, 0) < 0 && errno == EINTR) {
            }
            reaped_[w] = true;
            if (!why.empty() || ended_well(status))
                continue;
            why = "a worker process ended early";
            if (WIFSIGNALED(status))
                why += " (signal " + std::to_string(WTERMSIG(status)) + ")";
            else if (WIFEXITED(status))
                why += " (status " + std::to_string(WEXITSTATUS(status)) + ")";
        }
        pids_.clear();
        reaped_.clear();
        statuses_.clear();
        close_pipe();
        return why;
    }

    // Ends the workers that are still running.
    void stop()
    {
        close_pipe();
        for (size_t w = 0; w < pids_.size(); ++w)
            if (!reaped_[w])
                ::kill(pids_[w], SIGTERM);
        finish();
    }

private:
    int work(const rule_request &command, int fd, const std::vector<part> &parts, unsigned w,
             int pipe, const std::string &name)
    {
        try {
            worker self(command, fd, parts, *shared_, w, files_[w], pipe, name);
            return self.run();
        } catch (const std::bad_alloc &) {
            frame header{};
            header.kind = frame::out_of_memory;
            header.worker = w;
            write_all(pipe, &header, sizeof header);
            return 1;
        }
    }

    void close_pipe()
    {
        if (pipe_ >= 0)
            ::close(pipe_);
        pipe_ = -1;
    }

    static bool ended_well(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

    std::vector<pid_t> pids_;
    std::vector<bool> reaped_;
    std::vector<int> statuses_;
    std::vector<int> files_;
    shared_state *shared_ = nullptr;
    size_t shared_size_ = 0;
    int pipe_ = -1;
};

} // namespace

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

unsigned default_jobs(uint64_t size)
{
    if (size < PARALLEL_FROM)
        return 1;
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 1 ? static_cast<unsigned>(std::min<long>(cores, 256)) : 1;
}

int run_rule_set_jobs(const rule_request &command, int fd, const struct stat &at_open,
                      unsigned jobs, const std::string &name)
{
    const uint64_t size = static_cast<uint64_t>(at_open.st_size);
    progress_line progress(::isatty(STDERR_FILENO) == 1, size, name);
    rule_set_diagnostics diagnostics(name, command.max_errors, command.max_warnings, &progress);
    auto fail = [&](std::string_view where, std::string_view message, int status = exit_bad_input) {
        diagnostics.flush();
        progress.clear();
        report(where, message);
        return status;
    };

    std::string error;
    std::vector<part> parts;
    const uint64_t count = std::max<uint64_t>(PARTS_PER_JOB * jobs,
                                              std::min(MAX_PARTS, (size + PART_SIZE - 1) / PART_SIZE));
    if (!cut_into_parts(fd, size, count, parts, error))
        return fail(name + ": ", error);
    jobs = static_cast<unsigned>(std::min<size_t>(jobs, parts.size()));

    worker_set workers;
    if (!workers.start(command, fd, parts, jobs, name, error))
        return fail("", error);

    // Each part's frame, kept until the parts before it are in; the
    // messages of the parts in file order are copied as soon as they can be.
    std::vector<frame> frames(parts.size());
    size_t received = 0, next = 0;
    bool untranslatable = false;
    std::string messages;
    while (received < parts.size()) {
        frame header{};
        if (!workers.receive(header) || header.part >= parts.size()) {
            const std::string why = workers.finish();
            return fail(name + ": ", why.empty() ? "a worker process ended early" : why);
        }
        switch (header.kind) {
        case frame::done:
            break;
        case frame::read_failed:
            return fail(name + ": ", std::strerror(header.error_number));
        case frame::write_failed:
            return fail("", std::string("cannot write the temporary file: ") +
                                std::strerror(header.error_number));
        case frame::out_of_memory:
            return fail("", "out of memory", STATUS_OUT_OF_MEMORY);
        case frame::changed:
            return fail(name + ": ", changed_while_read(size, header.lines));
        default:
            return fail(name + ": ", "a worker process ended early");
        }
        frames[header.part] = header;
        ++received;
        for (; next < parts.size() && frames[next].kind == frame::done; ++next) {
            const frame &f = frames[next];
            const int file = workers.file_of(f.worker);
            messages.resize(f.messages_length);
            if (!pread_all(file, messages.data(), messages.size(), f.messages_at) ||
                !recorded_diagnostics::replay(messages, diagnostics))
                return fail("", "cannot read back the temporary file");
            // Their room is needed no more (best effort).
            if (f.messages_length > 0)
                ::fallocate(file, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                            static_cast<off_t>(f.messages_at), static_cast<off_t>(f.messages_length));
            untranslatable = untranslatable || f.untranslatable != 0;
            progress.update(parts[next].end);
        }
        diagnostics.flush();
    }
    if (const std::string why = workers.finish(); !why.empty())
        return fail(name + ": ", why);
    progress.clear();

    // What was read must be the file that was opened, whole.
    struct stat now {};
    if (::fstat(fd, &now) != 0 || !same_file(at_open, now))
        return fail(name + ": ", now.st_size != at_open.st_size
                                     ? changed_while_read(size, static_cast<uint64_t>(now.st_size))
                                     : file_changed);
    diagnostics.finish();
    if (diagnostics.bad_lines() > 0)
        return exit_bad_input;

    errno = 0;
    if (std::fflush(stdout) != 0)
        return fail("", cannot_write_output());
    for (const frame &f : frames) {
        if (f.rendered == 0)
            return fail(name + ": ", "a part was not converted");
        errno = 0;
        if (!copy_to(STDOUT_FILENO, workers.file_of(f.worker), f.output_at, f.output_length))
            return fail("", cannot_write_output());
    }
    return untranslatable ? exit_untranslatable : exit_ok;
}

} // namespace quarn_cli
