// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// quarn -f where the test needs code: generated and large sets, lines at
// and over the limit, garbage, closed descriptors, a file that changes
// while it is read, the progress line on a terminal, a file past 2 GiB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli_rules.hpp"
#include "harness.hpp"

namespace {

using namespace quarn_test;

// The rule sets that a case file holds (a good set in every format, bad
// lines, spellings, untranslatable rules, blanks, a NUL byte, a directory)
// are data: tests/cli/cases/rule_set.cases.

// Many bad lines: the first N are reported (100 unless --max-errors says
// otherwise, 0 for all), then one line with how many there were. Still
// nothing on standard output, still status 2.
TEST(RuleSet, BadLinesBeyondTheLimitAreCountedNotShown)
{
    std::string text = "-p tcp -j DNAT --to-destination 10.0.0.1:80\n";
    for (int i = 0; i < 250; ++i)
        text += "-p tcp -j DNAT --to-destination 10.0.0." + std::to_string(i) + ":x\n";
    const std::string rules = write_file("many-bad.rules", text);
    auto bad_line = [&](int i) {
        return "quarn: " + rules + ":" + std::to_string(i + 2) + ":33: Port `x' not valid\n";
    };
    auto first = [&](int n) {
        std::string err;
        for (int i = 0; i < n; ++i)
            err += bad_line(i);
        return err;
    };
    const std::string total = "quarn: " + rules + ": 250 bad lines (the first ";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-f", rules}, first(100) + total + "100 shown)\n"},
        {{"-f", rules, "--max-errors", "3", "-o", "data"}, first(3) + total + "3 shown)\n"},
        {{"--max-errors=1", "-f", rules}, first(1) + total + "1 shown)\n"},
        {{"-f", rules, "--max-errors", "0"}, first(250)},
        {{"-f", rules, "--max-errors", "250"}, first(250)},
        {{"-f", rules, "--max-errors", "4294967295"}, first(250)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        const run_result r = quarn(c.args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 2);
    }
    const run_result too_big = quarn({"-f", rules, "--max-errors", "4294967296"});
    EXPECT_EQ(too_big.err, error("bad --max-errors \"4294967296\" (a number; 0 reports "
                                 "every bad line)"));
    EXPECT_EQ(too_big.status, 2);
}

TEST(RuleSet, OverLongLinesAreBadLinesAndNumberingGoesOn)
{
    const std::string rule = "-p tcp -j DNAT --to-destination 10.0.0.1:80";
    const std::string at_limit = rule + std::string(65536 - rule.size(), ' ');
    const std::string over_limit = at_limit + " ";
    const std::string rules =
        write_file("long.rules", rule + "\n" + at_limit + "\n" + over_limit + "\n" +
                                     std::string(300000, 'a') + "\n" + "# " +
                                     std::string(65534, 'c') + "\n" + "-p foo -j DNAT\n" +
                                     std::string(70000, '#'));
    const run_result r = quarn({"-f", rules});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quarn: " + rules + ":3:1: line is longer than 65536 bytes\n"
                     "quarn: " + rules + ":4:1: line is longer than 65536 bytes\n"
                     "quarn: " + rules + ":6:4: unknown protocol \"foo\" (tcp, udp, icmp, dccp, "
                     "sctp, all, or a number from 0 to 255)\n"
                     "quarn: " + rules + ":7:1: line is longer than 65536 bytes\n");
    EXPECT_EQ(r.status, 2);

    // A line at the limit is a rule like any other.
    const run_result good = quarn({"-f", write_file("limit.rules", at_limit + "\n" + rule)});
    EXPECT_EQ(good.out, "dnat to 10.0.0.1:80\ndnat to 10.0.0.1:80\n");
    EXPECT_EQ(good.status, 0);
}

