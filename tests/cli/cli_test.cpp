// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// End-to-end tests of the quarn command: the built binary, run as a user
// runs it, with the real plug-in. Every run gets a clean environment with
// the plug-in directory and a small services file of its own, so that no
// run reads the machine's /etc/services.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <regex>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "command/own_options.hpp"
#include "command/usage.hpp"

namespace fs = std::filesystem;

namespace {

// ---- running programs ----

struct run_result {
    // Both texts are read back from files once the process has been reaped, so they are complete
    // and may hold NUL bytes. They stay empty when the program could not be started or was given
    // up on. err is also empty when the caller passed its own err_fd, because the messages then
    // went to that descriptor and not to a file.
    std::string out;
    std::string err;
    // The value -1 is left in place when run returns early, that is when the spawn fails, waitpid
    // fails or the time limit passes. No exit status or 128 + signal can equal it, so a later
    // comparison with 0, 1 or 2 fails too. A run ended by signal 11 gives 139.
    int status = -1;  // exit status, or 128 + signal
};

// A directory for the files of this test run, removed at the end.
class scratch_dir : public ::testing::Environment {
public:
    // Empty until SetUp has run. Code that needs the directory must therefore be called from
    // inside a test. command_cases is evaluated while googletest registers the parameterized
    // tests, which is earlier, so its table must not hold a scratch path.
    static const std::string &path() { return path_; }

    void SetUp() override
    {
        // An empty TMPDIR is treated like an unset one. Taken as it is, it would put the directory
        // at the root of the file system, as "/quarn-cli-test-...".
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/quarn-cli-test-XXXXXX";
        // mkdtemp writes the unique letters over the six X in place, so pattern has to be a
        // writable string, and it is the finished name only after the call. path_ is set after the
        // assertion, so a failed call leaves it empty. The unique name also keeps test processes
        // that run side by side out of each other's files.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        path_ = pattern;
    }
    void TearDown() override
    {
        // The overload with an error_code does not throw, so files that cannot be removed do not
        // turn a finished test run into a failed one.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

private:
    // Static, because write_file, run and the tests reach the directory through path() without
    // holding the environment object, which googletest owns.
    static inline std::string path_;
};

// The registration is done by a static initializer, so SetUp is known to googletest before the
// tests are run and no main function of this file's own is needed. googletest takes ownership of
// the object and deletes it. The pointer exists only to give the call a place at namespace scope
// and must not be deleted here.
const auto *const scratch_environment = ::testing::AddGlobalTestEnvironment(new scratch_dir);

// Writes content under name in the scratch directory and returns the full path. A second call with
// the same name replaces the file, which tests use to run several cases on one path, so two files
// needed at once must have different names. Binary mode keeps CR, NUL and other bytes as given.
std::string write_file(const std::string &name, const std::string &content)
{
    const std::string path = scratch_dir::path() + "/" + name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closed before the check, because buffered bytes may reach the file only at this point and a
    // full disk would show only here. The check is an EXPECT since ASSERT macros return without a
    // value and cannot be used in a function that returns a string.
    file.close();
    EXPECT_TRUE(file) << "cannot write " << path;
    return path;
}

// A file that cannot be opened gives an empty string and no failure. run relies on this: with
// standard output or standard error closed the file for it is never created, and the result is
// then simply empty text.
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
    static const std::string path =
        write_file("services", "http 80/tcp www\nhttps 443/tcp\nssh 22/tcp\ndomain 53/udp\n");
    return path;
}

// This is the whole environment of the child and not an addition to the caller's. It has no PATH,
// since the command is started by its full path. Tests that start a shell, which has to find
// programs, add a PATH of their own.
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
               const std::vector<std::string> &env, const std::string &input_path = "/dev/null",
               int err_fd = -1, unsigned closed = 0)
{
    // Gives each run of this process its own pair of output files: run1.out and run1.err, then
    // run2.out and so on. The counter is not guarded, so run must not be called from several
    // threads at once.
    static int serial = 0;
    const std::string base = scratch_dir::path() + "/run" + std::to_string(++serial);
    const std::string out_path = base + ".out", err_path = base + ".err";

    // A program started with a standard descriptor closed is started through
    // the shell, which the memcheck run does not follow: valgrind would open
    // its log file in the closed descriptor's place, where the program sees it.
    static const std::string shell = "/bin/sh", exec_program = "exec \"$0\" \"$@\"", dash_c = "-c";
    // The array holds pointers into program, args and the static strings, without copying them.
    // They stay valid because the owners outlive the posix_spawn call. The const_cast is there for
    // the parameter type only: posix_spawn does not change the strings.
    std::vector<char *> argv;
    // For a closed descriptor the command becomes sh -c 'exec "$0" "$@"' PROGRAM ARGS. The word
    // after the script is $0, so the program's path lands there and the arguments in "$@"
    // unchanged, blanks and empty words included. exec replaces the shell in the same process, so
    // the pid waited for and the status read below are the program's own.
    if (closed != 0) {
        argv.push_back(const_cast<char *>(shell.c_str()));
        argv.push_back(const_cast<char *>(dash_c.c_str()));
        argv.push_back(const_cast<char *>(exec_program.c_str()));
    }
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    // posix_spawn finds the end of both arrays by their null pointer. With an empty env the second
    // array holds nothing else, so the child starts without a single variable, which is what the
    // tests of the installed command ask for.
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    // The actions are carried out in the child, in the order they were added, so this process
    // never holds the child's files open. Each standard descriptor gets either an open (or a dup2)
    // or a close, decided by its bit in closed.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if ((closed & 1u) == 0)
        posix_spawn_file_actions_addopen(&actions, 0, input_path.c_str(), O_RDONLY, 0);
    if ((closed & 2u) == 0)
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // With err_fd the child gets a copy of the caller's descriptor, as the terminal test needs.
    // The caller still owns the original and closes it itself.
    if ((closed & 4u) == 0) {
        if (err_fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    // The shift binds tighter than the &, so the test reads closed & (1u << fd). A closed value of
    // 5, binary 101, closes descriptors 0 and 2 and leaves 1 on its output file.
    for (int fd = 0; fd < 3; ++fd)
        if ((closed & 1u << fd) != 0)
            posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, which is why the message
    // below is made from spawned. argv[0] is used as a path and is not searched for in PATH, so
    // callers pass full paths such as /bin/bash.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    run_result result;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot run " << program << ": " << std::strerror(spawned);
        return result;
    }

    // No run may hang: give up after two minutes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // The loop polls with WNOHANG because a blocking waitpid could not watch the deadline. A
    // return of 0 means the child still runs, the pid means it has ended, and a negative value is
    // an error unless it is EINTR, which is tried again. The deadline uses the steady clock, so
    // setting the machine's clock does not shorten or stretch it.
    int wstatus = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            return result;
        }
        // After SIGKILL the second, blocking waitpid collects the child, so no zombie is left
        // behind. The function then returns the untouched result with status -1, and the output
        // files stay in the scratch directory until TearDown.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            ADD_FAILURE() << program << " did not finish";
            return result;
        }
        // One millisecond between polls keeps the waiting cheap and adds at most about that much
        // to a run, which matters as the tests start the command a great many times.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A normal exit gives its code and a death by signal gives 128 plus the signal's number, as a
    // shell reports it. A crash therefore shows up as a status such as 134 or 139 and cannot be
    // taken for the command's own 0, 1 or 2.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = read_file(out_path);
    if (err_fd < 0)
        result.err = read_file(err_path);
    // Removed after each run so that large outputs do not pile up. fs::remove only returns false
    // for a file that does not exist, so it does no harm that a closed descriptor or a caller's
    // err_fd left no file under these names.
    fs::remove(out_path);
    fs::remove(err_path);
    return result;
}

// The usual way to run the command: the test environment, standard input from input_path, and all
// three descriptors open. Note that input_path is the name of a file to read from and not the
// input text, so a test with text passes the result of write_file.
run_result quarn(const std::vector<std::string> &args, const std::string &input_path = "/dev/null")
{
    return run(QUARN_BIN, args, test_environment(), input_path);
}

// Starts quarn with args and the test environment, its descriptors set up
// by actions (which this destroys); -1, with a failure added, when it
// cannot run. For tests that watch or stop the run while it goes on.
pid_t start_quarn(const std::vector<std::string> &args, posix_spawn_file_actions_t &actions)
{
    // Own, writable copies of the words, so that data() gives the char * that posix_spawn wants
    // without a cast. No string may be added to the vector once the pointers are taken, since
    // growing it could move the strings.
    std::vector<std::string> strings = {QUARN_BIN};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : strings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = test_environment();
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, QUARN_BIN, &actions, nullptr, argv.data(), envp.data());
    // Destroyed on success and failure alike, so the caller must not use or destroy its actions
    // again after this function returns.
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot run " << QUARN_BIN << ": " << std::strerror(spawned);
        return -1;
    }
    // The caller owns the child from here on and has to collect it with waitpid. Unlike run,
    // nothing here limits how long the child may go on.
    return pid;
}

