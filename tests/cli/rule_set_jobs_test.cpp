// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// quarn -f FILE --jobs N against --jobs 1: the same standard output,
// standard error and status, whatever the parts and whichever worker
// claims them; and what a run in several processes must refuse or read as
// a stream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace {

using namespace quarn_test;

// quarn started with standard input from /dev/null and its output and
// errors to the files named.
pid_t start_quarn_to_files(const std::vector<std::string> &args, const std::string &out_path,
                           const std::string &err_path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    return start_quarn(args, actions);
}

// Generated rule sets, every line padded to one width so that the parts of
// --jobs N (the file cut into 4 N parts, each ending at the first line end
// at or after k/4N of the file, claimed by whichever worker is free) start
// at lines known in advance, with bad lines, notes, hints and warnings on
// the first line, the last line, on both sides of every part boundary and
// scattered through several parts: --jobs N and --jobs 1 give the same
// standard output, standard error and status.
class RuleSetJobs : public ::testing::Test {
protected:
    static constexpr size_t width = 72;  // bytes per line, newline included

    // Good lines of every form, untranslatable ones and ones with warnings
    // among them, comments and blank lines; bad lines of every kind the
    // line handling reports, with notes and hints.
    std::string good_line(std::mt19937 &random)
    {
        static const char *const lines[] = {
            "-p tcp -j DNAT --to-destination 10.0.0.1:80-90 --random",
            "-6 -p udp -j DNAT --to-destination [2001:db8::1]:53",
            "-r 0 -j DNAT --to-destination 10.1.2.3-10.1.2.9",
            "-6 -r 1 -p sctp -j DNAT --to-destination 2001:db8::7 --persistent",
            "-p tcp -j REDIRECT --to-ports 8080",
            "-6 -p 17 -j REDIRECT --to-ports 1000-2000 --random",
            "-p tcp -j DNAT --to-destination 10.0.0.1:80-90/100",  // untranslatable
            "-p tcp -j DNAT --to-destination=10.9.9.9:http\r",
            "-j DNAT --to-destination 10.0.0.9-10.0.0.1",             // warns
            "-p tcp -j DNAT --to-destination 10.0.0.1 --persistent",  // warns
            // Warnings, by name, and marked as intended.
            "-p tcp -j DNAT --to-destination 127.0.0.1:0",
            "-j REDIRECT --random",
            "-p tcp -j DNAT --to-destination 10.0.0.1:0 # quarn: allow port-zero",
            "# a comment",
            "",
            " \t ",
        };
        return lines[random() % std::size(lines)];
    }
    std::string bad_line(std::mt19937 &random)
    {
        static const std::string lines[] = {
            "-p tcp -j DNAT --to-destination 10.0.0.300",
            "-j DNAT",
            "-p tcp -j DNAT --to-destination 10.0.0.1:99999",
            "-j NOPE --to-ports 80",
            "-p tcp -j REDIRECT --to-ports 80 --random --random",
            "--jobs 2 -j DNAT --to-destination 10.0.0.1",
            std::string("-j DNAT --to-destination 10.0.0.1\0x", 35),
            "stray words",
            "-j DNAT --to-destination 2001:db8::1",        // and a note
            "-6 -j DNAT --to-destination 10.0.0.1",        // and a note
            "-j DNATT --to-destination 10.0.0.1",          // a hint
            "-j DNTA --to-ports 80",                       // a hint
            "-6 -p tcp -j DNAT --to-destination 10.0.0.1",  // a note
        };
        return lines[random() % std::size(lines)];
    }

    // count lines, those in bad bad, each padded to width.
    std::string rule_set(size_t count, const std::vector<size_t> &bad, unsigned seed)
    {
        std::mt19937 random(seed);
        std::string text;
        for (size_t i = 0; i < count; ++i) {
            std::string line = std::find(bad.begin(), bad.end(), i) != bad.end()
                                   ? bad_line(random)
                                   : good_line(random);
            const bool cr = !line.empty() && line.back() == '\r';
            if (cr)
                line.pop_back();
            line.resize(width - 1 - (cr ? 1 : 0), ' ');
            text += line;
            text += cr ? "\r\n" : "\n";
        }
        return text;
    }

