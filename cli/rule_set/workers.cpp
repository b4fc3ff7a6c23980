// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule_set/workers.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rule_set/output_files.hpp"
#include "rule_set/parts.hpp"
#include "rule_set/worker.hpp"

namespace quarn_cli {

namespace {

// A file smaller than this is read by one process: the workers would cost
// more than they save.
constexpr uint64_t PARALLEL_FROM = 4 * 1024 * 1024;

// The workers, each with its temporary file, the parts they share, and the
// parent's end of their pipe.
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
        if (!shared_.map(parts.size(), error))
            return false;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            error = with_reason("cannot make a pipe", errno);
            return false;
        }
        pipe_ = ends[0];
        std::fflush(nullptr);  // nothing buffered is written twice
        for (unsigned w = 0; w < jobs; ++w) {
            const pid_t pid = ::fork();
            if (pid < 0) {
                error = with_reason("cannot start a worker process", errno);
                ::close(ends[1]);
                return false;
            }
            if (pid == 0) {
                ::close(ends[0]);
                // Each worker holds only its own file.
                for (unsigned other = 0; other < jobs; ++other)
                    if (other != w)
                        ::close(files_[other]);
                ::_exit(run_worker(command, fd, parts, shared_, w, files_[w], ends[1], name));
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
    shared_parts shared_;
    int pipe_ = -1;
};

} // namespace

unsigned default_jobs(uint64_t size)
{
    if (size < PARALLEL_FROM)
        return 1;
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 1 ? static_cast<unsigned>(std::min<long>(cores, 256)) : 1;
}

int run_rule_set_jobs(reading &run, unsigned jobs)
{
    const rule_set_file &file = run.file;
    const uint64_t size = static_cast<uint64_t>(file.at_open.st_size);
    std::string error;
    std::vector<part> parts;
    if (!cut_into_parts(file.fd, size, jobs, parts, error))
        return run.fail_on_file(error);
    jobs = static_cast<unsigned>(std::min<size_t>(jobs, parts.size()));

    worker_set workers;
    if (!workers.start(run.command, file.fd, parts, jobs, file.name, error))
        return run.fail("", error);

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
            return run.fail_on_file(why.empty() ? "a worker process ended early" : why);
        }
        switch (header.kind) {
        case frame::done:
            break;
        case frame::read_failed:
            return run.fail_on_file(std::strerror(header.error_number));
        case frame::write_failed:
            return run.fail("", with_reason("cannot write the temporary file", header.error_number));
        case frame::out_of_memory:
            return run.fail("", out_of_memory_message, exit_out_of_memory);
        case frame::changed:
            return run.fail_on_file(changed_while_read(size, header.lines));
        default:
            return run.fail_on_file("a worker process ended early");
        }
        frames[header.part] = header;
        ++received;
        for (; next < parts.size() && frames[next].kind == frame::done; ++next) {
            const frame &f = frames[next];
            const int from = workers.file_of(f.worker);
            messages.resize(f.messages_length);
            if (!pread_all(from, messages.data(), messages.size(), f.messages_at) ||
                !recorded_diagnostics::replay(messages, run.diagnostics))
                return run.fail("", "cannot read back the temporary file");
            // Their room is needed no more (best effort).
            if (f.messages_length > 0)
                ::fallocate(from, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                            static_cast<off_t>(f.messages_at), static_cast<off_t>(f.messages_length));
            untranslatable = untranslatable || f.untranslatable != 0;
            run.progress.update(parts[next].end);
        }
        run.diagnostics.flush();
    }
    if (const std::string why = workers.finish(); !why.empty())
        return run.fail_on_file(why);
    int status = exit_ok;
    if (!run.end(size, status))
        return status;

    errno = 0;
    if (std::fflush(stdout) != 0)
        return run.fail("", cannot_write_output());
    for (const frame &f : frames) {
        if (f.rendered == 0)
            return run.fail_on_file("a part was not converted");
        errno = 0;
        if (!copy_to(STDOUT_FILENO, workers.file_of(f.worker), f.output_at, f.output_length))
            return run.fail("", cannot_write_output());
    }
    return untranslatable ? exit_untranslatable : exit_ok;
}

} // namespace quarn_cli