// Splits at runs of blanks, tabs and line ends and drops empty words. It knows no quoting, so it
// can turn the save form back into arguments only because the words of these rules hold no blanks
// themselves.
std::vector<std::string> split(const std::string &text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// ---- expected texts ----

const std::string z12 = "00 00 00 00 00 00 00 00 00 00 00 00";
// The sixteen bytes of 2001:db8::1, and below them those of 2001:db8::9, in the order in which the
// data form prints them. An IPv4 address fills the same sixteen-byte field of the 44-byte layout
// as its four bytes followed by z12.
const std::string v6_1 = "20 01 0d b8 00 00 00 00 00 00 00 00 00 00 00 01";
const std::string v6_9 = "20 01 0d b8 00 00 00 00 00 00 00 00 00 00 00 09";

const std::string dnat_help =
    "DNAT target options:\n"
    " --to-destination [<ipaddr>[-<ipaddr>]][:port[-port]]\n"
    "\t\t\t\tAddress to map destination to.\n"
    "[--random] [--persistent]\n";
// Differs from dnat_help only in the optional "[/port]" for a shifted port map. The table expects
// this text for revision 2 of both families and the shorter one for revisions 0 and 1, in line
// with the refusal of a shifted map on revision 0.
const std::string dnat_help_v2 =
    "DNAT target options:\n"
    " --to-destination [<ipaddr>[-<ipaddr>]][:port[-port[/port]]]\n"
    "\t\t\t\tAddress to map destination to.\n"
    "[--random] [--persistent]\n";
const std::string redirect_help =
    "REDIRECT target options:\n"
    " --to-ports <port>[-<port>]\n"
    "\t\t\t\tPort (range) to map to.\n"
    " [--random]\n";

// The order of the lines is part of what is compared. It is the order in which the targets are
// listed, not sorted by name, family or revision. The sizes 20, 40 and 44 are those of the three
// stored layouts.
const std::string targets_text = "DNAT IPv4 revision 0 (20 bytes)\n"
                                 "REDIRECT IPv4 revision 0 (20 bytes)\n"
                                 "DNAT IPv6 revision 1 (40 bytes)\n"
                                 "REDIRECT IPv6 revision 0 (40 bytes)\n"
                                 "DNAT IPv4 revision 2 (44 bytes)\n"
                                 "DNAT IPv6 revision 2 (44 bytes)\n";

// ---- one rule from the command line ----

struct cli_case {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores only, as googletest requires of parameter names.
    std::string name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    // Has a default, so a row can stop after status. Only the rows that want no plug-in to be
    // found name another directory.
    std::string plugin_path = QUARN_PLUGIN_DIR;
};

// The shape of an error line on standard error: the command's name, the message, one newline.
// Texts are compared whole, so a missing newline or a second line fails a test.
std::string error(const std::string &message) { return "quarn: " + message + "\n"; }

// Builds the table for GivesExactOutputErrorAndStatus. Byte texts can be checked by length: in
// v4_data 4 bytes of flags, twice 4 + 12 bytes of address and 8 bytes from the ports on make the
// 44 it announces. Ports are in network byte order, so 00 50 00 5a is 80 and 90, and in the
// shifted rows 00 64 is the base port 100.
std::vector<cli_case> command_cases()
{
    // DNAT, IPv4, revision 2 (the default), 10.0.0.1, ports 80-90, random.
    const std::string v4_data = "DNAT IPv4 revision 2 (44 bytes): 07 00 00 00 0a 00 00 01 " + z12 +
                                " 0a 00 00 01 " + z12 + " 00 50 00 5a 00 00 00 00";
    // The shared rule behind v4_data. Rows append options to it, so a change here has to be
    // carried over to v4_data and to each list, save and xlate text made from it.
    const std::vector<std::string> v4_rule = {"-p", "tcp", "-j", "DNAT", "--to-destination",
                                              "10.0.0.1:80-90", "--random"};
    // Takes words by value, so each row extends its own copy and v4_rule stays as it is for the
    // next one.
    auto with = [](std::vector<std::string> words, std::initializer_list<std::string> more) {
        words.insert(words.end(), more);
        return words;
    };
    // One text for both targets. A DNAT destination with a port and a REDIRECT port list are
    // refused in the same words when no protocol with ports was given.
    const std::string need_ports = error("Need TCP, UDP, SCTP or DCCP with port specification");

    // Each row gives name, arguments, standard output, standard error, status and, rarely, the
    // plug-in directory. Status 0 goes with a full answer, 1 with a rule that has no translation,
    // whose place in the output is taken by a comment line, and 2 with an error. The rows with
    // status 2 expect an empty standard output, so half an answer before an error fails them.
    return {
        // Both targets, both families, every revision, all four outputs.
        {"dnat_ipv4_v2_all", v4_rule,
         "data: " + v4_data + "\n"
         "list: DNAT to:10.0.0.1:80-90 random\n"
         "save: -p tcp -j DNAT --to-destination 10.0.0.1:80-90 --random\n"
         "xlate: dnat to 10.0.0.1:80-90 random\n",
         "", 0},
        {"dnat_ipv4_v0_all",
         {"-r", "0", "-p", "udp", "-j", "DNAT", "--to-destination", "10.0.0.1-10.0.0.9:1000",
          "--persistent"},
         "data: DNAT IPv4 revision 0 (20 bytes): 01 00 00 00 0b 00 00 00 0a 00 00 01 0a 00 00 09 "
         "03 e8 03 e8\n"
         "list: DNAT to:10.0.0.1-10.0.0.9:1000 persistent\n"
         "save: -p udp -r 0 -j DNAT --to-destination 10.0.0.1-10.0.0.9:1000 --persistent\n"
         "xlate: dnat to 10.0.0.1-10.0.0.9:1000 persistent\n",
         "", 0},
        {"dnat_ipv6_v1_all",
         {"-6", "-r", "1", "-p", "tcp", "-j", "DNAT", "--to-destination", "[2001:db8::1]:80"},
         "data: DNAT IPv6 revision 1 (40 bytes): 03 00 00 00 " + v6_1 + " " + v6_1 +
             " 00 50 00 50\n"
             "list: DNAT to:[2001:db8::1]:80\n"
             "save: -6 -p tcp -r 1 -j DNAT --to-destination [2001:db8::1]:80\n"
             "xlate: dnat to [2001:db8::1]:80\n",
         "", 0},
        {"dnat_ipv6_v2_shifted_map_all",
         {"-6", "-p", "tcp", "-j", "DNAT", "--to-destination",
          "[2001:db8::1-2001:db8::9]:80-90/100", "--random"},
         "data: DNAT IPv6 revision 2 (44 bytes): 27 00 00 00 " + v6_1 + " " + v6_9 +
             " 00 50 00 5a 00 64 00 00\n"
             "list: DNAT to:[2001:db8::1-2001:db8::9]:80-90/100 random\n"
             "save: -6 -p tcp -j DNAT --to-destination [2001:db8::1-2001:db8::9]:80-90/100 --random\n"
             "xlate: # this rule cannot be translated\n",
         "", 1},
        {"dnat_ipv6_v2_address_only_all",
         {"-6", "-j", "DNAT", "--to-destination", "2001:db8::1"},
         "data: DNAT IPv6 revision 2 (44 bytes): 01 00 00 00 " + v6_1 + " " + v6_1 +
             " 00 00 00 00 00 00 00 00\n"
             "list: DNAT to:2001:db8::1\n"
             "save: -6 -j DNAT --to-destination 2001:db8::1\n"
             "xlate: dnat to 2001:db8::1\n",
         "", 0},
        {"redirect_ipv4_all",
         {"-p", "tcp", "-j", "REDIRECT", "--to-ports", "8080-8090", "--random"},
         "data: REDIRECT IPv4 revision 0 (20 bytes): 01 00 00 00 06 00 00 00 00 00 00 00 "
         "00 00 00 00 1f 90 1f 9a\n"
         "list: REDIRECT redir ports 8080-8090 random\n"
         "save: -p tcp -j REDIRECT --to-ports 8080-8090 --random\n"
         "xlate: redirect to :8080-8090 random\n",
         "", 0},
        {"redirect_ipv6_all",
         {"-6", "-r", "0", "-p", "udp", "-j", "REDIRECT", "--to-ports", "53"},
         "data: REDIRECT IPv6 revision 0 (40 bytes): 02 00 00 00 " + z12 + " 00 00 00 00 " + z12 +
             " 00 00 00 00 00 35 00 35\n"
             "list: REDIRECT redir ports 53\n"
             "save: -6 -p udp -j REDIRECT --to-ports 53\n"
             "xlate: redirect to :53\n",
         "", 0},

        // Each output alone, unlabelled; quarn's options may follow the target's.
        {"format_data", with(v4_rule, {"-o", "data"}), v4_data + "\n", "", 0},
        {"format_list", with(v4_rule, {"-o", "list"}), "DNAT to:10.0.0.1:80-90 random\n", "", 0},
        {"format_save", with(v4_rule, {"-o", "save"}),
         "-p tcp -j DNAT --to-destination 10.0.0.1:80-90 --random\n", "", 0},
        {"format_xlate", with(v4_rule, {"-o", "xlate"}), "dnat to 10.0.0.1:80-90 random\n", "", 0},
        {"format_xlate_untranslatable",
         {"-o", "xlate", "-p", "tcp", "-j", "DNAT", "--to-destination", "10.0.0.1:80-90/100"},
         "# this rule cannot be translated\n", "", 1},
        {"format_data_of_untranslatable",
         {"-p", "tcp", "-j", "DNAT", "--to-destination", "10.0.0.1:80-90/100", "-o", "data"},
         "DNAT IPv4 revision 2 (44 bytes): 23 00 00 00 0a 00 00 01 " + z12 + " 0a 00 00 01 " + z12 +
             " 00 50 00 5a 00 64 00 00\n",
         "", 0},
        {"family_and_protocol_after_target_options",
         {"-j", "DNAT", "--to-destination", "[2001:db8::1]:443", "-6", "-o", "list", "-p", "6"},
         "DNAT to:[2001:db8::1]:443\n", "", 0},
        {"ports_only_keep_their_colon",
         {"-p", "sctp", "-j", "DNAT", "--to-destination", ":80", "-o", "list"}, "DNAT to::80\n", "",
         0},
        {"protocol_by_number_is_saved_by_name",
         {"-p", "132", "-j", "DNAT", "--to-destination", "10.0.0.1:5000", "-o", "save"},
         "-p sctp -j DNAT --to-destination 10.0.0.1:5000\n", "", 0},
        {"protocol_without_name_is_saved_as_number",
         {"-p", "200", "-j", "DNAT", "--to-destination", "10.0.0.1", "-o", "save"},
         "-p 200 -j DNAT --to-destination 10.0.0.1\n", "", 0},
        {"protocol_name_in_capitals",
         {"-p", "UDP", "-j", "REDIRECT", "--to-ports", "53", "-o", "save"},
         "-p udp -j REDIRECT --to-ports 53\n", "", 0},
        {"service_name_from_services_file",
         {"-p", "tcp", "-j", "DNAT", "--to-destination", "10.0.0.1:http", "-o", "save"},
         "-p tcp -j DNAT --to-destination 10.0.0.1:80\n", "", 0},
        {"redirect_random_alone_has_no_words",
         {"-j", "REDIRECT", "--random", "-o", "all"},
         "data: REDIRECT IPv4 revision 0 (20 bytes): 01 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 00\n"
         "list: REDIRECT\n"
         "save: -j REDIRECT\n"
         "xlate: redirect\n",
         "quarn: warning: --random without --to-ports has no effect: it is not stored, so the "
         "kernel chooses ports as usual [random-not-stored]\n",
         0},

        // Help texts, registrations, version.
        {"dnat_help_v2", {"-j", "DNAT", "--help"}, dnat_help_v2, "", 0},
        {"dnat_help_v0", {"-j", "DNAT", "-r", "0", "--help"}, dnat_help, "", 0},
        {"dnat_help_ipv6_v1", {"-6", "-r", "1", "-j", "DNAT", "-h"}, dnat_help, "", 0},
        {"dnat_help_ipv6_v2", {"-6", "-j", "DNAT", "--help"}, dnat_help_v2, "", 0},
        {"redirect_help", {"-j", "REDIRECT", "--help"}, redirect_help, "", 0},
        {"usage", {"--help"}, quarn_cli::usage_text(QUARN_PLUGIN_DIR), "", 0},
        {"targets", {"--targets"}, targets_text, "", 0},
        {"version", {"--version"}, std::string("quarn ") + QUARN_VERSION + "\n", "", 0},

        // Errors of the plug-in.
        {"plugin_error_port_range",
         {"-p", "tcp", "-j", "DNAT", "--to-destination", "10.0.0.1:90-80"}, "",
         error("Port range `80' funky"), 2},
        {"plugin_error_ports_need_protocol", {"-j", "DNAT", "--to-destination", "10.0.0.1:80"}, "",
         need_ports, 2},
        {"plugin_error_redirect_ports_need_protocol", {"-j", "REDIRECT", "--to-ports", "80"}, "",
         need_ports, 2},
        {"plugin_error_bad_address", {"-j", "DNAT", "--to-destination", "10.0.0.300"}, "",
         error("Bad IP address \"10.0.0.300\""), 2},
        {"plugin_error_ipv6_address_in_ipv4_rule",
         {"-j", "DNAT", "--to-destination", "[2001:db8::1]:80", "-p", "tcp"}, "",
         error("Invalid address format") +
             "quarn: note: 2001:db8::1 is an IPv6 address, and this is an IPv4 rule: give -6 for "
             "IPv6 [other-family]\n",
         2},
        {"plugin_error_shifted_map_on_revision_0",
         {"-r", "0", "-p", "tcp", "-j", "DNAT", "--to-destination", "10.0.0.1:80-90/100"}, "",
         error("Shifted portmap ranges not supported with this kernel"), 2},
        {"plugin_error_shifted_map_on_ipv6_redirect",
         {"-6", "-p", "tcp", "-j", "REDIRECT", "--to-ports", "80-90/100"}, "",
         error("Shifted portmap ranges not supported with this kernel"), 2},
        {"plugin_error_unknown_service",
         {"-p", "tcp", "-j", "REDIRECT", "--to-ports", "nosuchservice"}, "",
         error("Port `nosuchservice' not valid"), 2},
        {"plugin_error_quotes_control_characters_escaped",
         {"-j", "DNAT", "--to-destination", "10.0.0.1\n\x1b\x7f"}, "",
         error("Bad IP address \"10.0.0.1\\n\\x1b\\x7f\""), 2},
        {"plugin_error_empty_argument", {"-j", "DNAT", "--to-destination", ""}, "",
         error("Bad IP address \"\""), 2},

        // Errors of the host.
        {"unknown_target", {"-j", "SNAT", "--to-source", "10.0.0.1"}, "",
         error("unknown target \"SNAT\""), 2},
        {"unknown_target_help", {"-j", "MASQUERADE", "--help"}, "",
         error("unknown target \"MASQUERADE\""), 2},
        // A close name gets a hint: case, a letter left out, added or swapped;
        // a wrong letter only on a long name, as a short one becomes another
        // target's name (SNAT above).
        {"unknown_target_hint_swapped_letters", {"-j", "DNTA", "--to-destination", "10.0.0.1"}, "",
         error("unknown target \"DNTA\" (did you mean DNAT?)"), 2},
        {"unknown_target_hint_letter_case", {"-j", "dnat", "--help"}, "",
         error("unknown target \"dnat\" (did you mean DNAT?)"), 2},
        {"unknown_target_hint_letter_left_out", {"-j", "REDIRCT", "--to-ports", "80"}, "",
         error("unknown target \"REDIRCT\" (did you mean REDIRECT?)"), 2},
        {"unknown_target_hint_wrong_letter_long_name", {"-j", "REDIRECR", "--to-ports", "80"}, "",
         error("unknown target \"REDIRECR\" (did you mean REDIRECT?)"), 2},
        {"unknown_target_no_hint_when_far", {"-j", "DROP"}, "", error("unknown target \"DROP\""), 2},
        {"unknown_target_no_hint_for_family", {"-6", "-r", "1", "-j", "REDIRECT", "--help"}, "",
         error("target REDIRECT has no revision 1 for IPv6 (revisions: 0)"), 2},
        {"no_such_revision", {"-r", "1", "-j", "DNAT", "--to-destination", "10.0.0.1"}, "",
         error("target DNAT has no revision 1 for IPv4 (revisions: 0, 2)"), 2},
        {"no_such_revision_ipv6", {"-6", "-r", "0", "-j", "DNAT", "--help"}, "",
         error("target DNAT has no revision 0 for IPv6 (revisions: 1, 2)"), 2},
        {"unknown_target_option", {"-j", "DNAT", "--to-ports", "80"}, "",
         error("unknown option \"--to-ports\" for target DNAT"), 2},
        {"repeated_target_option",
         {"-j", "DNAT", "--to-destination", "10.0.0.1", "--to-destination", "10.0.0.2"}, "",
         error("option \"--to-destination\" given twice"), 2},
        {"missing_argument", {"-j", "DNAT", "--to-destination"}, "",
         error("option \"--to-destination\" needs an argument"), 2},
        {"missing_mandatory_option", {"-j", "DNAT", "--random"}, "",
         error("target DNAT needs option \"--to-destination\""), 2},
        {"stray_word_after_target", {"-j", "DNAT", "--to-destination", "10.0.0.1", "extra"}, "",
         error("unexpected argument \"extra\""), 2},
        {"no_plugin_found", {"-j", "DNAT", "--to-destination", "10.0.0.1"}, "",
         error("no plug-in found in /nonexistent"), 2, "/nonexistent"},
        {"no_plugin_found_targets", {"--targets"}, "", error("no plug-in found in /nonexistent"), 2,
         "/nonexistent"},

        // Errors of quarn's own options.
        {"unknown_protocol", {"-p", "tcpx", "-j", "DNAT", "--to-destination", "10.0.0.1"}, "",
         error("unknown protocol \"tcpx\" (tcp, udp, icmp, dccp, sctp, all, or a number from 0 "
               "to 255)"),
         2},
        {"protocol_out_of_range", {"-p", "256", "-j", "DNAT", "--to-destination", "10.0.0.1"}, "",
         error("unknown protocol \"256\" (tcp, udp, icmp, dccp, sctp, all, or a number from 0 "
               "to 255)"),
         2},
        {"bad_revision", {"-r", "-1", "-j", "DNAT", "--to-destination", "10.0.0.1"}, "",
         error("bad revision \"-1\" (a number from 0 to 255)"), 2},
        {"unknown_format", with(v4_rule, {"-o", "yaml"}), "",
         error("unknown output format \"yaml\" (all, data, list, save, xlate or json)"), 2},
        {"missing_option_argument", {"-j", "DNAT", "--to-destination", "10.0.0.1", "-p"}, "",
         error("option \"-p\" needs an argument"), 2},
        {"missing_target_name", {"-j"}, "", error("option \"-j\" needs an argument"), 2},
        {"repeated_own_option", {"-p", "tcp", "-p", "udp", "-j", "DNAT"}, "",
         error("option \"-p\" given twice"), 2},
        {"both_families", {"-4", "-6", "-j", "DNAT"}, "", error("only one of -4 and -6 may be given"),
         2},
        {"unknown_own_option", {"-x"}, "", error("unknown option \"-x\""), 2},
        {"target_option_before_target", {"--to-destination", "10.0.0.1", "-j", "DNAT"}, "",
         error("unknown option \"--to-destination\" (target options follow -j TARGET)"), 2},
        {"word_before_target", {"DNAT"}, "", error("unexpected argument \"DNAT\""), 2},
        {"no_target", {}, "", error("no target given (-j TARGET; quarn --help shows the usage)"), 2},
        {"no_target_with_format", {"-p", "tcp", "-o", "data"}, "",
         error("no target given (-j TARGET; quarn --help shows the usage)"), 2},
        {"unreadable_file", {"-f", "/nonexistent/rules"}, "",
         error("/nonexistent/rules: No such file or directory"), 2},
        {"file_with_rule_options", {"-f", "-", "-p", "tcp"}, "",
         error("-f takes the rules from the file: no -4, -6, -p, -r, -j or --data with it"), 2},
        {"file_with_all_format", {"-f", "-", "-o", "all"}, "",
         error("-o all cannot be used with -f (data, list, save, xlate or json)"), 2},

        // Option spellings: an argument attached to a short option, after a
        // long one's "=" or as the next word; target options take "=" too.
        {"short_options_with_attached_arguments",
         {"-ptcp", "-r0", "-jDNAT", "--to-destination", "10.0.0.1:80", "-osave"},
         "-p tcp -r 0 -j DNAT --to-destination 10.0.0.1:80\n", "", 0},
        {"long_output_option", with(v4_rule, {"--output", "list"}), "DNAT to:10.0.0.1:80-90 random\n",
         "", 0},
        {"long_output_option_with_equals", with(v4_rule, {"--output=xlate"}),
         "dnat to 10.0.0.1:80-90 random\n", "", 0},
        {"target_option_with_equals",
         {"-p", "tcp", "-j", "DNAT", "--to-destination=10.0.0.1:80-90", "--random", "-o", "save"},
         "-p tcp -j DNAT --to-destination 10.0.0.1:80-90 --random\n", "", 0},
        {"target_option_with_equals_keeps_later_equals",
         {"-p", "tcp", "-j", "REDIRECT", "--to-ports=8080=", "-o", "save"}, "",
         error("Garbage after port value: `='"), 2},
        {"target_option_with_empty_value", {"-j", "DNAT", "--to-destination="}, "",
         error("Bad IP address \"\""), 2},
        {"target_flag_with_value", {"-j", "DNAT", "--to-destination", "10.0.0.1", "--random=yes"},
         "", error("option \"--random\" takes no argument"), 2},
        {"unknown_target_option_with_value", {"-j", "DNAT", "--to-source=10.0.0.1"}, "",
         error("unknown option \"--to-source=10.0.0.1\" for target DNAT"), 2},
        {"own_flag_with_value", {"--targets=all"}, "", error("option \"--targets\" takes no argument"),
         2},
        {"own_flag_with_attached_letters", {"-6x", "-j", "DNAT"}, "", error("unknown option \"-6x\""),
         2},
        {"long_option_without_argument", with(v4_rule, {"--output"}), "",
         error("option \"--output\" needs an argument"), 2},
        {"unknown_format_after_equals", with(v4_rule, {"--output="}), "",
         error("unknown output format \"\" (all, data, list, save, xlate or json)"), 2},

        // "--" ends quarn's options: every word after it is the target's.
        {"double_dash_then_target_options",
         {"-o", "save", "-p", "tcp", "-j", "DNAT", "--", "--to-destination", "10.0.0.1:80"},
         "-p tcp -j DNAT --to-destination 10.0.0.1:80\n", "", 0},
        {"double_dash_makes_own_options_the_targets",
         {"-p", "tcp", "-j", "DNAT", "--", "--to-destination", "10.0.0.1:80", "-o", "save"}, "",
         error("unknown option \"-o\" for target DNAT"), 2},
        {"double_dash_makes_help_the_targets", {"-j", "REDIRECT", "--", "--help"}, "",
         error("unknown option \"--help\" for target REDIRECT"), 2},
        {"double_dash_before_target", {"--", "-j", "DNAT"}, "", error("unexpected argument \"-j\""),
         2},
        {"double_dash_at_the_end", {"-j", "REDIRECT", "--random", "--", "-o", "list"}, "",
         error("unknown option \"-o\" for target REDIRECT"), 2},

        // Modes that cannot go together, options a mode does not use.
        {"two_formats", with(v4_rule, {"-o", "data", "--output", "list"}), "",
         error("option \"--output\" given twice"), 2},
        {"targets_with_file", {"--targets", "-f", "-"}, "",
         error("-f and --targets cannot be used together"), 2},
        {"targets_with_target", {"--targets", "-j", "DNAT"}, "",
         error("option \"-j\" cannot be used with --targets"), 2},
        {"targets_with_format", {"-o", "list", "--targets"}, "",
         error("option \"-o\" cannot be used with --targets"), 2},
        {"option_list_with_file", {"-f", "-", "--list-options"}, "",
         error("-f and --list-options cannot be used together"), 2},
        {"option_list_with_format", {"--list-options", "-o", "data"}, "",
         error("option \"-o\" cannot be used with --list-options"), 2},
        {"option_list_with_target_options", {"-j", "DNAT", "--random", "--list-options"}, "",
         error("--list-options takes no target options"), 2},
        {"max_errors_without_file", with(v4_rule, {"--max-errors", "5"}), "",
         error("option \"--max-errors\" applies only to a rule set (-f FILE)"), 2},
        {"bad_max_errors", {"-f", "-", "--max-errors", "-1"}, "",
         error("bad --max-errors \"-1\" (a number; 0 reports every bad line)"), 2},
        {"file_with_target", {"-f", "-", "-j", "DNAT"}, "",
         error("-f takes the rules from the file: no -4, -6, -p, -r, -j or --data with it"), 2},

        // --help and --version answer whatever else is asked.
        {"help_wins_over_modes", {"-f", "-", "--targets", "-o", "all", "--help"},
         quarn_cli::usage_text(QUARN_PLUGIN_DIR), "", 0},
        {"version_wins_over_modes", {"--targets", "--version", "-j", "NOSUCH"},
         std::string("quarn ") + QUARN_VERSION + "\n", "", 0},
        {"help_given_twice", {"--help", "-h"}, quarn_cli::usage_text(QUARN_PLUGIN_DIR), "", 0},
        {"help_stays_a_syntax_error_after_bad_words", {"-x", "--help"}, "",
         error("unknown option \"-x\""), 2},

        // What completion asks: a target's options from its table.
        // After them, those of quarn's own that go with -j TARGET.
        {"dnat_option_list", {"-j", "DNAT", "--list-options"},
         "--to-destination VALUE\n--random\n--persistent\n--\n" + quarn_cli::option_list(true), "",
         0},
        {"redirect_ipv6_option_list", {"-6", "-j", "REDIRECT", "--list-options"},
         "--to-ports VALUE\n--random\n--\n" + quarn_cli::option_list(true), "", 0},
        {"option_list_of_missing_registration", {"-6", "-r", "1", "-j", "REDIRECT", "--list-options"},
         "", error("target REDIRECT has no revision 1 for IPv6 (revisions: 0)"), 2},
        {"option_list_of_unknown_target", {"-j", "REDIRCT", "--list-options"}, "",
         error("unknown target \"REDIRCT\" (did you mean REDIRECT?)"), 2},
    };
}

// googletest finds this function by argument-dependent lookup and uses it to describe the
// parameter of a failed test. Without it the structure would be shown as raw bytes. With it the
// message shows the case's name and its words.
void PrintTo(const cli_case &c, std::ostream *os)
{
    *os << c.name << ":";
    for (const std::string &a : c.args)
        *os << " " << a;
}

// The instantiated tests run under the suite name Table/CommandLine. The plain TESTs below that
// are also called CommandLine form a suite of their own, so they neither use this fixture nor
// clash with it.
class CommandLine : public ::testing::TestWithParam<cli_case> {};

TEST_P(CommandLine, GivesExactOutputErrorAndStatus)
{
    const cli_case &c = GetParam();
    // Calls run and not quarn, because the plug-in directory comes from the case. The three checks
    // that follow are EXPECTs, so a case with the wrong status still shows what was written to
    // both outputs.
    const run_result r = run(QUARN_BIN, c.args,
                             {"QUARN_PLUGIN_PATH=" + c.plugin_path, "QUARN_SERVICES=" + services_file()});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
}

// ValuesIn copies the table, so the vector returned by command_cases need not outlive this line.
// The lambda names each test after its row in place of a running number, which lets a single case
// be picked with a filter and keeps its name when rows are added.
INSTANTIATE_TEST_SUITE_P(Table, CommandLine, ::testing::ValuesIn(command_cases()),
                         [](const auto &info) { return info.param.name; });

TEST(CommandLine, FindsTheBuildTreePluginWithoutEnvironment)
{
    // The empty list at the end is the whole environment: no plug-in path and no services file.
    // The command has to find the plug-in of the build tree by what was built into it. The port is
    // given as a number, so the rule needs no services file.
    const run_result r = run(QUARN_BIN, {"-p", "tcp", "-j", "DNAT", "--to-destination", "10.0.0.1:80",
                                         "-o", "xlate"},
                             {});
    EXPECT_EQ(r.out, "dnat to 10.0.0.1:80\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(CommandLine, BadServicesFileIsReported)
{
    // The rule names no port, yet the run has to fail. A services file that was asked for and
    // cannot be read is an error even when the rule would not look anything up in it.
    const run_result r = run(QUARN_BIN, {"-j", "DNAT", "--to-destination", "10.0.0.1"},
                             {std::string("QUARN_PLUGIN_PATH=") + QUARN_PLUGIN_DIR,
                              "QUARN_SERVICES=/nonexistent/services"});
    EXPECT_EQ(r.out, "");
    // rfind with position 0 can match only at the very start, so this tests for a prefix. The rest
    // of the line, which describes the failure, is left open and shown when the check fails.
    EXPECT_EQ(r.err.rfind("quarn: QUARN_SERVICES: ", 0), 0u) << r.err;
    EXPECT_EQ(r.status, 2);
}

// A plug-in whose descriptor has no name is refused as it loads, whatever
// the command was asked to do.
TEST(CommandLine, ADescriptorWithoutANameIsRefused)
{
    // The message carries the plug-in's full path and counts its descriptors from 1. As it says "2
    // of 2", one refused descriptor rejects the plug-in even though the one before it was read.
    const std::string message =
        error(std::string(QUARN_NAMELESS_PLUGIN_DIR) + "/libqn_nameless.so: target descriptor 2 of 2 has no name");
    const std::vector<std::string> commands[] = {
        {"--targets"},
        {"-j", "DNAT", "--to-destination", "10.0.0.1"},
        {"-j", "NAMED", "--help"},
    };
    // The good plug-in directory comes first in the path and the nameless one after a colon. The
    // good one alone could serve the DNAT rule, so these runs show that a refused plug-in stops
    // the command even when the rule does not need it.
    for (const std::vector<std::string> &args : commands) {
        SCOPED_TRACE(args.front());
        const run_result r =
            run(QUARN_BIN, args,
                {std::string("QUARN_PLUGIN_PATH=") + QUARN_PLUGIN_DIR + ":" + QUARN_NAMELESS_PLUGIN_DIR,
                 "QUARN_SERVICES=" + services_file()});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, message);
        EXPECT_EQ(r.status, 2);
    }
}

// Huge and strange words end in one line on standard error, never a crash.
TEST(CommandLine, HugeWordsGiveOneLineErrors)
{
    // One word may not exceed 128 KiB on Linux.
    const std::string huge(100000, '9');
    // The word comes back whole in the message: 100000 digits, neither cut nor wrapped. A
    // fixed-size message buffer anywhere on the way would show as a difference here.
    run_result r = quarn({"-j", "DNAT", "--to-destination", huge});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, error("Bad IP address \"" + huge + "\""));
    EXPECT_EQ(r.status, 2);

    // The first port, 1, is good, so the error must be about the second and must quote only the
    // text after the dash.
    r = quarn({"-p", "tcp", "-j", "REDIRECT", "--to-ports", "1-" + huge});
    EXPECT_EQ(r.err, error("Port `" + huge + "' not valid"));
    EXPECT_EQ(r.status, 2);

    // Tests the number of words rather than their length. The second --random is already an error,
    // so the other 49998 must add nothing: one line on standard error however many repeats follow.
    std::vector<std::string> many = {"-j", "REDIRECT"};
    many.insert(many.end(), 50000, "--random");
    r = quarn(many);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, error("option \"--random\" given twice"));
    EXPECT_EQ(r.status, 2);
}

