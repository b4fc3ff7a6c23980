// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The process harness of the command's end-to-end tests: the built quarn
// (or any program) run as a user runs it, its standard output, standard
// error and exit status captured. Every run of quarn gets a clean
// environment with the plug-in directory and a small services file of its
// own, so that no run reads the machine's /etc/services.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quarn_test {

namespace fs = std::filesystem;

struct run_result {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal
};

// A directory for the files of this test run, removed at the end.
class scratch_dir : public ::testing::Environment {
public:
    static const std::string &path() { return path_; }

    void SetUp() override;
    void TearDown() override;

private:
    static inline std::string path_;
};

// Writes a file named name into the scratch directory; its path.
std::string write_file(const std::string &name, const std::string &content);
std::string read_file(const std::string &path);

// The services that port text may name in these tests.
const std::string &services_file();

// The environment of every run of quarn: the plug-in directory and the
// services file.
std::vector<std::string> test_environment();

// Whether this test program runs under valgrind (the memcheck run, which
// follows the command into its own processes too).
bool under_valgrind();

// Runs program with args and exactly the environment env. Standard input
// comes from input_path (or /dev/null), standard error goes to err_fd when
// it is not -1. The descriptors whose bits are set in closed (1 << 0 for
// standard input, ...) are closed instead.
run_result run(const std::string &program, const std::vector<std::string> &args,
               const std::vector<std::string> &env, const std::string &input_path = "/dev/null",
               int err_fd = -1, unsigned closed = 0);

// The built quarn with args in the test environment.
run_result quarn(const std::vector<std::string> &args, const std::string &input_path = "/dev/null");

// Starts quarn with args and the test environment, its descriptors set up
// by actions (which this destroys); -1, with a failure added, when it
// cannot run. For tests that watch or stop the run while it goes on.
pid_t start_quarn(const std::vector<std::string> &args, posix_spawn_file_actions_t &actions);

// Pointers to the strings, then a null pointer: an argv or envp for exec
// (valid while strings is).
std::vector<char *> c_pointers(std::vector<std::string> &strings);

// "quarn: MESSAGE\n": a line of quarn's standard error.
inline std::string error(const std::string &message)
{
    return "quarn: " + message + "\n";
}

// The words the completion file offers for words (the last is the one being
// completed, bash's "=" word break already applied), sorted: quarn comes
// from bin_dir (the build tree's by default) through PATH, as a user's
// shell finds it. setup runs first (it may load bash-completion or the
// completion file).
std::vector<std::string> complete(const std::vector<std::string> &words, const std::string &setup,
                                  const std::string &bin_dir = fs::path(QUARN_BIN).parent_path());

// The words of text, split at blanks.
std::vector<std::string> split(const std::string &text);

} // namespace quarn_test