// The line ending is a newline or CR and newline; the limit counts the
// text before it.
TEST(RuleSet, LineEndingsAtTheLimit)
{
    const std::string rule = "-p tcp -j DNAT --to-destination 10.0.0.1:80";
    const std::string at_limit = rule + std::string(65536 - rule.size(), ' ');
    const struct {
        const char *name;
        std::string text;
        std::string err;  // after "quarn: FILE"; empty for a good set
    } cases[] = {
        {"LF at the limit", at_limit + "\n" + rule + "\n", ""},
        {"CRLF at the limit", at_limit + "\r\n" + rule + "\r\n", ""},
        {"CR ending the input at the limit", rule + "\n" + at_limit + "\r", ""},
        {"CRLF over the limit", at_limit + " \r\n" + rule + "\n", ":1:1: line is longer than 65536 bytes"},
        {"two CRs at the limit", at_limit + "\r\r\n" + rule + "\n", ":1:1: line is longer than 65536 bytes"},
        {"CR and more text at the limit", at_limit + "\rx\n", ":1:1: line is longer than 65536 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_file("endings.rules", c.text);
        const run_result r = quarn({"-f", path});
        if (c.err.empty()) {
            EXPECT_EQ(r.out, "dnat to 10.0.0.1:80\ndnat to 10.0.0.1:80\n");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "quarn: " + path + c.err + "\n");
            EXPECT_EQ(r.status, 2);
        }
    }
}

// Random bytes: every line is reported on a line of its own, and no
// control byte reaches the terminal.
TEST(RuleSet, GarbageIsBadLinesEachReportedOnALine)
{
    std::string garbage;
    unsigned seed = 12345;
    for (int i = 0; i < 1 << 20; ++i) {
        seed = seed * 1103515245u + 12345u;
        garbage += static_cast<char>(seed >> 16);
    }
    const run_result r = quarn({"-f", write_file("garbage.rules", garbage)});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 2);
    std::istringstream lines(r.err);
    int reported = 0;
    for (std::string line; std::getline(lines, line); ++reported) {
        ASSERT_EQ(line.rfind("quarn: ", 0), 0u) << line;
        for (char c : line)
            ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) << line;
    }
    EXPECT_GT(reported, 0);
}

// A line too long right after a line that holds a NUL: its message points
// at its own first byte, never at a byte of the line before, in one
// process and in the workers alike.
TEST(RuleSet, ALineTooLongAfterANulIsShownAtItsStart)
{
    static constexpr char with_nul[] = "-j DNAT --to-destination 10.0.0.1\0:80\n";
    const std::string rules = write_file(
        "nul-long.rules", std::string(with_nul, sizeof with_nul - 1) + std::string(70000, 'a') + "\n");
    for (const char *jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        const run_result r = quarn({"-f", rules, "--jobs", jobs});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "quarn: " + rules + ":1:34: line holds a NUL byte\n"
                         "quarn: " + rules + ":2:1: line is longer than 65536 bytes\n");
        EXPECT_EQ(r.status, 2);
    }
}