// User text quoted in a message: printable UTF-8 as it is, everything else
// escaped so that no two texts print the same and nothing reaches the
// terminal as a control.
TEST(CommandLine, QuotedTextIsPrintableAndUnambiguous)
{
    // Each row pairs raw bytes with the text shown for them. Doubling the backslash is what keeps
    // the result unambiguous: a real escape byte is shown as \x1b, while a user who typed a
    // backslash followed by x1b sees two backslashes. The multi-byte rows hold UTF-8 that is
    // malformed, invisible or reorders text, and also some that is printable and must pass
    // unchanged.
    const struct {
        const char *name;
        // Several of these strings are written as two adjacent literals, such as "a\x1b" "b". A
        // hexadecimal escape takes as many hex digits as follow it, so in one literal the b would
        // become part of the escape.
        std::string text;
        std::string shown;
    } cases[] = {
        {"backslash", "a\\x1bb", "a\\\\x1bb"},
        {"escape byte", "a\x1b" "b", "a\\x1bb"},
        {"C0 and DEL", "\n\t\r\x01\x7f", "\\n\\t\\r\\x01\\x7f"},
        {"8-bit CSI", "a\x9b" "31m", "a\\x9b31m"},
        {"C1 control in UTF-8", "a\xc2\x9b" "31m", "a\\xc2\\x9b31m"},
        {"right-to-left override", "abc\xe2\x80\xae" "fed", "abc\\xe2\\x80\\xaefed"},
        {"line separator", "a\xe2\x80\xa8" "b", "a\\xe2\\x80\\xa8b"},
        {"zero-width space", "a\xe2\x80\x8b" "b", "a\\xe2\\x80\\x8bb"},
        {"byte order mark", "\xef\xbb\xbf" "a", "\\xef\\xbb\\xbfa"},
        {"invalid bytes", "\xff\xfe", "\\xff\\xfe"},
        {"lone continuation", "a\x80", "a\\x80"},
        {"cut sequence", "a\xe2\x82", "a\\xe2\\x82"},
        {"cut sequence before ASCII", "\xc3" "a", "\\xc3a"},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"overlong three bytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"printable UTF-8", "caf\xc3\xa9 \xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
        {"no-break space", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
    };
    // A bad address is the vehicle: none of the texts is an address, so the message quotes each
    // one whole. A NUL byte cannot be tried this way, since a command-line argument ends at it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = quarn({"-j", "DNAT", "--to-destination", c.text});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, error("Bad IP address \"" + c.shown + "\""));
        EXPECT_EQ(r.status, 2);
    }
    // The name of a file is quoted the same way.
    const run_result r = quarn({"-f", "/nonexistent/a\\b\xe2\x80\xae"});
    EXPECT_EQ(r.err, error("/nonexistent/a\\\\b\\xe2\\x80\\xae: No such file or directory"));
}

// ---- the save form read back ----

const std::vector<std::vector<std::string>> round_trip_rules = {
    {"-p", "tcp", "-j", "DNAT", "--to-destination", "10.0.0.1:80-90", "--random", "--persistent"},
    {"-r", "0", "-p", "udp", "-j", "DNAT", "--to-destination", "10.0.0.9-10.0.0.1:53"},
    {"-r", "0", "-j", "DNAT", "--to-destination", "192.168.1.1", "--random"},
    {"-p", "17", "-j", "DNAT", "--to-destination", ":1000-2000"},
    {"-p", "tcp", "-j", "DNAT", "--to-destination", "10.0.0.1:80-90/100", "--persistent"},
    {"-6", "-r", "1", "-p", "tcp", "-j", "DNAT", "--to-destination", "[2001:db8::1-2001:db8::9]:80"},
    {"-6", "-r", "1", "-j", "DNAT", "--to-destination", "2001:db8::1-2001:db8::9", "--persistent"},
    {"-6", "-p", "dccp", "-j", "DNAT", "--to-destination", "[2001:db8::1]:80-90/7", "--random"},
    {"-6", "-p", "icmp", "-j", "DNAT", "--to-destination", "[]:5"},
    {"-6", "-j", "DNAT", "--to-destination", "::ffff:10.0.0.1"},
    {"-p", "tcp", "-j", "REDIRECT", "--to-ports", "8080", "--random"},
    {"-6", "-p", "sctp", "-j", "REDIRECT", "--to-ports", "0-65535"},
    {"-6", "-j", "REDIRECT"},
    {"-p", "99", "-j", "DNAT", "--to-destination", "10.1.2.3", "--random"},
};

TEST(SaveForm, ReadBackGivesTheSameData)
{
    for (const std::vector<std::string> &rule : round_trip_rules) {
        // The rule as one line, used only as the trace that tells which rule failed, since the
        // whole table runs within one test.
        std::string shown;
        for (const std::string &w : rule)
            shown += w + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> as_data = rule;
        as_data.insert(as_data.end(), {"-o", "data"});
        const run_result data = quarn(as_data);
        // A hard stop, as the rest of the comparison makes no sense without the first form. The
        // end result is checked with EXPECT instead, so a single rule that does not survive the
        // trip does not hide the ones after it.
        ASSERT_EQ(data.status, 0) << data.err;

        std::vector<std::string> as_save = rule;
        as_save.insert(as_save.end(), {"-o", "save"});
        const run_result save = quarn(as_save);
        ASSERT_EQ(save.status, 0) << save.err;

        // The save form leaves out what is the default, such as the revision when it is the
        // newest, so reading it back also tests that the defaults lead to the same layout as
        // before.
        std::vector<std::string> again = split(save.out);
        again.insert(again.end(), {"-o", "data"});
        const run_result back = quarn(again);
        EXPECT_EQ(back.out, data.out) << "save form: " << save.out;
        EXPECT_EQ(back.status, 0) << back.err;
    }
}

