// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The process harness of the command's end-to-end tests.
#include "harness.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quarn_test {

// googletest calls this before the first test. Until then path() is empty, so write_file and run
// must not be used while static objects are being initialised.
void scratch_dir::SetUp()
{
    const char *tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the directory would be made in the root
    // directory.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/quarn-cli-test-XXXXXX";
    // mkdtemp replaces the X's in the string's own buffer, so pattern holds the real name
    // afterwards. On failure the assertion returns and path_ stays empty.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    path_ = pattern;
}

void scratch_dir::TearDown()
{
    // The error_code overload reports a failed removal here instead of throwing, so leftover files
    // do not fail the test run.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

namespace {

// The variable exists for its initialiser, which registers the directory before main runs the
// tests. googletest takes ownership of the object and deletes it.
const auto *const scratch_environment = ::testing::AddGlobalTestEnvironment(new scratch_dir);

} // namespace

// An existing file of the same name is replaced. A failed write is recorded as a test failure, but
// the path is returned all the same.
std::string write_file(const std::string &name, const std::string &content)
{
    const std::string path = scratch_dir::path() + "/" + name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so an error that shows only then, such as a full disk, is caught
    // by the check below.
    file.close();
    EXPECT_TRUE(file) << "cannot write " << path;
    return path;
}

// A file that cannot be opened reads as empty, with no failure added. run relies on this when a
// closed descriptor means that its output file was never created.
std::string read_file(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The services that port text may name in these tests.
const std::string &services_file()
{
    // Written on the first call only; later calls return the same path.
    static const std::string path =
        write_file("services", "http 80/tcp www\nhttps 443/tcp\nssh 22/tcp\ndomain 53/udp\n");
    return path;
}

bool under_valgrind()
{
    // valgrind puts its vgpreload libraries into LD_PRELOAD of the program it runs, which is what
    // gives it away here.
    const char *preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

std::vector<std::string> test_environment()
{
    return {std::string("QUARN_PLUGIN_PATH=") + QUARN_PLUGIN_DIR,
            "QUARN_SERVICES=" + services_file()};
}

// Runs program with args and exactly the environment env. Standard input
// comes from input_path (or /dev/null), standard error goes to err_fd when
// it is not -1. The descriptors whose bits are set in closed (1 << 0 for
// standard input, ...) are closed instead.
run_result run(const std::string &program, const std::vector<std::string> &args,
               const std::vector<std::string> &env, const std::string &input_path, int err_fd,
               unsigned closed)
{
    static int serial = 0;
    const std::string base = scratch_dir::path() + "/run" + std::to_string(++serial);
    const std::string out_path = base + ".out", err_path = base + ".err";

    // A program started with a standard descriptor closed is started through
    // the shell, which the memcheck run does not follow: valgrind would open
    // its log file in the closed descriptor's place, where the program sees it.
    static const std::string shell = "/bin/sh", exec_program = "exec \"$0\" \"$@\"", dash_c = "-c";
    std::vector<char *> argv;
    if (closed != 0) {
        argv.push_back(const_cast<char *>(shell.c_str()));
        argv.push_back(const_cast<char *>(dash_c.c_str()));
        argv.push_back(const_cast<char *>(exec_program.c_str()));
    }
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if ((closed & 1u) == 0)
        posix_spawn_file_actions_addopen(&actions, 0, input_path.c_str(), O_RDONLY, 0);
    if ((closed & 2u) == 0)
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if ((closed & 4u) == 0) {
        if (err_fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    for (int fd = 0; fd < 3; ++fd)
        if ((closed & 1u << fd) != 0)
            posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    run_result result;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot run " << program << ": " << std::strerror(spawned);
        return result;
    }

    // No run may hang: give up after two minutes, or fourteen under valgrind,
    // where a run that starts children (the validator's checks) takes about a
    // minute on a quiet machine; the test's own time limit still bounds it.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::minutes(under_valgrind() ? 14 : 2);
    int wstatus = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            return result;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            ADD_FAILURE() << program << " did not finish";
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = read_file(out_path);
    if (err_fd < 0)
        result.err = read_file(err_path);
    fs::remove(out_path);
    fs::remove(err_path);
    return result;
}

run_result quarn(const std::vector<std::string> &args, const std::string &input_path)
{
    return run(QUARN_BIN, args, test_environment(), input_path);
}

// Starts quarn with args and the test environment, its descriptors set up
// by actions (which this destroys); -1, with a failure added, when it
// cannot run. For tests that watch or stop the run while it goes on.
pid_t start_quarn(const std::vector<std::string> &args, posix_spawn_file_actions_t &actions)
{
    // The pointers in argv and envp lead into strings and env, so both must live until posix_spawn
    // returns.
    std::vector<std::string> strings = {QUARN_BIN};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char *> argv = c_pointers(strings);
    std::vector<std::string> env = test_environment();
    std::vector<char *> envp = c_pointers(env);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, QUARN_BIN, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot run " << QUARN_BIN << ": " << std::strerror(spawned);
        return -1;
    }
    // The child is still running or unreaped; waiting for it is up to the caller.
    return pid;
}

std::vector<char *> c_pointers(std::vector<std::string> &strings)
{
    std::vector<char *> pointers;
    // Two strings give three pointers, the last one null. Changing a string or growing the vector
    // afterwards may leave them dangling.
    pointers.reserve(strings.size() + 1);
    for (std::string &s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string> split(const std::string &text)
{
    // Runs of blanks and newlines count as one separator, so no empty words arise and an empty
    // text gives none.
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

std::vector<std::string> complete(const std::vector<std::string> &words, const std::string &setup,
                                  const std::string &bin_dir)
{
    // The words arrive as "$@", with "bash" as $0. For quarn -j D, COMP_CWORD is 2 and COMP_POINT
    // is 10, the length of the joined line. sed takes the function's name from what complete -p
    // prints, and it is called as bash would: command, current word, previous word.
    std::vector<std::string> args = {"--norc", "--noprofile", "-c",
                                     setup + "\n"
                                     "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1))\n"
                                     "COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}\n"
                                     "COMPREPLY=()\n"
                                     "$(complete -p quarn | sed 's/.*-F \\([^ ]*\\) .*/\\1/') quarn "
                                     "\"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
                                     "printf '%s\\n' \"${COMPREPLY[@]}\"",
                                     "bash"};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<std::string> env = test_environment();
    // bin_dir comes first, so its quarn wins over one installed in /usr/bin.
    env.push_back("PATH=" + bin_dir + ":/usr/bin:/bin");
    const run_result r = run("/bin/bash", args, env);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> offered;
    std::istringstream lines(r.out);
    // With nothing offered, printf still prints one blank line, which is skipped here.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            offered.push_back(line);
    std::sort(offered.begin(), offered.end());
    return offered;
}

} // namespace quarn_test