    // The first line (counted from 0) of each part but the first, for a
    // file of count lines (far less than a part's half mebibyte) read by
    // jobs workers: 4 parts each.
    static std::vector<size_t> part_starts(size_t count, size_t jobs)
    {
        const size_t size = count * width, parts = 4 * jobs;
        std::vector<size_t> starts;
        for (size_t k = 1; k < parts; ++k)
            starts.push_back((size / parts * k + width - 1) / width);
        return starts;
    }

    // Puts line in place of line i of a rule set made by rule_set().
    static void set_line(std::string &rules, size_t i, std::string line)
    {
        line.resize(width - 1, ' ');
        rules.replace(i * width, width - 1, line);
    }

    // Both sides of every part boundary of each --jobs that
    // expect_same_as_one_process tries.
    static std::vector<size_t> around_boundaries(size_t count)
    {
        std::vector<size_t> around;
        for (size_t jobs : {2, 3, 4, 7}) {
            for (size_t start : part_starts(count, jobs)) {
                around.push_back(start - 1);  // the last line of a part
                around.push_back(start);      // the first line of the next
            }
        }
        return around;
    }

    void expect_same_as_one_process(const std::string &rules, const std::vector<std::string> &more,
                                    int status)
    {
        const std::string path = write_file("jobs.rules", rules);
        std::vector<std::string> args = {"-f", path, "--jobs", "1"};
        args.insert(args.end(), more.begin(), more.end());
        const run_result one = quarn(args);
        EXPECT_EQ(one.status, status) << one.err;
        for (const char *jobs : {"2", "3", "4", "7"}) {
            SCOPED_TRACE(std::string("--jobs ") + jobs);
            args[3] = jobs;
            const run_result many = quarn(args);
            EXPECT_EQ(many.out, one.out);
            EXPECT_EQ(many.err, one.err);
            EXPECT_EQ(many.status, one.status);
        }
    }
};

TEST_F(RuleSetJobs, GoodSetsGiveTheOutputOfOneProcess)
{
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        const std::string rules = rule_set(400, {}, seed);
        for (const char *format : {"xlate", "data", "save", "json"}) {
            SCOPED_TRACE(format);
            // Shifted port maps cannot be translated: status 1 for xlate and json.
            const std::string f = format;
            expect_same_as_one_process(rules, {"-o", format}, f == "xlate" || f == "json" ? 1 : 0);
        }
    }
    // A last line without its newline.
    std::string rules = rule_set(300, {}, 4);
    rules.pop_back();
    expect_same_as_one_process(rules, {"-o", "data"}, 0);
}

TEST_F(RuleSetJobs, BadLinesAnywhereGiveTheErrorsOfOneProcess)
{
    constexpr size_t count = 420;
    // The first and the last line; both sides of every part boundary of
    // each --jobs tried (in one file, so that each run meets its own);
    // lines scattered through several parts.
    std::vector<std::vector<size_t>> cases = {{0, count - 1}, around_boundaries(count)};
    std::mt19937 random(7);
    std::vector<size_t> scattered;
    for (int i = 0; i < 40; ++i)
        scattered.push_back(random() % count);
    cases.push_back(scattered);
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        const std::string rules = rule_set(count, cases[c], static_cast<unsigned>(c));
        expect_same_as_one_process(rules, {}, 2);
        expect_same_as_one_process(rules, {"-o", "save", "--max-errors", "0", "-w"}, 2);
        // Warnings become errors: more bad lines, notes and warnings mixed.
        expect_same_as_one_process(rules, {"--fatal-warnings", "--max-errors", "5"}, 2);
        // Warnings past their cap, counted by name.
        expect_same_as_one_process(rules, {"--max-warnings", "9", "--error", "random-not-stored"}, 2);
    }
}

