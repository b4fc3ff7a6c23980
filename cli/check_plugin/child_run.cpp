// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "check_plugin/child_run.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarn_cli {

namespace {

// The mark after the child's last word: a report without it was cut short.
constexpr char finished_mark[] = "\x01finished\n";

// A pipe may take only part of the bytes, so the loop goes on from where the last write stopped.
// Any error but an interrupted call ends it without telling the caller.
void write_all(int fd, const char *bytes, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
}

} // namespace

void child_report::write(const std::string &text) const
{
    write_all(fd_, text.data(), text.size());
}

child_outcome run_in_child(const std::function<void(const child_report &)> &body, double seconds)
{
    child_outcome outcome;
    int pipe_fds[2];
    // Close-on-exec keeps a program started by the child from holding the write end open, which
    // would hold back the end of file the parent waits for.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        // No process can exit with status -1, so this code stands apart from a child's own exit.
        outcome.how = child_outcome::end::exited;
        outcome.code = -1;
        return outcome;
    }
    // Data still buffered would be copied by fork, and the child's own flush could write it to a
    // file a second time.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        outcome.how = child_outcome::end::exited;
        outcome.code = -1;
        return outcome;
    }
    if (pid == 0) {
        // With its own read end open, the child could block on a full pipe after the parent has
        // gone, instead of failing.
        close(pipe_fds[0]);
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        const child_report report(pipe_fds[1]);
        body(report);
        std::fflush(nullptr);
        // Written only once body has returned, so a plug-in that calls exit(0) inside body is
        // still told apart from one that finished.
        report.write(finished_mark);
        // Unlike exit, this runs no atexit handlers or static destructors, which the child shares
        // with the parent's program.
        _exit(0);
    }
    // While the parent held a write end, read could not report end of file.
    close(pipe_fds[1]);
    // Set once: output from the child does not extend the limit.
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
    bool timed_out = false;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // Less than one millisecond left counts as none. The test also keeps a negative timeout
        // from poll, which would wait without limit.
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd waiting{pipe_fds[0], POLLIN, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            timed_out = true;
            break;
        }
        const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        outcome.report.append(buffer, static_cast<size_t>(got));
    }
    close(pipe_fds[0]);
    // The kill must come before waitpid, which would otherwise wait for a child that hangs.
    if (timed_out)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The mark counts only as the very last bytes. It is tested before timed_out and the status,
    // so a complete report is kept even if the child was killed after it.
    const size_t mark = outcome.report.rfind(finished_mark);
    const bool finished = mark != std::string::npos
                          && mark + std::strlen(finished_mark) == outcome.report.size();
    if (finished) {
        outcome.report.resize(mark);
        outcome.how = child_outcome::end::finished;
    } else if (timed_out) {
        outcome.how = child_outcome::end::timed_out;
    } else if (WIFSIGNALED(status)) {
        outcome.how = child_outcome::end::signalled;
        outcome.code = WTERMSIG(status);
    } else {
        outcome.how = child_outcome::end::exited;
        outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return outcome;
}

std::string child_end_text(const child_outcome &outcome, double seconds)
{
    switch (outcome.how) {
    case child_outcome::end::finished:
        return "finished";
    case child_outcome::end::signalled: {
        const char *name = strsignal(outcome.code);
        return "crashed (signal " + std::to_string(outcome.code) + (name ? ", " + std::string(name) : "")
               + ")";
    }
    case child_outcome::end::exited:
        return "ended the process (exit status " + std::to_string(outcome.code) + ")";
    case child_outcome::end::timed_out: {
        char text[32];
        // %g prints 2 and 0.2 where std::to_string would print 2.000000 and 0.200000.
        std::snprintf(text, sizeof text, "%g", seconds);
        return std::string("gave no answer within ") + text + " s";
    }
    }
    return "?";
}

} // namespace quarn_cli