// The same trip for a whole file, one rule per line. Line n of the saved file has to be rule n of
// the input, so the warnings can be compared as well once the file's name is exchanged.
TEST(SaveForm, RuleSetSavedAndReadBackGivesTheSameData)
{
    std::string text;
    for (const std::vector<std::string> &rule : round_trip_rules) {
        for (const std::string &w : rule)
            text += w + " ";
        text += "\n";
    }
    const std::string rules = write_file("round-trip.rules", text);
    const run_result data = quarn({"-f", rules, "-o", "data"});
    ASSERT_EQ(data.status, 0) << data.err;
    const run_result save = quarn({"-f", rules, "-o", "save"});
    ASSERT_EQ(save.status, 0) << save.err;
    const std::string saved = write_file("round-trip.saved", save.out);
    const run_result back = quarn({"-f", saved, "-o", "data"});
    EXPECT_EQ(back.out, data.out);
    // The same warnings on the same lines.
    std::string warnings = data.err;
    // The search goes on at the place of the replacement. That ends, because the new name does not
    // contain the old one: they differ in their last letters, "rules" and "saved".
    for (size_t at = warnings.find(rules); at != std::string::npos; at = warnings.find(rules, at))
        warnings.replace(at, rules.size(), saved);
    EXPECT_EQ(back.err, warnings);
    EXPECT_EQ(back.status, 0);
    // Guards against two outputs that agree only because both are short or empty: there must be
    // one data line for each rule in the table.
    EXPECT_EQ(std::count(data.out.begin(), data.out.end(), '\n'),
              static_cast<long>(round_trip_rules.size()));
}

// ---- rule sets ----

TEST(RuleSet, GoodFileWithCommentsBlankLinesAndTabs)
{
    // Four lines here give no output: two comments, an empty line and one of blanks. The six rules
    // are spread over the awkward forms: leading tab, trailing blanks, a CR before the newline,
    // tabs between words, and a last line that ends without a newline. Expected outputs therefore
    // have six lines, each with its newline, the last one too.
    const std::string rules = write_file("good.rules",
                                         "# NAT rules\n"
                                         "-p tcp -j DNAT --to-destination 10.0.0.1:80\n"
                                         "\n"
                                         "\t-6 -p tcp -j DNAT --to-destination [2001:db8::1]:80   \n"
                                         "   # an indented comment\n"
                                         "   \t \n"
                                         "-p udp -r 0 -j DNAT --to-destination 10.0.0.1-10.0.0.9 --persistent\r\n"
                                         "-6 -p tcp -j REDIRECT --to-ports 8080 --random\n"
                                         "-p\ttcp\t-j\tREDIRECT\t--to-ports\t1000-2000\n"
                                         "-j DNAT --to-destination 10.0.0.2");
    const std::string xlate = "dnat to 10.0.0.1:80\n"
                              "dnat to [2001:db8::1]:80\n"
                              "dnat to 10.0.0.1-10.0.0.9 persistent\n"
                              "redirect to :8080 random\n"
                              "redirect to :1000-2000\n"
                              "dnat to 10.0.0.2\n";
    // The first two rows expect the same text, which fixes xlate as the format of a rule set when
    // -o is not given. The second puts -o before -f, so the order of the command's own options is
    // covered as well.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-f", rules}, xlate},
        {{"-o", "xlate", "-f", rules}, xlate},
        {{"-f", rules, "-o", "save"},
         "-p tcp -j DNAT --to-destination 10.0.0.1:80\n"
         "-6 -p tcp -j DNAT --to-destination [2001:db8::1]:80\n"
         "-p udp -r 0 -j DNAT --to-destination 10.0.0.1-10.0.0.9 --persistent\n"
         "-6 -p tcp -j REDIRECT --to-ports 8080 --random\n"
         "-p tcp -j REDIRECT --to-ports 1000-2000\n"
         "-j DNAT --to-destination 10.0.0.2\n"},
        {{"-f", rules, "-o", "list"},
         "DNAT to:10.0.0.1:80\n"
         "DNAT to:[2001:db8::1]:80\n"
         "DNAT to:10.0.0.1-10.0.0.9 persistent\n"
         "REDIRECT redir ports 8080 random\n"
         "REDIRECT redir ports 1000-2000\n"
         "DNAT to:10.0.0.2\n"},
        {{"-f", rules, "-o", "data"},
         "DNAT IPv4 revision 2 (44 bytes): 03 00 00 00 0a 00 00 01 " + z12 + " 0a 00 00 01 " + z12 +
             " 00 50 00 50 00 00 00 00\n"
             "DNAT IPv6 revision 2 (44 bytes): 03 00 00 00 " + v6_1 + " " + v6_1 +
             " 00 50 00 50 00 00 00 00\n"
             "DNAT IPv4 revision 0 (20 bytes): 01 00 00 00 09 00 00 00 0a 00 00 01 0a 00 00 09 "
             "00 00 00 00\n"
             "REDIRECT IPv6 revision 0 (40 bytes): 06 00 00 00 " + z12 + " 00 00 00 00 " + z12 +
             " 00 00 00 00 1f 90 1f 90\n"
             "REDIRECT IPv4 revision 0 (20 bytes): 01 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 "
             "03 e8 07 d0\n"
             "DNAT IPv4 revision 2 (44 bytes): 01 00 00 00 0a 00 00 02 " + z12 + " 0a 00 00 02 " + z12 +
             " 00 00 00 00 00 00 00 00\n"},
    };
    // Each format reads the file anew in a process of its own. Standard error must be empty, so
    // this is also a check that ordinary rules raise no warning.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        const run_result r = quarn(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }

    // The same from standard input.
    const run_result r = quarn({"-f", "-"}, rules);
    EXPECT_EQ(r.out, xlate);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(RuleSet, BadLinesAreAllReportedAndNothingIsWritten)
{
    const std::string rules = write_file("bad.rules",
                                         "-p tcp -j DNAT --to-destination 10.0.0.1:80\n"
                                         "# a comment\n"
                                         "-j DNAT --to-destination 10.0.0.1:80\n"
                                         "\n"
                                         "-p tcp -j SNAT --to-source 10.0.0.1\n"
                                         "-p tcp -j REDIRECT --to-ports 80 -o save\n"
                                         "-p tcp\n"
                                         "-6 -j DNAT --to-destination 10.0.0.1\n"
                                         "-r 0 -p tcp -j DNAT --to-destination 10.0.0.1:80-90/100\n"
                                         "-p tcp -j DNAT --to-destination 10.0.0.2:80\n"
                                         "-j DNAT --to-destination\n");
    const std::string err = "quarn: " + rules + ":3: Need TCP, UDP, SCTP or DCCP with port specification\n"
                            "quarn: " + rules + ":5: unknown target \"SNAT\"\n"
                            "quarn: " + rules + ":6: option \"-o\" cannot be used in a rule-set line\n"
                            "quarn: " + rules + ":7: no target given (-j TARGET)\n"
                            "quarn: " + rules + ":8: Bad IP address \"10.0.0.1\"\n"
                            "quarn: " + rules + ":8: note: 10.0.0.1 is an IPv4 address, and -6 "
                            "makes this an IPv6 rule: leave out -6 (or give -4) for IPv4 "
                            "[other-family]\n"
                            "quarn: " + rules + ":9: Shifted portmap ranges not supported with this kernel\n"
                            "quarn: " + rules + ":11: option \"--to-destination\" needs an argument\n";
    for (const char *format : {"xlate", "save", "data", "list"}) {
        SCOPED_TRACE(format);
        const run_result r = quarn({"-f", rules, "-o", format});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.status, 2);
    }
    // Standard input is named so.
    const run_result r = quarn({"-f", "-"}, write_file("one-bad.rules", "\n-p x -j DNAT\n"));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quarn: stdin:2: unknown protocol \"x\" (tcp, udp, icmp, dccp, sctp, all, or a "
                     "number from 0 to 255)\n");
    EXPECT_EQ(r.status, 2);
}

// Lines take the command line's spellings of the rule options: "=" after a
// target option, attached arguments, "--".
TEST(RuleSet, LinesTakeTheCommandLineSpellings)
{
    // The saved text shows the normal form: the protocol before the revision, values as separate
    // words, and no "--". The third rule is written "-r0 -p tcp" and comes out as "-p tcp -r 0".
    const std::string rules = write_file("spellings.rules",
                                         "-p tcp -j DNAT --to-destination=10.0.0.1:80 --random\n"
                                         "-6 -pudp -jREDIRECT -- --to-ports 53\n"
                                         "-r0 -p tcp -j DNAT --to-destination=10.0.0.1-10.0.0.9:1000\n");
    run_result r = quarn({"-f", rules, "--output=save"});
    EXPECT_EQ(r.out, "-p tcp -j DNAT --to-destination 10.0.0.1:80 --random\n"
                     "-6 -p udp -j REDIRECT --to-ports 53\n"
                     "-p tcp -r 0 -j DNAT --to-destination 10.0.0.1-10.0.0.9:1000\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    const std::string bad = write_file("spellings-bad.rules",
                                       "-p tcp -j DNAT --to-destination 10.0.0.1 --output=save\n"
                                       "-j DNAT --to-destination 10.0.0.1 --max-errors 3\n"
                                       "-j DNAT -- --to-destination 10.0.0.1 -6\n"
                                       "-j DNAT --persistent=1 --to-destination 10.0.0.1\n");
    r = quarn({"-f", bad});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quarn: " + bad + ":1: option \"--output\" cannot be used in a rule-set line\n"
                     "quarn: " + bad + ":2: option \"--max-errors\" cannot be used in a rule-set line\n"
                     "quarn: " + bad + ":3: unknown option \"-6\" for target DNAT\n"
                     "quarn: " + bad + ":4: option \"--persistent\" takes no argument\n");
    EXPECT_EQ(r.status, 2);
}