// Lines of any length and any bytes, not padded: control bytes and
// escape sequences, bytes that are not UTF-8, a NUL, a bare CR, lines past
// the longest the reader takes (one of them at the end, without its
// newline), markers good and bad, among good lines and warnings. Fifteen
// workers say what one process says, byte for byte.
TEST_F(RuleSetJobs, AHostileFileGivesWhatOneProcessGives)
{
    static const std::string odd[] = {
        "-p tcp -j DNAT --to-destination 10.0.0.1:\xff\xfe\x1b[31m",
        std::string("-j DNAT --to-destination 10.0.0.1\0:80", 37),
        "-p tcp -j DNAT\r--to-destination 10.0.0.1",
        "-p tcp -j DNAT --to-destination 10.0.0.1 # quarn: allow no-such-name",
        "-p tcp -j DNAT --to-destination 10.0.0.1 # quarn: deny",
        "-p tcp -j DNAT --to-destination 127.0.0.1:0 # quarn: allow port-zero,loopback-destination",
        "-p tcp -j DNAT --to-destination " + std::string(70 * 1024, '9'),
        "\xe2\x80\xae-j DNAT --to-destination 10.0.0.1",
        "-p tcp -j DNAT --to-destinatio 10.0.0.1",
    };
    std::mt19937 random(15);
    std::string rules;
    for (int i = 0; i < 3000; ++i) {
        const unsigned pick = random() % 10;
        rules += pick == 0 ? odd[random() % std::size(odd)] : good_line(random);
        rules += '\n';
    }
    rules += "-j DNAT --to-destination " + std::string(80 * 1024, '1');
    const std::string path = write_file("hostile.rules", rules);
    for (const std::vector<std::string> &more :
         std::vector<std::vector<std::string>>{{}, {"--max-errors", "0", "-o", "json"},
                                               {"--fatal-warnings", "--max-warnings", "4"}}) {
        std::vector<std::string> args = {"-f", path, "--jobs", "1"};
        args.insert(args.end(), more.begin(), more.end());
        const run_result one = quarn(args);
        EXPECT_EQ(one.status, 2) << one.err;
        args[3] = "15";
        const run_result many = quarn(args);
        EXPECT_EQ(many.out, one.out);
        EXPECT_EQ(many.err, one.err);
        EXPECT_EQ(many.status, one.status);
    }
}

TEST_F(RuleSetJobs, MoreBadLinesThanShownGiveTheSameTotal)
{
    constexpr size_t count = 500;
    std::vector<size_t> bad;
    for (size_t i = 0; i < count; i += 3)
        bad.push_back(i);  // 167 bad lines, in every part
    const std::string rules = rule_set(count, bad, 11);
    expect_same_as_one_process(rules, {}, 2);  // the first 100, then the total
    expect_same_as_one_process(rules, {"--max-errors", "7"}, 2);
    const run_result r = quarn({"-f", write_file("total.rules", rules), "--jobs", "4"});
    EXPECT_NE(r.err.find(": 167 bad lines (the first 100 shown)\n"), std::string::npos) << r.err;
}

