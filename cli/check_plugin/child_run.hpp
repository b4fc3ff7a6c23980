// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Running a piece of a plug-in check in a child process of its own, so that
// a crash, a hang or an exit inside the plug-in ends that piece only.
#pragma once

#include <functional>
#include <string>

namespace quarn_cli {

// Where the child writes what it found: lines of text, read by the parent.
class child_report {
public:
    explicit child_report(int fd) : fd_(fd) {}
    // Writes text (a whole line is one write, so that it arrives whole).
    void write(const std::string &text) const;

private:
    int fd_;
};

struct child_outcome {
    enum class end { finished, signalled, exited, timed_out } how = end::finished;
    int code = 0;        // the signal or the exit status
    std::string report;  // everything the child wrote
};

// Runs body in a child process, with standard input from /dev/null and
// standard output and error to /dev/null, for at most seconds seconds
// (then it is killed). finished: body returned (the child then ends with
// status 0 after its last word); otherwise how the child ended.
child_outcome run_in_child(const std::function<void(const child_report &)> &body, double seconds);

// "crashed (signal 11, Segmentation fault)", "ended the process (exit
// status 0)", "gave no answer within 2 s": what became of a child that did
// not finish.
std::string child_end_text(const child_outcome &outcome, double seconds);

} // namespace quarn_cli