// Many bad lines: the first N are reported (100 unless --max-errors says
// otherwise, 0 for all), then one line with how many there were. Still
// nothing on standard output, still status 2.
TEST(RuleSet, BadLinesBeyondTheLimitAreCountedNotShown)
{
    // The file starts with one good rule, so output held back for it would show if the command
    // wrote anything before it had seen the bad lines. The 250 lines after it fail on the port
    // name x, which the services file does not list.
    std::string text = "-p tcp -j DNAT --to-destination 10.0.0.1:80\n";
    for (int i = 0; i < 250; ++i)
        text += "-p tcp -j DNAT --to-destination 10.0.0." + std::to_string(i) + ":x\n";
    const std::string rules = write_file("many-bad.rules", text);
    auto bad_line = [&](int i) {
        return "quarn: " + rules + ":" + std::to_string(i + 2) + ": Port `x' not valid\n";
    };
    auto first = [&](int n) {
        std::string err;
        for (int i = 0; i < n; ++i)
            err += bad_line(i);
        return err;
    };
    const std::string total = "quarn: " + rules + ": 250 bad lines (the first ";
    // The closing total appears only when lines were left out. A limit of 250, exactly the number
    // of bad lines, gives no total, and neither does 0, which means no limit. 4294967295 is the
    // largest limit accepted, and the next number is tried below and must be refused, not wrapped
    // round to 0.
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

TEST(RuleSet, UntranslatableRuleBecomesACommentOfItsInput)
{
    // The blanks in front and the tab at the end are there on purpose. The comment in the output
    // must hold the input line as it was, so that it can be found again, and not a tidied form of
    // it.
    const std::string shifted = "  -p tcp -j DNAT --to-destination 10.0.0.1:80-90/100\t";
    const std::string rules = write_file("untranslatable.rules",
                                         "-p tcp -j DNAT --to-destination 10.0.0.1:80\n" + shifted +
                                             "\n-6 -p tcp -j REDIRECT --to-ports 53\n");
    run_result r = quarn({"-f", rules});
    // The rules before and after it are still translated, and the comment keeps its place between
    // them. Status 1 tells a caller that the output is usable but not complete, while 2 would mean
    // there is none.
    EXPECT_EQ(r.out, "dnat to 10.0.0.1:80\n# " + shifted + "\nredirect to :53\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);

    // Only a translation can fail so.
    r = quarn({"-f", rules, "-o", "save"});
    EXPECT_EQ(r.out, "-p tcp -j DNAT --to-destination 10.0.0.1:80\n"
                     "-p tcp -j DNAT --to-destination 10.0.0.1:80-90/100\n"
                     "-6 -p tcp -j REDIRECT --to-ports 53\n");
    EXPECT_EQ(r.status, 0);

    // A bad line still wins.
    const std::string mixed = write_file("untranslatable-and-bad.rules",
                                         shifted + "\n-p tcp -j DNAT --to-destination 10.0.0.1:80-\n");
    // The first line alone would give status 1 and a comment. The second has no port after the
    // dash, and that decides the run: status 2, nothing written, and no word about the first line.
    r = quarn({"-f", mixed});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quarn: " + mixed + ":2: Port `' not valid\n");
    EXPECT_EQ(r.status, 2);
}

TEST(RuleSet, OverLongLinesAreBadLinesAndNumberingGoesOn)
{
    // The limit is tried from both sides: at_limit is the rule filled up with blanks to exactly
    // 65536 bytes, over_limit has one more. The newline is not counted. Blanks at the end do not
    // change the rule, so only the length can make the difference.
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
    EXPECT_EQ(r.err, "quarn: " + rules + ":3: line is longer than 65536 bytes\n"
                     "quarn: " + rules + ":4: line is longer than 65536 bytes\n"
                     "quarn: " + rules + ":6: unknown protocol \"foo\" (tcp, udp, icmp, dccp, "
                     "sctp, all, or a number from 0 to 255)\n"
                     "quarn: " + rules + ":7: line is longer than 65536 bytes\n");
    EXPECT_EQ(r.status, 2);

    // A line at the limit is a rule like any other.
    const run_result good = quarn({"-f", write_file("limit.rules", at_limit + "\n" + rule)});
    EXPECT_EQ(good.out, "dnat to 10.0.0.1:80\ndnat to 10.0.0.1:80\n");
    EXPECT_EQ(good.status, 0);
}

// The line ending is a newline or CR and newline; the limit counts the
// text before it. Words are split on every blank the manual names.
TEST(RuleSet, LineEndingsAndBlanks)
{
    const std::string rule = "-p tcp -j DNAT --to-destination 10.0.0.1:80";
    const std::string at_limit = rule + std::string(65536 - rule.size(), ' ');
    // One CR right before the newline, or at the end of the input, belongs to the line ending and
    // does not count. In "\r\r\n" the first CR is text, so a line of 65536 bytes becomes one of
    // 65537 and is refused. The same goes for a CR with more text after it. Between words a CR is
    // only a blank.
    const struct {
        const char *name;
        std::string text;
        std::string err;  // after "quarn: FILE"; empty for a good set
    } cases[] = {
        {"LF at the limit", at_limit + "\n" + rule + "\n", ""},
        {"CRLF at the limit", at_limit + "\r\n" + rule + "\r\n", ""},
        {"CR ending the input at the limit", rule + "\n" + at_limit + "\r", ""},
        {"CRLF over the limit", at_limit + " \r\n" + rule + "\n", ":1: line is longer than 65536 bytes"},
        {"two CRs at the limit", at_limit + "\r\r\n" + rule + "\n", ":1: line is longer than 65536 bytes"},
        {"CR and more text at the limit", at_limit + "\rx\n", ":1: line is longer than 65536 bytes"},
        {"vertical tab, form feed and CR between words",
         "-p\vtcp\f-j\rDNAT --to-destination\t10.0.0.1:80\n" + rule + "\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_file("endings.rules", c.text);
        const run_result r = quarn({"-f", path});
        // The good rows each hold the same rule twice, once plain, so one expected text fits them
        // all and shows that the line after the unusual ending was read correctly too.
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

TEST(RuleSet, NulBytesAndGarbageAreBadLines)
{
    static constexpr char with_nul[] = "-j DNAT --to-destination 10.0.0.1\0:80\n";
    const std::string nul = write_file("nul.rules", std::string(with_nul, sizeof with_nul - 1));
    run_result r = quarn({"-f", nul});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quarn: " + nul + ":1: line holds a NUL byte\n");
    EXPECT_EQ(r.status, 2);

    // Random bytes: every line is reported on a line of its own, and no
    // control byte reaches the terminal.
    std::string garbage;
    // A fixed seed gives the same 1 MiB on each run, so a failure can be repeated. The arithmetic
    // is unsigned and wraps by definition. Bits 16 to 23 are taken because the low bits of such a
    // generator repeat after short periods.
    unsigned seed = 12345;
    for (int i = 0; i < 1 << 20; ++i) {
        seed = seed * 1103515245u + 12345u;
        garbage += static_cast<char>(seed >> 16);
    }
    r = quarn({"-f", write_file("garbage.rules", garbage)});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 2);
    std::istringstream lines(r.err);
    int reported = 0;
    // Output that was split by a stray newline byte would give a line without the "quarn: "
    // prefix. The cast matters where char is signed: a byte such as 0xe9 would be negative and
    // fail the test for 0x20, although bytes from 0x80 up are allowed as parts of printable UTF-8.
    for (std::string line; std::getline(lines, line); ++reported) {
        ASSERT_EQ(line.rfind("quarn: ", 0), 0u) << line;
        for (char c : line)
            ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) << line;
    }
    // Without this check an empty standard error would pass, as the loop above would have nothing
    // to look at.
    EXPECT_GT(reported, 0);

    const run_result dir = quarn({"-f", scratch_dir::path()});
    EXPECT_EQ(dir.out, "");
    EXPECT_EQ(dir.err, "quarn: " + scratch_dir::path() + ": Is a directory\n");
    EXPECT_EQ(dir.status, 2);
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
    // Count and last line together show that the output is complete. The leading newline in the
    // ending checked below makes sure that it is a whole line and not the tail of a damaged one.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), count);
    // The last: 10.0.159.250, port 40999.
    EXPECT_TRUE(r.out.ends_with("\nDNAT IPv4 revision 2 (44 bytes): 03 00 00 00 0a 00 9f fa " + z12 +
                                " 0a 00 9f fa " + z12 + " a0 27 a0 27 00 00 00 00\n"));

    // The bad line is number 40001, after all the good ones, so the command has produced a great
    // deal of output before it can know that none of it may be written.
    r = quarn({"-f", write_file("large-bad.rules", text + "-p tcp -j DNAT --to-destination 10.0.0.1:x\n")});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quarn: " + scratch_dir::path() + "/large-bad.rules:40001: Port `x' not valid\n");
    EXPECT_EQ(r.status, 2);
}

// A closed standard descriptor: output that cannot be written is an error
// however large the output and wherever the rules come from, a closed
// standard input cannot be read, and a closed standard error only loses the
// messages. No file the command opens takes the place of one of them.
TEST(RuleSet, ClosedStandardDescriptors)
{
    // Two sizes are needed, since output can be written in different ways depending on how much
    // there is. 12000 rules make several hundred kilobytes of data, while the small file holds one
    // rule.
    std::string text;
    for (int i = 0; i < 12000; ++i)
        text += "-p tcp -j DNAT --to-destination 10.1." + std::to_string(i / 250) + "." +
                std::to_string(i % 250 + 1) + ":80\n";
    const std::string big = write_file("closed-big.rules", text);
    const std::string small = write_file("closed-small.rules", "-j DNAT --to-destination 10.0.0.1\n");
    const std::string bad = write_file("closed-bad.rules", "-j DNAT --to-destination 10.0.0.x\n");
    // The bits that run expects in closed: 1 for standard input, 2 for standard output, 4 for
    // standard error. They can be combined, as in in | out, which is 3.
    constexpr unsigned in = 1, out = 2, err = 4;
    const std::string no_stdout = error("cannot write standard output: Bad file descriptor");
    // Where standard error is closed the expected message is empty, and only the status tells of
    // the failure. Rows with standard input closed mostly leave input empty, since run does not
    // open it then. The row with rules from standard input gives the big file's path, so the rules
    // arrive on descriptor 0.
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
        // r.out is empty for a closed standard output in any case, as there is no file to read.
        // The message and the status carry the test: the command must notice that its output went
        // nowhere and must not report success.
        const run_result r = run(QUARN_BIN, c.args, test_environment(), c.input, -1, c.closed);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }

    // With stdin or stderr closed, good output is still written whole.
    for (const unsigned closed : {in, err, in | err}) {
        SCOPED_TRACE(closed);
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
    // Goes through the links in /proc/PID/fd for one whose target is path, then takes the offset
    // from the "pos:" entry of the matching fdinfo file. The comparison is of plain text, so path
    // must be written as the kernel shows it: absolute and without symbolic links. A process that
    // is gone has no directory to list, and the result is -1.
    const std::string dir = "/proc/" + std::to_string(pid);
    std::error_code failed;
    for (const auto &entry : fs::directory_iterator(dir + "/fd", failed)) {
        std::error_code ignored;
        if (fs::read_symlink(entry.path(), ignored) != path)
            continue;
        std::ifstream info(dir + "/fdinfo/" + entry.path().filename().string());
        // fdinfo holds a name and a value in turn, so the word after "pos:" is the offset, in
        // decimal.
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
        // i / 62500, i / 250 % 250 and i % 250 + 1 count through the last three numbers of the
        // address, 62500 being 250 times 250, so the 100000 lines are all different rules.
        std::string rule = "-p tcp -j DNAT --to-destination 10." + std::to_string(i / 62500) + "." +
                           std::to_string(i / 250 % 250) + "." + std::to_string(i % 250 + 1) + ":80";
        // Filled with blanks to 63 bytes, and the newline makes 64. A read of 256 KiB then ends
        // after exactly 4096 lines, and the whole text is 6400000 bytes.
        rule.resize(63, ' ');
        text += rule + "\n";
    }
    // A complete and valid rule, so that the longer file is a good rule set as well. The run can
    // then fail only because the size is no longer what it was at the start.
    const std::string more = "-p tcp -j DNAT --to-destination 10.9.9.9:80\n";
    enum class change { truncate, append };
    for (const change how : {change::truncate, change::append}) {
        SCOPED_TRACE(how == change::truncate ? "truncated" : "appended to");
        // Written afresh for each of the two changes, since the first one leaves the file cut
        // short.
        const std::string path = write_file("changing.rules", text);
        const std::string out_path = path + ".out", err_path = path + ".err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // One process: its reader moves the descriptor's offset as it reads.
        const pid_t pid = start_quarn({"-f", path, "-o", "data", "--jobs", "1"}, actions);
        ASSERT_GT(pid, 0);

        // Held once it has read something, before it has read everything.
        long long position = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        // Waits until the child has the file open and has read something, and gives up when the
        // child ends or two minutes have passed. A position of -1 means that it is not open yet,
        // and 0 that nothing has been read.
        while ((position = read_position(pid, path)) <= 0 && std::chrono::steady_clock::now() < deadline
               && ::waitpid(pid, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ::kill(pid, SIGSTOP);
        // Asked again after the stop signal, because the child went on reading between the last
        // look and the signal. This value is the one used to cut the file and to build the
        // expected message.
        position = read_position(pid, path);
        // Both ends are left out. At 0 there would be nothing read to keep, and at the full size
        // the reader might already have finished with the file, so the change would prove nothing.
        const bool held_in_time = position > 0 && position < static_cast<long long>(text.size());
        if (held_in_time) {
            // Cut where the reader stands, the file seems to end there and the bytes read equal
            // position, fewer than at the start. With a line appended the reader goes on into it
            // and ends at 6400000 plus the length of more. These are the two numbers expected
            // below.
            if (how == change::truncate) {
                EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(position)), 0);
            } else {
                std::ofstream(path, std::ios::app) << more;
            }
        }
        ::kill(pid, SIGCONT);
        // The child is continued and collected before the assertion below, so that a missed moment
        // fails the test without leaving a stopped process behind.
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        ASSERT_TRUE(held_in_time) << "the run was not caught while reading (at " << position << ")";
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
    // A pseudo-terminal stands in for the user's: the command writes to the slave side and the
    // test reads the master side. The slave can be opened only after grantpt and unlockpt.
    // O_NOCTTY keeps it from becoming the controlling terminal of the test process.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0) << std::strerror(errno);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const char *slave_name = ::ptsname(master);
    ASSERT_NE(slave_name, nullptr);
    const int slave = ::open(slave_name, O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);

    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += "-p tcp -j REDIRECT --to-ports " + std::to_string(1 + i) + "\n";
    const std::string rules = write_file("progress.rules", text);
    // The slave is handed over as err_fd, so what the command writes to it does not appear in
    // r.err and has to be read from the master below. Standard output still goes to a file and
    // must hold only the rules.
    const run_result r = run(QUARN_BIN, {"-f", rules}, test_environment(), "/dev/null", slave);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 10000);

    std::string shown;
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char chunk[4096];
    ssize_t n;
    // The master was set to non-blocking first. The slave is still open in this process, so a
    // blocking read would never see an end and would wait for ever once the text is used up. As it
    // is, read returns -1 then and the loop stops.
    while ((n = ::read(master, chunk, sizeof chunk)) > 0)
        shown.append(chunk, static_cast<size_t>(n));
    ::close(slave);
    ::close(master);
    ASSERT_FALSE(shown.empty());
    // A carriage return in front lets each progress line overwrite the one before it. The exact
    // percentages depend on timing, so only the fixed beginning and a percent sign are looked for.
    const std::string line = "\rquarn: " + rules + ": ";
    EXPECT_NE(shown.find(line), std::string::npos) << shown;
    EXPECT_NE(shown.find("%"), std::string::npos) << shown;
    // Taken off the terminal at the end.
    EXPECT_EQ(shown.back(), '\r') << shown;
    // A newline would leave old progress lines standing on the terminal. The checks together
    // demand that the text stays on one line and that the cursor is back at its start when the
    // command ends.
    EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
}

// Runs quarn with stderr on a pipe and returns its first line (without the
// newline), or what came before the end; the run is stopped after that.
std::string first_error_line(const std::vector<std::string> &args)
{
    // Index 0 is the reading end and index 1 the writing end. The child gets the writing end as
    // descriptor 2 and closes the reading end. The parent closes its own copy of the writing end
    // right after the start: while that stayed open, the read below would never see the end of the
    // input.
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    const pid_t pid = start_quarn(args, actions);
    ::close(pipe_fds[1]);
    std::string line;
    if (pid > 0) {
        char c;
        // Reads one byte at a time so that it returns at the newline, without waiting for more.
        // The child is then killed in either case. If it has already ended it has not been
        // collected yet, so its pid still belongs to it and the signal has no effect.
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
// would show nothing more.
TEST(RuleSet, FilesPastTwoGibibytesAreRead)
{
    // The file has 11 bytes of text and is then extended to 3 << 30 = 3221225472 bytes, beyond the
    // 2147483647 that a signed 32-bit offset can hold. off_t{3} makes the shift happen in the
    // wider type. The extension is a hole, so it takes almost no room on file systems that support
    // holes, and the test is skipped where it cannot be made.
    const std::string path = write_file("sparse.rules", "not-a-rule\n");
    if (::truncate(path.c_str(), off_t{3} << 30) != 0)
        GTEST_SKIP() << "cannot make a sparse 3 GiB file: " << std::strerror(errno);
    EXPECT_EQ(first_error_line({"-f", path}), "quarn: " + path + ":1: unexpected argument \"not-a-rule\"");
    // Removed at once and not left to TearDown, so that nothing else in this test process works
    // beside a file of that apparent size.
    fs::remove(path);
}

// ---- bash completion ----

const std::string bash_completion_script = "/usr/share/bash-completion/bash_completion";

// The words the completion file offers for words (the last is the one being
// completed, bash's "=" word break already applied), sorted: quarn comes
// from the build tree through PATH, as a user's shell finds it. setup runs
// first (it may load bash-completion or the completion file).
std::vector<std::string> complete(const std::vector<std::string> &words, const std::string &setup,
                                  const std::string &bin_dir = fs::path(QUARN_BIN).parent_path())
{
    // Does by hand what bash does at a press of TAB. After setup it fills the COMP_ variables from
    // the words, takes the function's name out of "complete -p quarn" (the word after -F) and
    // calls it with the command, the current word and the one before it. For {"quarn", "-j", ""}
    // COMP_CWORD is 2, the current word is empty and the previous one is -j. "bash" at the end is
    // $0, so the words start at $1.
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
    // bin_dir comes first, so the quarn that the completion calls is the one under test, even on a
    // machine that has another one installed.
    env.push_back("PATH=" + bin_dir + ":/usr/bin:/bin");
    const run_result r = run("/bin/bash", args, env);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> offered;
    std::istringstream lines(r.out);
    // printf writes a single empty line when COMPREPLY has no entries. Dropping empty lines makes
    // "nothing offered" an empty vector, and the sorting below makes the order of the offers
    // irrelevant.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            offered.push_back(line);
    std::sort(offered.begin(), offered.end());
    return offered;
}

// The first word of each line quarn lists for these arguments: up to a
// line "--" (the target's options), or with after_dashes those after it.
std::vector<std::string> listed_names(const std::vector<std::string> &args,
                                      bool after_dashes = false)
{
    const run_result r = quarn(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    std::istringstream lines(r.out);
    bool past = false;
    for (std::string line; std::getline(lines, line);) {
        // Only the first "--" divides the list and is itself left out. A later one would be taken
        // as a name like the others.
        if (line == "--" && !past) {
            past = true;
            continue;
        }
        // With after_dashes false this keeps lines while past is false, and with true it keeps
        // those after the divider. "--to-destination VALUE" is cut at the blank. A line without
        // one is kept whole, since find then returns npos.
        if (past == after_dashes)
            names.push_back(line.substr(0, line.find(' ')));
    }
    return names;
}

// Keeps the words that begin with prefix and sorts them, to match the form in which complete
// returns its offers. The empty prefix keeps each word.
std::vector<std::string> sorted(std::vector<std::string> words, const std::string &prefix = "")
{
    std::erase_if(words, [&](const std::string &w) { return !w.starts_with(prefix); });
    std::sort(words.begin(), words.end());
    return words;
}

// Everything offered is what the command itself lists: its own options,
// the targets, the formats, and the target's options from its table.
TEST(Completion, OffersWhatTheCommandLists)
{
    // The expected offers are asked from the command and not written down here, so a new option
    // has to appear in the completion without a change to this test. The three lists are of the
    // command's own options, of DNAT's and of REDIRECT's.
    const std::vector<std::string> own = listed_names({"--list-options"});
    const std::vector<std::string> dnat = listed_names({"-j", "DNAT", "--list-options"});
    const std::vector<std::string> redirect = listed_names({"-j", "REDIRECT", "--list-options"});
    // What quarn takes after -j TARGET besides the target's options.
    const std::vector<std::string> with_target =
        listed_names({"-j", "REDIRECT", "--list-options"}, true);
    // These two checks give the rest its footing. If the command listed nothing and the completion
    // therefore offered nothing, the comparisons below would agree on empty lists.
    ASSERT_FALSE(own.empty());
    ASSERT_EQ(dnat, (std::vector<std::string>{"--to-destination", "--random", "--persistent"}));
    auto both = [](std::vector<std::string> a, const std::vector<std::string> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // An empty file that exists, so that completing its path without the last four letters,
    // ".txt", can find it. The name differs from the other scratch files early enough to leave one
    // match.
    const std::string rules = write_file("completion-rules.txt", "");
    const std::vector<std::string> formats = {"all", "data", "json", "list", "save", "xlate"};

    // An "=" stands as a word of its own because bash splits the line there before it calls the
    // completion function. So "--output=x" arrives as "--output", "=" and "x". The offers must be
    // given in sorted order.
    const struct {
        std::vector<std::string> words;
        std::vector<std::string> offered;
    } cases[] = {
        {{"quarn", ""}, sorted(own)},
        {{"quarn", "-"}, sorted(own)},
        {{"quarn", "--ou"}, {"--output"}},
        {{"quarn", "-j", ""}, {"DNAT", "REDIRECT"}},
        {{"quarn", "-6", "-j", "RE"}, {"REDIRECT"}},
        {{"quarn", "-p", "s"}, {"sctp"}},
        {{"quarn", "-o", ""}, formats},
        {{"quarn", "--output", "="}, formats},      // --output=<TAB>
        {{"quarn", "--output", "=", "x"}, {"xlate"}},  // --output=x<TAB>
        {{"quarn", "-r", ""}, {}},
        {{"quarn", "-f", rules.substr(0, rules.size() - 4)}, {rules}},
        {{"quarn", "-p", "tcp", "-j", "DNAT", "--to"}, {"--to-destination"}},
        {{"quarn", "-jREDIRECT", "--"}, sorted(both(with_target, redirect), "--")},
        {{"quarn", "-j", "DNAT", "--to-destination", "10.0.0.1", "--"},
         sorted(both(with_target, dnat), "--")},
        // The argument of a target option is the target's: nothing offered.
        {{"quarn", "-j", "REDIRECT", "--to-ports", ""}, {}},
        {{"quarn", "-j", "DNAT", "--to-destination", "=", ""}, {}},
        // After "--" only the target's options.
        {{"quarn", "-j", "REDIRECT", "--", "--"}, sorted(redirect)},
        {{"quarn", "-j", "DNAT", "--", "--random", "-"}, sorted(dnat)},
        // An unknown target has no options to offer.
        {{"quarn", "-j", "NOSUCH", "--r"}, {}},
    };
    // The completion file must work alone and together with the bash-completion package, whose
    // functions it may then find defined. Each row is run in both settings.
    for (const char *setup : {"", "bash_completion"}) {
        SCOPED_TRACE(*setup ? "with bash-completion" : "alone");
        // A missing package is a failure and not a skip, so that half of the table cannot silently
        // go untested. The rows without the package have been run by then.
        if (*setup && !fs::exists(bash_completion_script)) {
            ADD_FAILURE() << "bash-completion is not installed";
            continue;
        }
        const std::string load = (*setup ? ". " + bash_completion_script + "\n" : std::string()) +
                                 ". " QUARN_COMPLETION_FILE;
        for (const auto &c : cases) {
            std::string line;
            for (const std::string &w : c.words)
                line += (line.empty() ? "" : " ") + w;
            SCOPED_TRACE(line);
            EXPECT_EQ(complete(c.words, load), c.offered);
        }
    }
}

// ---- what a rule will do: warnings, --data, -o json ----

// The words of a rule up to and including "-j TARGET" (its -4/-6, -r and -p).
std::vector<std::string> rule_head(const std::vector<std::string> &rule)
{
    // Copies words up to the first -j and its target. It relies on the rules of the table having
    // the command's own options in front: {"-6", "-r", "1", "-p", "tcp", "-j", "DNAT",
    // "--to-destination", ...} gives the first seven words. Options written after the target would
    // be lost.
    std::vector<std::string> head;
    for (size_t i = 0; i < rule.size(); ++i) {
        head.push_back(rule[i]);
        if (rule[i] == "-j" && i + 1 < rule.size()) {
            head.push_back(rule[i + 1]);
            break;
        }
    }
    return head;
}

// The stored bytes of an "-o data" line: what follows "): ".
std::string data_bytes(const std::string &data_line)
{
    // The marker is three characters long, hence at + 3: "... (20 bytes): 01 00" gives "01 00". A
    // line without the marker gives an empty string, which callers can test for. A newline at the
    // end is taken off, so the result can go straight into an argument.
    const size_t at = data_line.find("): ");
    if (at == std::string::npos)
        return {};
    std::string bytes = data_line.substr(at + 3);
    if (!bytes.empty() && bytes.back() == '\n')
        bytes.pop_back();
    return bytes;
}

// The same as the lambda in command_cases, but for a vector, so that calls can be nested:
// with(with(head, {"--data"}), hex). Working on a copy leaves the table of rules unchanged.
std::vector<std::string> with(std::vector<std::string> words, const std::vector<std::string> &more)
{
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

TEST(Decoding, GivesWhatBuildingGivesForEveryLayout)
{
    for (const std::vector<std::string> &rule : round_trip_rules) {
        // Status 1 is allowed here, since a rule with a shifted port map has no translation but
        // does have data, a listing and a save form. Decoding it must then end with status 1 as
        // well.
        const run_result built = quarn(with(rule, {"-o", "all"}));
        SCOPED_TRACE(built.out);
        ASSERT_NE(built.status, 2) << built.err;
        // With -o all the data line comes first, so the text up to the first newline is the one
        // that holds the bytes.
        const std::string bytes = data_bytes(built.out.substr(0, built.out.find('\n')));
        ASSERT_FALSE(bytes.empty());

        // The bytes as -o data prints them (one word per byte), as one word
        // with blanks, and as one word without.
        std::string packed = bytes;
        packed.erase(std::remove(packed.begin(), packed.end(), ' '), packed.end());
        for (const std::vector<std::string> &hex :
             {split(bytes), std::vector<std::string>{bytes}, std::vector<std::string>{packed}}) {
            // The rule's head, then --data with the bytes in place of the target's options, then
            // -o all. In the first form each byte is a word of its own, so the command also has to
            // see where the bytes end and its own option begins.
            const run_result decoded = quarn(with(with(rule_head(rule), {"--data"}), with(hex, {"-o", "all"})));
            EXPECT_EQ(decoded.out, built.out);
            EXPECT_EQ(decoded.err, built.err);
            EXPECT_EQ(decoded.status, built.status);
        }
    }
}

TEST(Decoding, RuleSetLinesMayUseData)
{
    // Two files are made side by side, one with the rules as written and one with their bytes
    // after --data. Rule n stands on line n of both, so messages with line numbers can be compared
    // too.
    std::string built_rules, decoded_rules;
    for (const std::vector<std::string> &rule : round_trip_rules) {
        const run_result data = quarn(with(rule, {"-o", "data"}));
        ASSERT_EQ(data.status, 0) << data.err;
        for (const std::string &w : rule)
            built_rules += w + " ";
        built_rules += "\n";
        for (const std::string &w : rule_head(rule))
            decoded_rules += w + " ";
        decoded_rules += "--data " + data_bytes(data.out) + "\n";
    }
    const std::string built_file = write_file("built.rules", built_rules);
    const std::string decoded_file = write_file("decoded.rules", decoded_rules);
    for (const char *format : {"data", "list", "save", "xlate", "json"}) {
        SCOPED_TRACE(format);
        const run_result built = quarn({"-f", built_file, "-o", format});
        const run_result decoded = quarn({"-f", decoded_file, "-o", format});
        // An untranslatable rule is shown as a comment of its own input line.
        auto inputs_dropped = [](const std::string &out) {
            // Shortens each line that starts with "# " to a bare "#". The place and number of the
            // untranslatable rules are still compared, but not the input text, which must differ
            // between the two files.
            std::string kept;
            std::istringstream in(out);
            for (std::string line; std::getline(in, line);)
                kept += (line.starts_with("# ") ? std::string("#") : line) + "\n";
            return kept;
        };
        // The file's name is in the messages, and in the JSON objects.
        auto renamed = [&](std::string text) {
            for (size_t at = text.find(built_file); at != std::string::npos;
                 at = text.find(built_file, at))
                text.replace(at, built_file.size(), decoded_file);
            return text;
        };
        // The name is exchanged before the comparison, as the JSON objects carry the path. The
        // search can go on at the replaced spot because the new path does not contain the old one.
        EXPECT_EQ(inputs_dropped(decoded.out), inputs_dropped(renamed(built.out)));
        EXPECT_EQ(decoded.status, built.status);
        EXPECT_EQ(decoded.err, renamed(built.err));
    }
}

TEST(Decoding, RefusesBadHex)
{
    const std::string dnat = "01 00 00 00 01 00 00 00 0a 00 00 01 0a 00 00 01 00 00 00 00";
    // Character positions count from 1 over the words joined by single blanks. In "01" "0x" the x
    // is the fifth: two digits, a blank, the 0 and then the x. In "01 0 00" the lone 0 is the
    // fourth.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-r", "0", "-j", "DNAT", "--data", "01", "00"},
         "quarn: --data: 2 bytes; DNAT IPv4 revision 0 stores 20\n"},
        {{"-j", "DNAT", "--data", dnat},
         "quarn: --data: 20 bytes; DNAT IPv4 revision 2 stores 44\n"},
        {{"-r", "0", "-j", "DNAT", "--data", dnat + " 00"},
         "quarn: --data: more than 20 bytes; DNAT IPv4 revision 0 stores 20\n"},
        {{"-r", "0", "-j", "DNAT", "--data", "01", "0x"},
         "quarn: --data: \"x\" (character 5) is not a hex digit\n"},
        {{"-r", "0", "-j", "DNAT", "--data", "01 0 00"},
         "quarn: --data: byte 2 has one hex digit, not two (character 4)\n"},
        {{"-j", "DNAT", "--data"}, "quarn: option \"--data\" needs an argument\n"},
        {{"-j", "DNAT", "--data", "00", "--to-destination", "10.0.0.1"},
         "quarn: --data takes the stored data instead of target options: give one or the other\n"},
        {{"-j", "DNAT", "--data", "00", "--data", "00"}, "quarn: option \"--data\" given twice\n"},
        {{"-f", "-", "--data", "00"},
         "quarn: -f takes the rules from the file: no -4, -6, -p, -r, -j or --data with it\n"},
    };
    for (const auto &c : cases) {
        const run_result r = quarn(c.args);
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 2) << c.err;
    }
    // In a rule set, a bad line like any other.
    const run_result r = quarn({"-f", "-"}, write_file("bad-hex.rules", "-r 0 -j DNAT --data " + dnat +
                                                                           "\n-j DNAT --data zz\n"));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quarn: stdin:2: --data: \"z\" (character 1) is not a hex digit\n");
    EXPECT_EQ(r.status, 2);
}

// The warning lines of standard error as -o json shows them: "quarn:
// warning: MESSAGE [NAME]" as {"name": NAME, "message": MESSAGE}.
nlohmann::json warning_lines(const std::string &err)
{
    nlohmann::json lines = nlohmann::json::array();
    std::istringstream in(err);
    const std::string prefix = "quarn: warning: ";
    for (std::string line; std::getline(in, line);) {
        EXPECT_TRUE(line.starts_with(prefix) && line.ends_with("]")) << line;
        // The last " [" opens the name, so brackets inside the message do no harm. The length is
        // the line's size less open and 3, for the blank and the two brackets: " [port-zero]" is
        // 12 characters long and leaves the 9 of port-zero.
        const size_t open = line.rfind(" [");
        lines.push_back({{"name", line.substr(open + 2, line.size() - open - 3)},
                         {"message", line.substr(prefix.size(), open - prefix.size())}});
    }
    return lines;
}

std::string without_newline(std::string text)
{
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

TEST(Json, EveryLayoutParsesAndAgreesWithTheOtherForms)
{
    std::string rules;
    std::vector<std::string> lines;
    // Set from the first rule and then held against each later one. Together with the null checks
    // below this means that a field which a layout does not have is present with the value null
    // and not left out.
    std::vector<std::vector<std::string>> keys;  // of the first object and of its record
    for (const std::vector<std::string> &rule : round_trip_rules) {
        for (const std::string &w : rule)
            rules += w + " ";
        rules += "\n";
        const run_result json = quarn(with(rule, {"-o", "json"}));
        SCOPED_TRACE(json.out);
        ASSERT_NE(json.status, 2) << json.err;
        // One object on one line, whatever the rule. The rule-set part below relies on it when it
        // treats each line as an object of its own.
        ASSERT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1);
        lines.push_back(json.out);
        const nlohmann::json got = nlohmann::json::parse(json.out);

        const run_result data = quarn(with(rule, {"-o", "data"}));
        const run_result list = quarn(with(rule, {"-o", "list"}));
        const run_result save = quarn(with(rule, {"-o", "save"}));
        const run_result xlate = quarn(with(rule, {"-o", "xlate"}));
        std::string bytes = data_bytes(data.out);
        std::erase(bytes, ' ');
        EXPECT_EQ(got.at("data"), bytes);
        // Rebuilds the beginning of the data line from four separate fields, for example "DNAT
        // IPv4 revision 2 (44 bytes)", so the target, family, revision and size in the object are
        // all checked against the other form.
        EXPECT_TRUE(data.out.starts_with(got.at("target").get<std::string>() + " " +
                                         got.at("family_name").get<std::string>() + " revision " +
                                         std::to_string(got.at("revision").get<int>()) + " (" +
                                         std::to_string(got.at("size").get<int>()) + " bytes)"));
        EXPECT_EQ(got.at("list"), without_newline(list.out));
        EXPECT_EQ(got.at("save"), without_newline(save.out));
        // Status 1 means that there is no translation, and the object then says null where the
        // text form has a comment line. The JSON run must end with the same status, although its
        // output is complete.
        if (xlate.status == 1)
            EXPECT_TRUE(got.at("xlate").is_null());
        else
            EXPECT_EQ(got.at("xlate"), without_newline(xlate.out));
        EXPECT_EQ(json.status, xlate.status);
        EXPECT_EQ(got.at("warnings"), warning_lines(json.err));
        // The warnings are given twice: inside the object, and on standard error as for the other
        // forms. Using JSON does not silence them.
        EXPECT_EQ(json.err, list.err);

        const nlohmann::json &record = got.at("record");
        // The layout follows from the size alone: 20, 40 or 44 bytes. range_count has a value only
        // in the 20-byte layout and base_port only in the 44-byte one.
        EXPECT_EQ(record.at("layout"), got.at("size") == 20   ? "ipv4_range_set"
                                       : got.at("size") == 40 ? "nat_range_basic"
                                                              : "nat_range");
        EXPECT_EQ(record.at("range_count").is_null(), got.at("size") != 20);
        EXPECT_EQ(record.at("base_port").is_null(), got.at("size") != 44);
        // Every layout has the same keys.
        auto keys_of = [](const nlohmann::json &object) {
            std::vector<std::string> keys;
            for (const auto &[key, value] : object.items())
                keys.push_back(key);
            return keys;
        };
        if (keys.empty())
            keys = {keys_of(got), keys_of(record)};
        EXPECT_EQ(keys_of(got), keys[0]);
        EXPECT_EQ(keys_of(record), keys[1]);
    }

    // A rule set gives JSON Lines: the same objects, one per line, with
    // the file and the line.
    const std::string path = write_file("json.rules", rules);
    const run_result set = quarn({"-f", path, "-o", "json"});
    // The expected text is made from the objects of the single runs, with the file and the line,
    // counted from 1, added. Both sides go through parse and dump, which writes keys in sorted
    // order, so the order in which the command writes its fields does not matter here.
    std::string want;
    for (size_t i = 0; i < lines.size(); ++i) {
        nlohmann::json object = nlohmann::json::parse(lines[i]);
        object["file"] = path;
        object["line"] = i + 1;
        want += object.dump() + "\n";
    }
    std::string got_lines;
    std::istringstream got_in(set.out);
    for (std::string line; std::getline(got_in, line);)
        got_lines += nlohmann::json::parse(line).dump() + "\n";
    EXPECT_EQ(got_lines, want);
    EXPECT_EQ(set.status, 1);  // one rule cannot be translated
    std::istringstream in(set.out);
    for (std::string line; std::getline(in, line);)
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
}

TEST(Warnings, SilencedOrTurnedIntoErrors)
{
    // One rule that raises two warnings, so their order is tested as well: the address before the
    // port. The translation is still given, with status 0.
    const std::vector<std::string> rule = {"-p", "tcp", "-j", "DNAT", "--to-destination",
                                           "127.0.0.1:0", "-o", "xlate"};
    const std::string loopback =
        "destination 127.0.0.1 is a loopback address: the kernel drops packets from other hosts "
        "sent to it, unless the incoming interface has route_localnet set [loopback-destination]";
    const std::string port_zero =
        "port 0: the kernel rewrites packets to port 0, which no service can listen on [port-zero]";

    run_result r = quarn(rule);
    EXPECT_EQ(r.out, "dnat to 127.0.0.1:0\n");
    EXPECT_EQ(r.err, "quarn: warning: " + loopback + "\nquarn: warning: " + port_zero + "\n");
    EXPECT_EQ(r.status, 0);
    for (const char *silent : {"-w", "--no-warnings"}) {
        r = quarn(with(rule, {silent}));
        EXPECT_EQ(r.out, "dnat to 127.0.0.1:0\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    // The same messages without the word "warning", nothing on standard output, and status 2: a
    // warning then counts as an error in every respect. Both are still reported, so the first does
    // not hide the second.
    r = quarn(with(rule, {"--fatal-warnings"}));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quarn: " + loopback + "\nquarn: " + port_zero + "\n");
    EXPECT_EQ(r.status, 2);
    r = quarn(with(rule, {"-w", "--fatal-warnings"}));
    EXPECT_EQ(r.err, "quarn: only one of -w (--no-warnings) and --fatal-warnings may be given\n");
    EXPECT_EQ(r.status, 2);

    // In a rule set: "FILE:LINE: warning:", in file order among the bad
    // lines; as errors, each line with warnings is a bad line.
    const std::string rules = write_file("warned.rules",
                                         "-p tcp -j DNAT --to-destination 127.0.0.1:0\n"
                                         "-p tcp -j DNAT --to-destination 10.0.0.1:80\n"
                                         "-j REDIRECT --random\n");
    r = quarn({"-f", rules});
    EXPECT_EQ(r.out, "dnat to 127.0.0.1:0\ndnat to 10.0.0.1:80\nredirect\n");
    const std::string random =
        "--random without --to-ports has no effect: it is not stored, so the kernel chooses "
        "ports as usual [random-not-stored]";
    EXPECT_EQ(r.err, "quarn: " + rules + ":1: warning: " + loopback + "\n" +
                         "quarn: " + rules + ":1: warning: " + port_zero + "\n" +
                         "quarn: " + rules + ":3: warning: " + random + "\n");
    EXPECT_EQ(r.status, 0);
    r = quarn({"-f", rules, "--no-warnings", "-o", "json"});
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    r = quarn({"-f", rules, "--fatal-warnings"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quarn: " + rules + ":1: " + loopback + "\n" + "quarn: " + rules + ":1: " +
                         port_zero + "\n" + "quarn: " + rules + ":3: " + random + "\n");
    EXPECT_EQ(r.status, 2);
    r = quarn({"-f", "-"}, write_file("w-in-line.rules", "-w -j REDIRECT\n"));
    EXPECT_EQ(r.err, "quarn: stdin:1: option \"-w\" cannot be used in a rule-set line\n");
    EXPECT_EQ(r.status, 2);
}

// ---- the README ----

// One "$ command" of a console block in the README and the lines shown
// after it. A command ending in <<'EOF' takes the lines up to EOF with it.
struct readme_example {
    // The line of the "$ " prompt, counted from 1. It appears only in the trace, to lead from a
    // failed example to its place in the README.
    int line = 0;
    std::string command;
    std::string output;
};

std::vector<readme_example> readme_examples(const std::string &path)
{
    std::vector<readme_example> examples;
    std::istringstream lines(read_file(path));
    // The parser has three states: outside a console block, inside one, and inside a
    // here-document. Only the exact line that opens a console block leads inside, so blocks of
    // other kinds are passed over.
    bool in_console = false;
    std::string heredoc_end;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (!in_console) {
            in_console = line == "```console";
            continue;
        }
        // This comes before the tests for the closing fence and the prompt. Lines of a
        // here-document belong to the command whatever they look like, so one that starts with "$
        // " or a fence must not end it. The closing word itself is kept, since the shell needs it.
        if (!heredoc_end.empty()) {
            examples.back().command += "\n" + line;
            if (line == heredoc_end)
                heredoc_end.clear();
        } else if (line == "```") {
            in_console = false;
        } else if (line.starts_with("$ ")) {
            examples.push_back({number, line.substr(2), ""});
            const size_t here = line.rfind("<<'");
            if (here != std::string::npos && line.ends_with("'"))
                heredoc_end = line.substr(here + 3, line.size() - here - 4);
        } else if (!examples.empty()) {
            examples.back().output += line + "\n";
        }
    }
    return examples;
}

// Every console example of the README, run as a user runs it: in order, by
// bash, from a directory laid out as the top of the source tree after the
// build (bench/ and an empty build/), with the built quarn on the PATH.
TEST(Readme, ConsoleExamplesGiveTheOutputShown)
{
    const std::vector<readme_example> examples = readme_examples(QUARN_SOURCE_DIR "/README.md");
    ASSERT_FALSE(examples.empty());
    const fs::path top = fs::path(scratch_dir::path()) / "readme";
    fs::create_directories(top / "build");
    // A link and not a copy, so the examples see the real files. Removing the scratch directory at
    // the end takes away the link only, as remove_all does not follow it.
    fs::create_directory_symlink(fs::path(QUARN_SOURCE_DIR) / "bench", top / "bench");
    const std::vector<std::string> env = {
        "PATH=" + fs::path(QUARN_BIN).parent_path().string() + ":/usr/bin:/bin",
        "HOME=" + top.string()};
    // Each example runs in a shell of its own, so variables do not last from one to the next, but
    // files in the directory do. The order of the README must therefore be kept.
    for (const readme_example &example : examples) {
        SCOPED_TRACE("README.md:" + std::to_string(example.line) + ": " + example.command);
        const run_result r =
            run("/bin/bash", {"--norc", "--noprofile", "-c", "cd \"$1\" && eval \"$2\" 2>&1", "bash",
                              top.string(), example.command},
                env);
        EXPECT_EQ(r.out, example.output);
        EXPECT_EQ(r.err, "");
    }
}

// ---- rule sets in several processes ----

// Generated rule sets, every line padded to one width so that the parts of
// --jobs N (the file cut into N parts, each ending at the first line end at
// or after k/N of the file) start at lines known in advance, with bad lines
// on the first line, the last line, on both sides of every part boundary and
// scattered through several parts: --jobs N and --jobs 1 give the same
// standard output, standard error and status.
class RuleSetJobs : public ::testing::Test {
protected:
    // Must be larger than the longest line in the two tables below. Padding is done with resize,
    // which would otherwise cut a line short and quietly change what it tests.
    static constexpr size_t width = 72;  // bytes per line, newline included

    // Good lines of every form, untranslatable ones among them, comments and
    // blank lines; bad lines of every kind the line handling reports.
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
            // Warnings, by name, and marked as intended.
            "-p tcp -j DNAT --to-destination 127.0.0.1:0",
            "-j REDIRECT --random",
            "-p tcp -j DNAT --to-destination 10.0.0.1:0 # quarn: allow port-zero",
            "# a comment",
            "",
            " \t ",
        };
        // The generator's sequence is fixed by the C++ standard, and the plain remainder is used
        // in place of a distribution, whose results may differ between libraries. A seed therefore
        // gives the same file everywhere.
        return lines[random() % std::size(lines)];
    }
    std::string bad_line(std::mt19937 &random)
    {
        // The row with the NUL byte needs its length: 33 characters of rule, the NUL and an x make
        // 35. For its sake the table holds strings and not pointers as the one above does.
        static const std::string lines[] = {
            "-p tcp -j DNAT --to-destination 10.0.0.300",
            "-j DNAT",
            "-p tcp -j DNAT --to-destination 10.0.0.1:99999",
            "-j NOPE --to-ports 80",
            "-j DNTA --to-ports 80",                         // a hint
            "-6 -p tcp -j DNAT --to-destination 10.0.0.1",  // a note
            "-p tcp -j REDIRECT --to-ports 80 --random --random",
            "--jobs 2 -j DNAT --to-destination 10.0.0.1",
            std::string("-j DNAT --to-destination 10.0.0.1\0x", 35),
            "stray words",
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
            // A CR has to stay right before the newline to count as part of the line ending, so it
            // is taken off, the line is padded, and it is put back. The line then has 70
            // characters, CR and newline, 72 bytes like the others.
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
    // file of count lines cut into jobs parts.
    static std::vector<size_t> part_starts(size_t count, size_t jobs)
    {
        const size_t size = count * width;
        std::vector<size_t> starts;
        for (size_t k = 1; k < jobs; ++k)
            starts.push_back((size / jobs * k + width - 1) / width);
        return starts;
    }

    void expect_same_as_one_process(const std::string &rules, const std::vector<std::string> &more,
                                    int status)
    {
        // The run with one process is the reference. Its status is also held against the caller's
        // expectation, since otherwise a fault common to all the runs would go unnoticed.
        const std::string path = write_file("jobs.rules", rules);
        std::vector<std::string> args = {"-f", path, "--jobs", "1"};
        args.insert(args.end(), more.begin(), more.end());
        const run_result one = quarn(args);
        EXPECT_EQ(one.status, status) << one.err;
        for (const char *jobs : {"2", "3", "4", "7"}) {
            SCOPED_TRACE(std::string("--jobs ") + jobs);
            // Index 3 is the value of --jobs. The extra options were added behind it, so its place
            // is fixed, and the rest of the command line is the same in each run.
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
    // Two seeds give two mixtures of rules. The lines include comments, blanks, CR endings,
    // warnings and untranslatable rules, so each part has something that could be miscounted or
    // put in the wrong order.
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
    // The last part then ends without a line end, and its final rule must still be read.
    rules.pop_back();
    expect_same_as_one_process(rules, {"-o", "data"}, 0);
}

TEST_F(RuleSetJobs, BadLinesAnywhereGiveTheErrorsOfOneProcess)
{
    constexpr size_t count = 420;
    // The first and the last line; both sides of every part boundary of
    // each --jobs tried (in one file, so that each run meets its own);
    // lines scattered through several parts.
    std::vector<std::vector<size_t>> cases = {{0, count - 1}};
    std::vector<size_t> around;
    for (size_t jobs : {2, 3, 4, 7}) {
        for (size_t start : part_starts(count, jobs)) {
            around.push_back(start - 1);  // the last line of a part
            around.push_back(start);      // the first line of the next
        }
    }
    cases.push_back(around);
    std::mt19937 random(7);
    // A line may be drawn more than once. That does no harm, as rule_set only asks whether a line
    // is in the list.
    std::vector<size_t> scattered;
    for (int i = 0; i < 40; ++i)
        scattered.push_back(random() % count);
    cases.push_back(scattered);
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        const std::string rules = rule_set(count, cases[c], static_cast<unsigned>(c));
        // Each case is run with several limits, since a part cannot know by itself how many
        // messages the parts before it have used up. The shown lines, the totals and their order
        // have to come out as if one process had counted.
        expect_same_as_one_process(rules, {}, 2);
        expect_same_as_one_process(rules, {"-o", "save", "--max-errors", "0", "-w"}, 2);
        // Warnings become errors: more bad lines, notes and warnings mixed.
        expect_same_as_one_process(rules, {"--fatal-warnings", "--max-errors", "5"}, 2);
        // Warnings past their cap, counted by name.
        expect_same_as_one_process(rules, {"--max-warnings", "9", "--error", "random-not-stored"}, 2);
    }
}

TEST_F(RuleSetJobs, MoreBadLinesThanShownGiveTheSameTotal)
{
    constexpr size_t count = 500;
    // Every third line from 0 to 498 is bad, which makes 167. That is more than the usual limit of
    // 100, so the limit is reached in the middle of the file and later parts may add only to the
    // total.
    std::vector<size_t> bad;
    for (size_t i = 0; i < count; i += 3)
        bad.push_back(i);  // 167 bad lines, in every part
    const std::string rules = rule_set(count, bad, 11);
    expect_same_as_one_process(rules, {}, 2);  // the first 100, then the total
    expect_same_as_one_process(rules, {"--max-errors", "7"}, 2);
    // Checks the wording of the total itself. The comparisons above would also pass if both ways
    // of running gave the same wrong number.
    const run_result r = quarn({"-f", write_file("total.rules", rules), "--jobs", "4"});
    EXPECT_NE(r.err.find(": 167 bad lines (the first 100 shown)\n"), std::string::npos) << r.err;
}

TEST_F(RuleSetJobs, StandardInputAndBadCountsUseOneProcess)
{
    const std::string rules = write_file("stdin-jobs.rules", rule_set(50, {3}, 5));
    const run_result file = quarn({"-f", rules, "--jobs", "1"});
    // Standard input cannot be cut into parts by position, yet --jobs 4 is accepted and must
    // change nothing. Apart from the name in the messages, output and errors are those of the file
    // read by one process.
    const run_result in = quarn({"-f", "-", "--jobs", "4"}, rules);
    EXPECT_EQ(in.out, file.out);
    std::string as_stdin = file.err;
    for (size_t at; (at = as_stdin.find(rules)) != std::string::npos;)
        as_stdin.replace(at, rules.size(), "stdin");
    EXPECT_EQ(in.err, as_stdin);
    EXPECT_EQ(in.status, 2);
    // 0 and 1025 are the nearest numbers outside the allowed range. The others are a word and a
    // negative number, and all of them are refused before anything is read or written.
    for (const char *count : {"0", "1025", "x", "-1"}) {
        const run_result r = quarn({"-f", rules, "--jobs", count});
        EXPECT_EQ(r.err, std::string("quarn: bad --jobs \"") + count + "\" (a number from 1 to 1024)\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
    }
}

// ---- install ----

// The tree installed into the scratch directory, once per test process;
// empty when the install failed.
const std::string &installed_prefix()
{
    // The lambda runs once, at the first call, and later tests in the same process share the tree,
    // so they must not change it. The status is checked with EXPECT since the lambda returns a
    // string. Callers have to test for the empty result.
    static const std::string prefix = [] {
        const std::string dir = scratch_dir::path() + "/prefix";
        const run_result r = run(QUARN_CMAKE, {"--install", QUARN_BUILD_DIR, "--prefix", dir},
                                 {"PATH=/usr/bin:/bin"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return r.status == 0 ? dir : std::string();
    }();
    return prefix;
}

TEST(Install, InstalledCommandRunsWithACleanEnvironment)
{
    const std::string prefix = installed_prefix();
    ASSERT_FALSE(prefix.empty());

    const std::string lib = prefix + "/" QUARN_LIBDIR;
    const std::string include = prefix + "/" QUARN_INCLUDEDIR;
    // Covers what each kind of user needs: the command and its manual page, the library under both
    // names, the plug-in, the C and C++ headers, and the files for pkg-config and CMake.
    for (const std::string &file :
         {prefix + "/" QUARN_BINDIR "/quarn", lib + "/libquarn.so.12", lib + "/libquarn.so",
          lib + "/quarn/libqn_DNAT.so", include + "/quarn/quarn.h", include + "/quarn/nat_range.h",
          include + "/quarn/host.h", include + "/quarn/quarn_version.h",
          include + "/quarn/quarn_host.hpp", lib + "/pkgconfig/quarn.pc",
          lib + "/cmake/quarn/quarnConfig.cmake", lib + "/cmake/quarn/quarnConfigVersion.cmake",
          prefix + "/" QUARN_MANDIR "/man1/quarn.1"})
        EXPECT_TRUE(fs::exists(file)) << file;

    // No environment at all: the installed command finds the installed
    // host library and plug-in by itself.
    const std::string installed = prefix + "/" QUARN_BINDIR "/quarn";
    // No environment is given, not even PATH. A plug-in path left over from the build would hide a
    // command that cannot find the installed files.
    run_result r = run(installed, {"-p", "tcp", "-j", "DNAT", "--to-destination", "10.0.0.1:80", "-o", "xlate"},
            {});
    EXPECT_EQ(r.out, "dnat to 10.0.0.1:80\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    r = run(installed, {"--targets"}, {});
    EXPECT_EQ(r.out, targets_text);
    EXPECT_EQ(r.status, 0);
    // ... and says so: the installed plug-in directory, not the build tree's.
    r = run(installed, {"--help"}, {});
    // Cuts the directory out of the sentence in the help text, between the two fixed pieces.
    // canonical resolves links and ".." on both sides, so the path may be written differently as
    // long as it leads to the same directory. It throws for a path that does not exist, which
    // fails the test as well.
    const std::string from = "Plug-ins are loaded from ", to = " (QUARN_PLUGIN_PATH).\n";
    const size_t at = r.out.find(from);
    ASSERT_NE(at, std::string::npos) << r.out;
    const size_t start = at + from.size();
    const std::string shown = r.out.substr(start, r.out.find(to, start) - start);
    EXPECT_EQ(fs::canonical(shown), fs::canonical(lib + "/quarn")) << shown;
}

// Every RUNPATH entry of the installed plug-in is a directory of the
// installed tree, and the host library needs none.
TEST(Install, RunpathsPointIntoTheInstalledTree)
{
    const std::string prefix = installed_prefix();
    ASSERT_FALSE(prefix.empty());
    if (!fs::exists("/usr/bin/readelf"))
        GTEST_SKIP() << "no readelf";
    const std::string lib = prefix + "/" QUARN_LIBDIR;
    // The command and the plug-in have to find the host library, so each must carry a RUNPATH. The
    // library must not have one.
    const struct {
        std::string file;
        bool has_runpath;
    } files[] = {{lib + "/quarn/libqn_DNAT.so", true},
                 {lib + "/libquarn.so.12", false},
                 {prefix + "/" QUARN_BINDIR "/quarn", true}};
    for (const auto &file : files) {
        SCOPED_TRACE(file.file);
        // LC_ALL=C keeps readelf's words in English, since the code below looks for "runpath: " in
        // them.
        const run_result r = run("/usr/bin/readelf", {"-d", file.file}, {"LC_ALL=C"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> paths;
        // readelf puts values of several kinds in square brackets. Only a bracketed word that
        // directly follows "runpath: " is taken. It is then cut at the colons: from position 1,
        // after the bracket, to the next ":" or "]", until the closing bracket has been passed.
        for (const std::string &word : split(r.out))
            if (word.starts_with("[") && r.out.find("runpath: " + word) != std::string::npos)
                for (size_t start = 1; start < word.size();) {
                    size_t end = word.find_first_of(":]", start);
                    paths.push_back(word.substr(start, end - start));
                    start = end + 1;
                }
        EXPECT_EQ(!paths.empty(), file.has_runpath) << r.out;
        const std::string origin = fs::path(file.file).parent_path().string();
        for (std::string path : paths) {
            // The dynamic loader replaces $ORIGIN by the directory of the file itself. The test
            // does the same, 7 being the length of "$ORIGIN". An entry that starts in any other
            // way would tie the installed files to one place and stops the test.
            ASSERT_TRUE(path.starts_with("$ORIGIN")) << path;
            path.replace(0, 7, origin);
            EXPECT_TRUE(fs::is_directory(path)) << path;
            EXPECT_TRUE(fs::exists(path + "/libquarn.so.12")) << path;
        }
    }
}

// pkg-config finds the installed headers and library through quarn.pc, for
// plug-ins (#include <quarn.h>) and host programs (#include <quarn/host.h>)
// alike, and names what the C++ API needs.
TEST(Install, PkgConfigGivesTheFlags)
{
    const std::string prefix = installed_prefix();
    ASSERT_FALSE(prefix.empty());
    if (!fs::exists("/usr/bin/pkg-config"))
        GTEST_SKIP() << "no pkg-config";
    const std::vector<std::string> env = {"PKG_CONFIG_PATH=" + prefix + "/" QUARN_LIBDIR "/pkgconfig"};
    run_result r = run("/usr/bin/pkg-config", {"--cflags", "--libs", "quarn"}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> flags = split(r.out);
    // The number and order of the flags are fixed: two include directories, one library directory
    // and the library. The first include directory serves <quarn.h> and the second <quarn/host.h>,
    // which is why there are two.
    ASSERT_EQ(flags.size(), 4u) << r.out;
    EXPECT_EQ(flags[0].substr(0, 2), "-I");
    EXPECT_TRUE(fs::exists(flags[0].substr(2) + "/quarn.h")) << flags[0];
    EXPECT_TRUE(fs::exists(flags[0].substr(2) + "/nat_range.h")) << flags[0];
    EXPECT_EQ(flags[1].substr(0, 2), "-I");
    EXPECT_TRUE(fs::exists(flags[1].substr(2) + "/quarn/host.h")) << flags[1];
    EXPECT_EQ(flags[2].substr(0, 2), "-L");
    EXPECT_TRUE(fs::exists(flags[2].substr(2) + "/libquarn.so")) << flags[2];
    EXPECT_EQ(flags[3], "-lquarn");
    r = run("/usr/bin/pkg-config", {"--variable=cxxflags", "quarn"}, env);
    EXPECT_EQ(r.out, "-std=c++20\n");
    r = run("/usr/bin/pkg-config", {"--modversion", "quarn"}, env);
    EXPECT_EQ(r.out, QUARN_VERSION "\n");
}

// The installed manual page is the one the build made: the project's
// version, a release date, every template word filled in, and in FILES the
// plug-in and host library under the configured library directory, as
// absolute paths (roff's \% and \- taken out).
TEST(Install, ManualPageComesFromTheBuild)
{
    const std::string prefix = installed_prefix();
    ASSERT_FALSE(prefix.empty());
    const std::string page = read_file(prefix + "/" QUARN_MANDIR "/man1/quarn.1");
    // The raw page is searched, before escapes are taken out. The date only has to have the right
    // form, as its value depends on the build.
    EXPECT_TRUE(std::regex_search(
        page, std::regex("\n\\.TH QUARN 1 \"[0-9]{4}-[0-9]{2}-[0-9]{2}\" \"quarn " QUARN_VERSION "\" ")))
        << page.substr(0, 200);
    // Words to be filled in stand between @ signs in the template, so a single one left in the
    // page means that a value was not set.
    EXPECT_EQ(page.find('@'), std::string::npos);
    std::string plain = page;
    // The order matters. "\%" has to go first as a whole: if the backslashes were taken out first,
    // the percent signs would be left in the paths. After that the lone backslash turns "\-" into
    // "-".
    for (const char *escape : {"\\%", "\\"})
        for (size_t at; (at = plain.find(escape)) != std::string::npos;)
            plain.erase(at, std::strlen(escape));
    const std::string files = plain.substr(plain.find("\n.SH FILES\n"));
    for (const std::string file :
         {"/" QUARN_LIBDIR "/quarn/libqn_DNAT.so\n", "/" QUARN_LIBDIR "/libquarn.so.12 .\n"}) {
        // Finds the known end of the path and then goes back to the blank before it. The word must
        // begin with a slash there, which shows that the configured directory is absolute without
        // fixing what it is.
        const size_t at = files.find(file);
        ASSERT_NE(at, std::string::npos) << file << files;
        const size_t start = files.rfind(' ', at) + 1;
        EXPECT_EQ(files[start], '/') << files.substr(start, at + file.size() - start);
    }
}

// ---- the examples, a project of their own, against the installed tree ----

const std::string c_host_output =
    "library " QUARN_VERSION ", headers " QUARN_VERSION "\n"
    "target DNAT, family 2, revision 0, 20 bytes\n"
    "target REDIRECT, family 2, revision 0, 20 bytes\n"
    "target DNAT, family 10, revision 1, 40 bytes\n"
    "target REDIRECT, family 10, revision 0, 40 bytes\n"
    "target DNAT, family 2, revision 2, 44 bytes\n"
    "target DNAT, family 10, revision 2, 44 bytes\n"
    "data: 07 00 00 00 0a 00 00 01 " + z12 + " 0a 00 00 01 " + z12 + " 00 50 00 5a 00 00 00 00\n"
    "list: DNAT to:10.0.0.1:80-90 random\n"
    "save: --to-destination 10.0.0.1:80-90 --random\n"
    "xlate: dnat to 10.0.0.1:80-90 random\n"
    "refused: status 2: Need TCP, UDP, SCTP or DCCP with port specification\n"
    "refused: status 2: unknown target \"DNTA\"\n";

// The C++ program's counterpart of the text above. It names families in words and works with a
// REDIRECT rule for IPv6: 40 bytes, both addresses zero, and the ports 14 e9 and 14 f0, which are
// 5353 and 5360. Its last line shows a refusal by the plug-in reported through the C++ interface.
const std::string cpp_host_output =
    "library " QUARN_VERSION ", headers " QUARN_VERSION "\n"
    "target DNAT, IPv4, revision 0, 20 bytes\n"
    "target REDIRECT, IPv4, revision 0, 20 bytes\n"
    "target DNAT, IPv6, revision 1, 40 bytes\n"
    "target REDIRECT, IPv6, revision 0, 40 bytes\n"
    "target DNAT, IPv4, revision 2, 44 bytes\n"
    "target DNAT, IPv6, revision 2, 44 bytes\n"
    "data: 06 00 00 00 " + z12 + " 00 00 00 00 " + z12 + " 00 00 00 00 14 e9 14 f0\n"
    "list: REDIRECT redir ports 5353-5360 random\n"
    "save: --to-ports 5353-5360 --random\n"
    "xlate: redirect to :5353-5360 random\n"
    "refused: status 2: Port range `80' funky\n";

// Copies examples/ out of the source tree, configures it against the
// installed prefix alone with this tree's compilers and flags (and extra),
// builds it, and runs both programs with no environment: they find the
// installed library and plug-in by themselves.
void build_and_run_examples(const std::string &name, std::vector<std::string> extra,
                            const std::vector<std::string> &env)
{
    const std::string prefix = installed_prefix();
    ASSERT_FALSE(prefix.empty());
    // The name keeps the two ways of building apart, as the copy and the build directory are made
    // new for each. The sources are copied so that nothing but the installed prefix can be found
    // from where they lie.
    const std::string source = scratch_dir::path() + "/" + name + "-src";
    const std::string build = scratch_dir::path() + "/" + name + "-build";
    fs::copy(QUARN_EXAMPLES_DIR, source, fs::copy_options::recursive);

    // The file given with -C loads the compilers and flags before the project is read. Warnings
    // are errors, so the installed headers must compile without one. The compile commands are
    // exported for the check of the C flags further down.
    std::vector<std::string> configure = {"-S", source, "-B", build, "-G", QUARN_GENERATOR,
                                          "-C", QUARN_CONSUMER_CACHE,
                                          "-DCMAKE_PREFIX_PATH=" + prefix,
                                          "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON",
                                          "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"};
    configure.insert(configure.end(), extra.begin(), extra.end());
    run_result r = run(QUARN_CMAKE, configure, env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Found by its CMake package, quarn says where the installed plug-ins lie.
    if (extra.empty()) {
        const std::string said = "-- quarn " QUARN_VERSION "; plug-ins in " + prefix + "/"
                                 QUARN_LIBDIR "/quarn\n";
        EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
    }
    r = run(QUARN_CMAKE, {"--build", build}, env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    // The C example is strict C11 with every warning an error.
    const std::string commands = read_file(build + "/compile_commands.json");
    // The closing quote in the search text keeps it from matching the object file c_host.c.o,
    // which stands earlier in the same command. From there the search goes back to the entry's
    // "command" key, so the text between is the C file's compile command and not that of the C++
    // program.
    const size_t c_source = commands.find("c_host.c\"");
    ASSERT_NE(c_source, std::string::npos) << commands;
    const size_t entry = commands.rfind("\"command\"", c_source);
    const std::string c_command = commands.substr(entry, c_source - entry);
    // The blanks around each flag demand a whole word: "-Werror" must not be satisfied by
    // "-Werror=something".
    for (const char *flag : {" -std=c11 ", " -Wall ", " -Wextra ", " -Werror "})
        EXPECT_NE(c_command.find(flag), std::string::npos) << flag << " in " << c_command;

    // Both programs are run without an environment, so neither a library path nor a plug-in path
    // helps them. The output is compared to the last character, including the errors they are
    // meant to provoke.
    r = run(build + "/c_host", {}, {});
    EXPECT_EQ(r.out, c_host_output);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    r = run(build + "/cpp_host", {}, {});
    EXPECT_EQ(r.out, cpp_host_output);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Examples, BuildWithTheCMakePackageAndRun)
{
    build_and_run_examples("cmake-package", {}, {"PATH=/usr/bin:/bin"});
}

TEST(Examples, BuildWithPkgConfigAndRun)
{
    if (!fs::exists("/usr/bin/pkg-config"))
        GTEST_SKIP() << "no pkg-config";
    // The option switches the example project to pkg-config, and PKG_CONFIG_PATH points to the
    // installed quarn.pc. This is the only difference from the test above, and both builds have to
    // give the same programs' output.
    build_and_run_examples(
        "pkg-config", {"-DQUARN_EXAMPLES_PKG_CONFIG=ON"},
        {"PATH=/usr/bin:/bin", "PKG_CONFIG_PATH=" + installed_prefix() + "/" QUARN_LIBDIR "/pkgconfig"});
}

// bash-completion finds the installed file by itself when the prefix's
// data directory is among those it searches, and the completion asks the
// installed command.
TEST(Install, CompletionFileIsWhereBashCompletionLooks)
{
    // An absolute directory is not placed under --prefix by the install, so it would lead out of
    // the scratch directory. In that case there is nothing this test could check within the tree.
    if (fs::path(QUARN_COMPLETION_DIR).is_absolute())
        GTEST_SKIP() << "completion directory " << QUARN_COMPLETION_DIR << " is outside the prefix";
    ASSERT_TRUE(fs::exists(bash_completion_script)) << "bash-completion is not installed";
    const std::string prefix = scratch_dir::path() + "/completion-prefix";
    const run_result r = run(QUARN_CMAKE, {"--install", QUARN_BUILD_DIR, "--prefix", prefix},
                             {"PATH=/usr/bin:/bin"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const fs::path file = fs::path(prefix) / QUARN_COMPLETION_DIR / "quarn";
    ASSERT_TRUE(fs::exists(file)) << file;

    // The data directory that holds bash-completion/completions/quarn.
    const std::string data_dir = file.parent_path().parent_path().parent_path();
    // The user directory is set to one that does not exist, so that a completion file of the
    // person running the tests cannot be picked up. Newer versions of bash-completion load a file
    // with _comp_load and older ones with __load_completion, so the one that is defined is used.
    // The exit at the end turns "nothing was loaded" into a status that complete reports.
    const std::string load =
        "export XDG_DATA_DIRS=" + data_dir + " BASH_COMPLETION_USER_DIR=/nonexistent\n"
        ". " + bash_completion_script + "\n"
        "if declare -F _comp_load >/dev/null; then _comp_load quarn; else __load_completion quarn; fi\n"
        "complete -p quarn >/dev/null || exit 1";
    // The second directory makes the installed command the one that is asked for targets and
    // options. The first check covers a target's name and the second an option from its table, so
    // both kinds of question reach it.
    EXPECT_EQ(complete({"quarn", "-j", "D"}, load, prefix + "/" QUARN_BINDIR),
              std::vector<std::string>{"DNAT"});
    EXPECT_EQ(complete({"quarn", "-j", "DNAT", "--p"}, load, prefix + "/" QUARN_BINDIR),
              std::vector<std::string>{"--persistent"});
}

} // namespace