TEST_F(RuleSetJobs, StandardInputAndBadCountsUseOneProcess)
{
    const std::string rules = write_file("stdin-jobs.rules", rule_set(50, {3}, 5));
    const run_result file = quarn({"-f", rules, "--jobs", "1"});
    const run_result in = quarn({"-f", "-", "--jobs", "4"}, rules);
    EXPECT_EQ(in.out, file.out);
    std::string as_stdin = file.err;
    for (size_t at; (at = as_stdin.find(rules)) != std::string::npos;)
        as_stdin.replace(at, rules.size(), "stdin");
    EXPECT_EQ(in.err, as_stdin);
    EXPECT_EQ(in.status, 2);
    for (const char *count : {"0", "1025", "x", "-1"}) {
        const run_result r = quarn({"-f", rules, "--jobs", count});
        EXPECT_EQ(r.err, std::string("quarn: bad --jobs \"") + count + "\" (a number from 1 to 1024)\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
    }
}

// Warnings on both sides of every part boundary, and on the first and
// last lines, with a note and a hint among them: shown, dropped, made
// errors, and capped, as one process does.
TEST_F(RuleSetJobs, WarningsAndNotesAtPartBoundaries)
{
    constexpr size_t count = 480;
    std::string rules = rule_set(count, {}, 21);
    const char *const warns[] = {"-j DNAT --to-destination 10.0.0.9-10.0.0.1",
                                 "-p tcp -j DNAT --to-destination 10.0.0.1 --persistent"};
    std::vector<size_t> lines = around_boundaries(count);
    lines.push_back(0);
    lines.push_back(count - 1);
    for (size_t i = 0; i < lines.size(); ++i)
        set_line(rules, lines[i], warns[i % 2]);
    expect_same_as_one_process(rules, {}, 1);
    expect_same_as_one_process(rules, {"-w", "-o", "data"}, 0);
    expect_same_as_one_process(rules, {"--fatal-warnings", "--max-errors", "9"}, 2);
    // Capped within a part, across parts, and not at all; each cap ends
    // with the total by name.
    for (const char *cap : {"1", "7", "40", "0"})
        expect_same_as_one_process(rules, {"--max-warnings", cap}, 1);
    expect_same_as_one_process(rules, {"--no-warn", "reversed-addresses", "--max-warnings", "5"}, 1);
    // -o json: each object names its line, and lists the warnings by name.
    expect_same_as_one_process(rules, {"-o", "json", "--max-warnings", "3"}, 1);
    {
        const run_result r =
            quarn({"-f", write_file("json-lines.rules", rules), "-o", "json", "--jobs", "7"});
        EXPECT_EQ(r.status, 1) << r.err;
        std::vector<std::string> last_lines;
        for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
            last_lines.push_back(r.out.substr(at, end - at));
        ASSERT_FALSE(last_lines.empty());
        EXPECT_NE(last_lines.back().find("\"line\":" + std::to_string(count) + ","),
                  std::string::npos)
            << last_lines.back();
    }
    // A warning marked as intended at every boundary: dropped everywhere.
    for (size_t i = 0; i < lines.size(); i += 2)
        set_line(rules, lines[i], "-p tcp -j DNAT --to-destination 10.0.0.1:0 # quarn: allow port-zero");
    expect_same_as_one_process(rules, {"--max-warnings", "4", "--error", "persistent-one-address"}, 2);
    // A note and a hint right after the boundary of the fourth part.
    set_line(rules, lines[6], "-j DNAT --to-destination 2001:db8::1");
    set_line(rules, lines[7], "-j DNATT --to-destination 10.0.0.1");
    expect_same_as_one_process(rules, {"-o", "save"}, 2);
}

// Output to a pipe (sendfile), to a file opened for appending (where
// copy_file_range refuses) and to /dev/null: the bytes of one process.
TEST_F(RuleSetJobs, OutputReachesEveryKindOfStandardOutput)
{
    const std::string path = write_file("kinds.rules", rule_set(300, {}, 8));
    const run_result one = quarn({"-f", path, "-o", "data", "-w", "--jobs", "1"});
    ASSERT_EQ(one.status, 0) << one.err;
    const std::string appended = write_file("appended.out", "before\n");
    for (const char *how : {"| cat", ">> \"$2\"; cat \"$2\"", "> /dev/null; echo done"}) {
        SCOPED_TRACE(how);
        write_file("appended.out", "before\n");
        const run_result r =
            run("/bin/sh", {"-c", std::string("\"$0\" -f \"$1\" -o data -w --jobs 3 ") + how, QUARN_BIN,
                            path, appended},
                test_environment());
        EXPECT_EQ(r.err, "");
        const std::string expected = how[0] == '|'   ? one.out
                                     : how[0] == '>' && how[1] == '>' ? "before\n" + one.out
                                                                      : "done\n";
        EXPECT_EQ(r.out, expected);
    }
}

// A file whose size reads as 0 but holds lines, and a FIFO, are read as a
// stream by one process, whatever --jobs says.
TEST_F(RuleSetJobs, SizeZeroFilesAndFifosAreReadAsAStream)
{
    const run_result status = quarn({"-f", "/proc/self/status", "--jobs", "4"});
    EXPECT_EQ(status.status, 2);
    EXPECT_EQ(status.out, "");
    EXPECT_EQ(status.err.rfind("quarn: /proc/self/status:1:1: ", 0), 0u) << status.err;

    const std::string text = rule_set(200, {}, 3);
    const std::string file = write_file("fifo-source.rules", text);
    const run_result one = quarn({"-f", file, "--jobs", "1", "-o", "data", "-w"});
    const std::string fifo = scratch_dir::path() + "/rules.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << text; });
    const run_result r = quarn({"-f", fifo, "--jobs", "4", "-o", "data", "-w"});
    writer.join();
    EXPECT_EQ(r.status, one.status);
    EXPECT_EQ(r.out, one.out);
    EXPECT_EQ(r.err, "");
}

// A TMPDIR that cannot hold the workers' files is named; nothing is
// written.
TEST_F(RuleSetJobs, AnUnusableTmpdirIsNamed)
{
    if (under_valgrind())
        GTEST_SKIP() << "valgrind keeps its own files in TMPDIR and cannot start without it";
    const std::string path = write_file("tmpdir.rules", rule_set(100, {}, 2));
    std::vector<std::string> env = test_environment();
    const std::string missing = scratch_dir::path() + "/no-such-dir";
    env.push_back("TMPDIR=" + missing);
    const run_result r = run(QUARN_BIN, {"-f", path, "--jobs", "2"}, env);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quarn: cannot use TMPDIR " + missing + ": No such file or directory\n");
}

// Whether pid has started a child process (its workers).
bool has_workers(pid_t pid)
{
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                           "/children");
    std::string first;
    return static_cast<bool>(children >> first);
}

