// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The command out of memory: under a small address-space limit a large rule
// set ends with "quarn: out of memory", exit status 3 and nothing on
// standard output; never with an abort, a signal or a core dump.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "harness.hpp"

namespace {

using namespace quarn_test;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) \
    || __has_feature(memory_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

struct limited_run {
    bool started = false;
    bool signalled = false;  // ended by a signal (an abort, a crash)
    bool core = false;
    int status = -1;         // exit status when not signalled
    std::string out, err;
};

// Runs quarn with args and its plug-ins, its address space limited to
// limit bytes (and no core file, should it crash after all).
limited_run run_limited(const std::vector<std::string> &args, rlim_t limit, const std::string &dir)
{
    const std::string out_path = dir + "/oom.out", err_path = dir + "/oom.err";
    std::vector<std::string> strings = {QUARN_BIN};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char *> argv = c_pointers(strings);
    std::vector<std::string> env = test_environment();
    std::vector<char *> envp = c_pointers(env);

    limited_run result;
    const pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        const struct rlimit no_core = {0, 0};
        const struct rlimit address_space = {limit, limit};
        if (setrlimit(RLIMIT_CORE, &no_core) != 0 || setrlimit(RLIMIT_AS, &address_space) != 0)
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    result.started = true;
    result.signalled = WIFSIGNALED(wstatus);
    result.core = result.signalled && WCOREDUMP(wstatus);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

// A rule set of about 14 MB, of the rule forms the command meets.
std::string write_rule_set(const std::string &dir)
{
    const std::string path = dir + "/large.rules";
    std::ofstream out(path);
    for (unsigned i = 0; i < 240000; ++i) {
        const unsigned a = i % 250 + 1, b = i / 250 % 250 + 1, port = 1024 + i % 60000;
        switch (i % 4) {
        case 0:
            out << "-p tcp -j DNAT --to-destination 10." << a << "." << b << ".1:" << port << "\n";
            break;
        case 1:
            out << "-p udp -j REDIRECT --to-ports " << port << "-" << port + 10 << " --random\n";
            break;
        case 2:
            out << "-6 -p tcp -j DNAT --to-destination [2001:db8::" << a << ":" << b
                << "]:" << port << " --random\n";
            break;
        default:
            out << "-p sctp -r 0 -j DNAT --to-destination 10." << a << ".0.1-10." << a << ".0.9\n";
            break;
        }
    }
    return path;
}

// From a limit the run fits in, downwards by 15% at a time: the first
// limit the run does not fit in gives the message and status 3, and
// nothing on standard output. (Far below, the program cannot even be
// loaded; the steps never get there once the memory has run out.)
TEST(OutOfMemory, ALargeRuleSetUnderALimitEndsWithStatusThree)
{
    if (sanitized)
        GTEST_SKIP() << "a sanitizer's runtime reserves far more address space than any limit "
                        "that makes the command run out of memory";
    if (under_valgrind())
        GTEST_SKIP() << "valgrind cannot start inside the address-space limit";
    const std::string &dir = scratch_dir::path();
    const std::string rules = write_rule_set(dir);
    const std::vector<std::string> args = {"-f", rules, "--jobs", "1"};

    rlim_t limit = 64u << 20;
    const limited_run fits = run_limited(args, limit, dir);
    ASSERT_TRUE(fits.started);
    ASSERT_EQ(fits.status, 0) << "the rule set does not run in " << (limit >> 20) << " MiB: "
                              << fits.err.substr(0, 500);
    ASSERT_FALSE(fits.out.empty());
    for (int step = 0; step < 60; ++step) {
        limit = limit / 20 * 17;
        const limited_run r = run_limited(args, limit, dir);
        SCOPED_TRACE(testing::Message() << "limit " << (limit >> 10) << " KiB");
        ASSERT_TRUE(r.started);
        EXPECT_FALSE(r.signalled) << r.err.substr(0, 500);
        EXPECT_FALSE(r.core);
        if (r.status == 0)
            continue;
        EXPECT_EQ(r.status, 3) << r.err.substr(0, 500);
        EXPECT_EQ(r.err, "quarn: out of memory\n");
        EXPECT_EQ(r.out, "");
        return;
    }
    ADD_FAILURE() << "the command never ran out of memory";
}

// From the least address-space limit at which the loader starts the
// command (below it the loader itself gives up, status 127), upward in
// small steps: each run of a good rule ends with its output (status 0) or
// "quarn: out of memory" (status 3), never by a signal, and never as bad
// input, also where the plug-in cannot be mapped or memory runs out while
// an exception is being made.
TEST(OutOfMemory, ASweepOfLimitsFromTheLeastThatStartsEndsWithZeroOrThree)
{
    if (sanitized)
        GTEST_SKIP() << "a sanitizer's runtime reserves far more address space than these limits";
    if (under_valgrind())
        GTEST_SKIP() << "valgrind cannot start inside the address-space limit";
    const std::string &dir = scratch_dir::path();
    const std::vector<std::string> args = {"-p", "tcp", "-j", "DNAT", "--to-destination",
                                           "10.0.0.1-10.0.0.9:80-90", "--random"};
    constexpr rlim_t kib = 1024;
    rlim_t limit = 1024 * kib;
    // Below the loader's own refusals the kernel may kill the exec whose
    // image does not fit (a signal before any code of ours runs); where it
    // stops doing so depends on the sizes of the image's segments.
    bool loader_refused = false;
    while (limit < 64 * 1024 * kib) {
        const limited_run r = run_limited(args, limit, dir);
        if (r.status == 127)
            loader_refused = true;
        else if (loader_refused || !r.signalled)
            break;
        limit += 64 * kib;
    }
    ASSERT_LT(limit, 64 * 1024 * kib) << "the loader never started the command";
    limit -= 64 * kib;
    int ran_out = 0;
    int finished = 0;
    for (rlim_t step = 4 * kib; finished < 8; limit += step) {
        const limited_run r = run_limited(args, limit, dir);
        SCOPED_TRACE(testing::Message() << "limit " << (limit / kib) << " KiB");
        ASSERT_TRUE(r.started);
        if (r.status == 127 && ran_out + finished == 0)
            continue;  // the loader still gives up before the command runs
        EXPECT_FALSE(r.signalled) << r.err.substr(0, 300);
        EXPECT_TRUE(r.status == 0 || r.status == 3) << r.status << ": " << r.err.substr(0, 300);
        if (r.status == 3) {
            ++ran_out;
            EXPECT_EQ(r.err, "quarn: out of memory\n");
            EXPECT_EQ(r.out, "");
        } else if (r.status == 0) {
            ++finished;
        }
        if (limit > 64 * 1024 * kib)
            break;
        // Finely where the command starts, then faster up to where it fits.
        if (ran_out + finished > 256)
            step = 64 * kib;
    }
    EXPECT_EQ(finished, 8) << "the command never fit";
}

} // namespace