// Enough output to go through the temporary file, then the same with one
// bad line at the very end: still nothing at all on standard output.
TEST(RuleSet, LargeSetIsWrittenWholeOrNotAtAll)
{
    std::string text;
    const int count = 40000;
    for (int i = 0; i < count; ++i)
        text += "-p tcp -j DNAT --to-destination 10.0." + std::to_string(i / 250) + "." +
                std::to_string(i % 250 + 1) + ":" + std::to_string(1000 + i % 60000) + "\n";
    const std::string rules = write_file("large.rules", text);
    run_result r = quarn({"-f", rules, "-o", "data"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), count);
    // The last: 10.0.159.250, port 40999.
    EXPECT_TRUE(r.out.ends_with("\nDNAT IPv4 revision 2 (44 bytes): 03 00 00 00 0a 00 9f fa " + z12 +
                                " 0a 00 9f fa " + z12 + " a0 27 a0 27 00 00 00 00\n"));

    r = quarn({"-f", write_file("large-bad.rules", text + "-p tcp -j DNAT --to-destination 10.0.0.1:x\n")});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quarn: " + scratch_dir::path() + "/large-bad.rules:40001:33: Port `x' not valid\n");
    EXPECT_EQ(r.status, 2);
}

// A closed standard descriptor: output that cannot be written is an error
// however large the output and wherever the rules come from, a closed
// standard input cannot be read, and a closed standard error only loses the
// messages. No file the command opens takes the place of one of them.
TEST(RuleSet, ClosedStandardDescriptors)
{
    std::string text;
    for (int i = 0; i < 12000; ++i)
        text += "-p tcp -j DNAT --to-destination 10.1." + std::to_string(i / 250) + "." +
                std::to_string(i % 250 + 1) + ":80\n";
    const std::string big = write_file("closed-big.rules", text);
    const std::string small = write_file("closed-small.rules", "-j DNAT --to-destination 10.0.0.1\n");
    const std::string bad = write_file("closed-bad.rules", "-j DNAT --to-destination 10.0.0.x\n");
    // One bit for each descriptor, with bit n standing for descriptor n, so that they can be
    // combined with |. An open takes the lowest free number, so a file opened while one of these
    // is closed could land on 0, 1 or 2 and receive output or messages meant for the standard
    // stream.
    constexpr unsigned in = 1, out = 2, err = 4;
    const std::string no_stdout = error("cannot write standard output: Bad file descriptor");
    // The status is 2 in every case. Where standard error is closed the expected text is empty, so
    // the status alone tells of the failure. The small and the large file must fail alike, whether
    // or not the output passes through a temporary file.
    const struct {
        const char *name;
        unsigned closed;
        std::vector<std::string> args;
        std::string input;
        std::string err;
        int status;
    } cases[] = {
        {"one rule, stdout closed", out, {"-j", "DNAT", "--to-destination", "10.0.0.1"}, "/dev/null",
         no_stdout, 2},
        {"small file, stdout closed", out, {"-f", small}, "/dev/null", no_stdout, 2},
        {"large file, stdout closed", out, {"-f", big, "-o", "data"}, "/dev/null", no_stdout, 2},
        {"large set on stdin, stdout closed", out, {"-f", "-", "-o", "data"}, big, no_stdout, 2},
        {"large file, stdin and stdout closed", in | out, {"-f", big, "-o", "data"}, "", no_stdout, 2},
        {"all three closed", in | out | err, {"-f", big, "-o", "data"}, "", "", 2},
        {"stdin closed, rules from stdin", in, {"-f", "-"}, "", error("stdin: Bad file descriptor"), 2},
        {"bad file, stderr closed", err, {"-f", bad}, "/dev/null", "", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run(QUARN_BIN, c.args, test_environment(), c.input, -1, c.closed);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }

    // With stdin or stderr closed, good output is still written whole.
    for (const unsigned closed : {in, err, in | err}) {
        SCOPED_TRACE(closed);
        // Nothing may be lost or mixed into the output here: one line for each of the 12000 rules,
        // and success.
        const run_result r = run(QUARN_BIN, {"-f", big, "-o", "data"}, test_environment(),
                                 "/dev/null", -1, closed);
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 12000);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// How far a running process has read the descriptor it holds on path, or
// -1 while it has none.
long long read_position(pid_t pid, const std::string &path)
{
    // Each entry of the process's fd directory is a link to the open file, and the fdinfo entry of
    // the same number holds the offset. The links hold absolute paths, so path must be one as
    // well.
    const std::string dir = "/proc/" + std::to_string(pid);
    std::error_code failed;
    // With an error code, a process that has ended gives an empty loop and the result -1 instead
    // of an exception.
    for (const auto &entry : fs::directory_iterator(dir + "/fd", failed)) {
        std::error_code ignored;
        // A descriptor closed between the listing and this call gives an empty path, which matches
        // nothing and is passed over.
        if (fs::read_symlink(entry.path(), ignored) != path)
            continue;
        std::ifstream info(dir + "/fdinfo/" + entry.path().filename().string());
        // The offset is the word after "pos:". If the file is gone or holds no such word, the
        // search goes on with the next descriptor.
        for (std::string word; info >> word;)
            if (word == "pos:" && info >> word)
                return std::stoll(word);
    }
    return -1;
}

// A rule set that is truncated or appended to while it is read: the run is
// held still once it has read part of the file, the file is changed, and
// the run goes on. It must fail as a whole, with nothing on stdout.
TEST(RuleSet, AFileThatChangesWhileItIsReadIsRefused)
{
    std::string text;
    // Lines of 64 bytes: the reader's reads of 256 KiB end at a line's end,
    // so a file cut where the reading stands looks like a whole rule set.
    for (int i = 0; i < 100000; ++i) {
        std::string rule = "-p tcp -j DNAT --to-destination 10." + std::to_string(i / 62500) + "." +
                           std::to_string(i / 250 % 250) + "." + std::to_string(i % 250 + 1) + ":80";
        // The longest rule here has 47 characters, so this pads and never cuts. With the newline
        // every line has 64 bytes, 4096 of them fill one read of 256 KiB, and the whole text is
        // 6400000 bytes.
        rule.resize(63, ' ');
        text += rule + "\n";
    }
    const std::string more = "-p tcp -j DNAT --to-destination 10.9.9.9:80\n";
    enum class change { truncate, append };
    for (const change how : {change::truncate, change::append}) {
        SCOPED_TRACE(how == change::truncate ? "truncated" : "appended to");
        // Written anew for each kind of change, because the turn before left the file shortened.
        const std::string path = write_file("changing.rules", text);
        const std::string out_path = path + ".out", err_path = path + ".err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Output and errors go to files and not pipes: nobody reads while the run is watched and
        // held, and a full pipe would block it.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // One process: its reader moves the descriptor's offset as it reads.
        const pid_t pid = start_quarn({"-f", path, "-o", "data", "--jobs", "1"}, actions);
        ASSERT_GT(pid, 0);

        // Held once it has read something, before it has read everything.
        long long position = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        // The wait ends when the offset has moved, when two minutes are over, or when the process
        // has ended, as waitpid with WNOHANG returns 0 just while it still runs.
        while ((position = read_position(pid, path)) <= 0 && std::chrono::steady_clock::now() < deadline
               && ::waitpid(pid, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ::kill(pid, SIGSTOP);
        // Read again because the process went on between the last look and the stop. The file has
        // to be cut where the reading stands now.
        position = read_position(pid, path);
        // An offset equal to the size would mean that everything was read already, too late to
        // test a change during the reading.
        const bool held_in_time = position > 0 && position < static_cast<long long>(text.size());
        if (held_in_time) {
            if (how == change::truncate) {
                // Cut exactly at the offset, the file gives a plain end of file at the next read.
                // The text so far consists of whole good lines, so the size is all that can betray
                // the change.
                EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(position)), 0);
            } else {
                std::ofstream(path, std::ios::app) << more;
            }
        }
        ::kill(pid, SIGCONT);
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        // Asserted after the process was continued and waited for, so that a failure here does not
        // leave a stopped child behind.
        ASSERT_TRUE(held_in_time) << "the run was not caught while reading (at " << position << ")";
        // What the message must give as read: the offset of the cut, or all of the longer file.
        // Appending adds 44 bytes, so that turn expects 6400000 bytes when opened and 6400044
        // read.
        const long long read = how == change::truncate
                                   ? position
                                   : static_cast<long long>(text.size() + more.size());
        EXPECT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(WEXITSTATUS(wstatus), 2);
        EXPECT_EQ(read_file(out_path), "");
        EXPECT_EQ(read_file(err_path), error(path + ": the file changed while it was read (" +
                                             std::to_string(text.size()) + " bytes when opened, " +
                                             std::to_string(read) + " read)"));
        fs::remove(out_path);
        fs::remove(err_path);
    }
}

// The progress line appears only when standard error is a terminal.
TEST(RuleSet, ProgressLineOnATerminal)
{
    // A pseudo-terminal stands in for a real one: the slave side becomes the run's standard error,
    // and the test reads from the master side what was shown. O_NOCTTY keeps it from becoming the
    // test's own controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0) << std::strerror(errno);
    ASSERT_EQ(::grantpt(master), 0);
    // The slave side cannot be opened until the master has been granted and unlocked, in this
    // order.
    ASSERT_EQ(::unlockpt(master), 0);
    const char *slave_name = ::ptsname(master);
    ASSERT_NE(slave_name, nullptr);
    const int slave = ::open(slave_name, O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);

    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += "-p tcp -j REDIRECT --to-ports " + std::to_string(1 + i) + "\n";
    const std::string rules = write_file("progress.rules", text);
    const run_result r = run(QUARN_BIN, {"-f", rules}, test_environment(), "/dev/null", slave);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 10000);

    std::string shown;
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char chunk[4096];
    ssize_t n;
    // The run is over, so what it wrote is waiting to be read. The slave is still open in this
    // process, and a blocking read would wait for ever once the data is used up; non-blocking, it
    // fails instead and ends the loop.
    while ((n = ::read(master, chunk, sizeof chunk)) > 0)
        shown.append(chunk, static_cast<size_t>(n));
    ::close(slave);
    ::close(master);
    ASSERT_FALSE(shown.empty());
    const std::string line = "\rquarn: " + rules + ": ";
    EXPECT_NE(shown.find(line), std::string::npos) << shown;
    EXPECT_NE(shown.find("%"), std::string::npos) << shown;
    // Taken off the terminal at the end.
    EXPECT_EQ(shown.back(), '\r') << shown;
    // The line is redrawn in place by returning to its start. A newline would leave old states of
    // it standing on the screen.
    EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
}

// Runs quarn with stderr on a pipe and returns its first line (without the
// newline), or what came before the end; the run is stopped after that.
std::string first_error_line(const std::vector<std::string> &args)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // string, so the failure is recorded and an empty line returned.
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    // The child needs just the writing end, now its descriptor 2. The parent in turn closes its
    // own copy of that end after the start; otherwise the read below would never see the end of
    // the pipe if the child finished without a newline.
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    const pid_t pid = start_quarn(args, actions);
    ::close(pipe_fds[1]);
    std::string line;
    // The check also guards the kill: a pid of -1 would send the signal to every process the user
    // may signal. The wait after it collects the killed child, so no zombie is left.
    if (pid > 0) {
        char c;
        // Read byte by byte so that the function returns as soon as the first line is complete,
        // without waiting for more output.
        while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(pipe_fds[0]);
    return line;
}

// A file past 2 GiB, sparse, whose first line is bad: a build with 32-bit
// file offsets could not open it at all ("Value too large ..."). Once the
// first line is reported, the run is stopped: reading the rest of the holes
// would show nothing more. One MiB past 2 GiB is as far as the check
// needs: the file's size and the reading position pass 2^31 all the same,
// and every byte more is one more hole to read.
TEST(RuleSet, FilesPastTwoGibibytesAreRead)
{
    const std::string path = write_file("sparse.rules", "not-a-rule\n");
    if (::truncate(path.c_str(), (off_t{2} << 30) + (off_t{1} << 20)) != 0)
        GTEST_SKIP() << "cannot make a sparse file past 2 GiB: " << std::strerror(errno);
    EXPECT_EQ(first_error_line({"-f", path}), "quarn: " + path + ":1:1: unexpected argument \"not-a-rule\"");
    fs::remove(path);
}

} // namespace