// A file changed in place while the workers read it (the same size, other
// bytes in its first line) ends the run with the changed-file error and
// nothing on standard output, though every line the workers read is good.
TEST_F(RuleSetJobs, AFileChangedInPlaceIsRefused)
{
    if (::access("/proc/self/task", F_OK) != 0)
        GTEST_SKIP() << "no /proc to watch the workers with";
    std::string text;
    for (int i = 0; text.size() < 24 * 1024 * 1024; ++i)
        text += "-p tcp -j DNAT --to-destination 10.0.0." + std::to_string(1 + i % 250) + ":80\n";
    const std::string path = write_file("in-place.rules", text);
    // The modification time of an hour ago, so that the change below moves
    // it however coarse the file system's clock.
    const struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    const std::string out_path = path + ".out", err_path = path + ".err";
    const pid_t pid = start_quarn_to_files({"-f", path, "-o", "data", "--jobs", "4"}, out_path, err_path);
    ASSERT_GT(pid, 0);

    // Held as soon as its workers run, before they can have read the file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!has_workers(pid) && std::chrono::steady_clock::now() < deadline &&
           ::waitpid(pid, nullptr, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    ::kill(pid, SIGSTOP);
    const bool held_in_time = has_workers(pid);
    if (held_in_time) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string first = "-p tcp -j DNAT --to-destination 127.0.0.1:8";  // same length
        ASSERT_EQ(::pwrite(fd, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
        ::close(fd);
    }
    ::kill(pid, SIGCONT);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(held_in_time) << "the run was not caught while its workers read";
    EXPECT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 2);
    EXPECT_EQ(read_file(out_path), "");
    // The changed line may have been read (and warned of: a loopback
    // destination); the run ends with the refusal either way.
    const std::string err = read_file(err_path);
    EXPECT_TRUE(err.ends_with("quarn: " + path + ": the file changed while it was read\n")) << err;
}

} // namespace
