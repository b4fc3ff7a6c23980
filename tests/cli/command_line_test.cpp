// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// One rule from the command line: output, messages and exit status of
// every kind of argument, the plug-in search, quoting of user text.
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
#include <quarn/version.h>
#include "command/own_options.hpp"
#include "command/usage.hpp"

namespace {

using namespace quarn_test;
// The harness's quarn(), not the host's namespace that the command's
// headers bring.
using quarn_test::quarn;

const std::string dnat_help =
    "DNAT target options:\n"
    " --to-destination [<ipaddr>[-<ipaddr>]][:port[-port]]\n"
    "\t\t\t\tAddress to map destination to.\n"
    "[--random] [--persistent]\n";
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
// The cases of one rule from the command line (every kind of argument,
// output, messages and status) are data: tests/cli/cases/command_line.cases.

// --help names every exit status and where to report bugs (the build's
// QUARN_BUG_URL), after the plug-in path.
TEST(CommandLine, HelpNamesEveryExitStatusAndWhereToReportBugs)
{
    const run_result r = run(QUARN_BIN, {"--help"}, {"QUARN_PLUGIN_PATH=" QUARN_PLUGIN_DIR});
    EXPECT_EQ(r.status, 0);
    for (const std::string line :
         {"\nExit status: 0 done, 1 a rule cannot be translated, 2 bad input, 3 out of memory.\n",
          "\n\nReport bugs to: <" QUARN_BUG_URL ">\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    EXPECT_TRUE(r.out.ends_with(" (QUARN_PLUGIN_PATH).\n\nReport bugs to: <" QUARN_BUG_URL ">\n"
                                "quarn home page: <" QUARN_HOMEPAGE_URL ">\n"))
        << r.out;
}

TEST(CommandLine, FindsTheBuildTreePluginWithoutEnvironment)
{
    const run_result r = run(QUARN_BIN, {"-p", "tcp", "-j", "DNAT", "--to-destination", "10.0.0.1:80",
                                         "-o", "xlate"},
                             {});
    EXPECT_EQ(r.out, "dnat to 10.0.0.1:80\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(CommandLine, BadServicesFileIsReported)
{
    const run_result r = run(QUARN_BIN, {"-j", "DNAT", "--to-destination", "10.0.0.1"},
                             {std::string("QUARN_PLUGIN_PATH=") + QUARN_PLUGIN_DIR,
                              "QUARN_SERVICES=/nonexistent/services"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("quarn: QUARN_SERVICES: ", 0), 0u) << r.err;
    EXPECT_EQ(r.status, 2);
}

// Huge and strange words end in one line on standard error, never a crash.
TEST(CommandLine, HugeWordsGiveOneLineErrors)
{
    // One word may not exceed 128 KiB on Linux.
    const std::string huge(100000, '9');
    run_result r = quarn({"-j", "DNAT", "--to-destination", huge});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, error("Bad IP address \"" + huge + "\""));
    EXPECT_EQ(r.status, 2);

    r = quarn({"-p", "tcp", "-j", "REDIRECT", "--to-ports", "1-" + huge});
    EXPECT_EQ(r.err, error("Port `" + huge + "' not valid"));
    EXPECT_EQ(r.status, 2);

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
    const struct {
        const char *name;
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

} // namespace
