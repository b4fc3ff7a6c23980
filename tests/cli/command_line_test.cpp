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

// Compared byte for byte with what the command prints, so the tabs, the leading spaces and the
// final newline all count. The rows expect this text for DNAT revision 0 on IPv4 and revision 1 on
// IPv6, neither of which takes a third port after a slash.
const std::string dnat_help =
    "DNAT target options:\n"
    " --to-destination [<ipaddr>[-<ipaddr>]][:port[-port]]\n"
    "\t\t\t\tAddress to map destination to.\n"
    "[--random] [--persistent]\n";
// Differs from dnat_help only in the optional "/port" after a port range, as in 80-90/100. The
// rows expect it for revision 2 of both families, which is also what they get when no -r is given.
const std::string dnat_help_v2 =
    "DNAT target options:\n"
    " --to-destination [<ipaddr>[-<ipaddr>]][:port[-port[/port]]]\n"
    "\t\t\t\tAddress to map destination to.\n"
    "[--random] [--persistent]\n";
// Here the [--random] line starts with a space, while the matching line of the DNAT texts does
// not. The comparison is exact, so the space has to stay.
const std::string redirect_help =
    "REDIRECT target options:\n"
    " --to-ports <port>[-<port>]\n"
    "\t\t\t\tPort (range) to map to.\n"
    " [--random]\n";
// The cases of one rule from the command line (every kind of argument,
// output, messages and status, a bad services file, user text quoted in a
// message) are data: tests/cli/cases/command_line.cases.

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

// The table always sets QUARN_PLUGIN_PATH, so it cannot notice when the built-in search stops
// working. This case covers the command as someone would start it straight from the build tree.
TEST(CommandLine, FindsTheBuildTreePluginWithoutEnvironment)
{
    // Protocol and port are a well-known name and a plain number, and no QUARN_SERVICES is passed,
    // so the only thing that has to be found is the plug-in.
    const run_result r = run(QUARN_BIN, {"-p", "tcp", "-j", "DNAT", "--to-destination", "10.0.0.1:80",
                                         "-o", "xlate"},
                             {});
    // A single port is stored as a range with equal ends, as the data rows show with 03 e8 03 e8
    // for port 1000, but it is printed once and not as 80-80.
    EXPECT_EQ(r.out, "dnat to 10.0.0.1:80\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Huge and strange words end in one line on standard error, never a crash.
TEST(CommandLine, HugeWordsGiveOneLineErrors)
{
    // One word may not exceed 128 KiB on Linux.
    const std::string huge(100000, '9');
    // A word of digits without dots gets as far as the address parser and is refused there. The
    // message must repeat all 100000 characters, so a fixed-size buffer that cut it short would
    // show up here.
    run_result r = quarn({"-j", "DNAT", "--to-destination", huge});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, error("Bad IP address \"" + huge + "\""));
    EXPECT_EQ(r.status, 2);

    // The lower port 1 is valid, so parsing goes on to the upper one, and the message names only
    // that part without the "1-". A number far too large for any integer type must be refused, not
    // wrapped round into a valid port.
    r = quarn({"-p", "tcp", "-j", "REDIRECT", "--to-ports", "1-" + huge});
    EXPECT_EQ(r.err, error("Port `" + huge + "' not valid"));
    EXPECT_EQ(r.status, 2);

    // Tests many words instead of one long one. Each "--random" takes 9 bytes with its terminator
    // and an 8-byte pointer on a 64-bit system, about 850 KB in all, which fits the 2 MiB that
    // Linux allows with the usual 8 MiB stack limit. Raising the count much further would make the
    // start of the process fail instead.
    std::vector<std::string> many = {"-j", "REDIRECT"};
    many.insert(many.end(), 50000, "--random");
    r = quarn(many);
    EXPECT_EQ(r.out, "");
    // The second --random ends the parsing, so there is one line and not one for each of the 49999
    // repeats.
    EXPECT_EQ(r.err, error("option \"--random\" given twice"));
    EXPECT_EQ(r.status, 2);
}

} // namespace
