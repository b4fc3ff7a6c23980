// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// -w and --fatal-warnings on one rule and on a rule set: warnings shown,
// silenced, or errors.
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

TEST(Warnings, SilencedOrTurnedIntoErrors)
{
    // One rule that raises two warnings at once, a loopback address and port 0, so each run below
    // also checks that both are reported and in which order.
    const std::vector<std::string> rule = {"-p", "tcp", "-j", "DNAT", "--to-destination",
                                           "127.0.0.1:0", "-o", "xlate"};
    // Both texts are kept without a prefix because the same words follow "warning: ", the bare
    // "quarn: " of an error, and a file position.
    const std::string loopback =
        "destination 127.0.0.1 is a loopback address: the kernel drops packets from other hosts "
        "sent to it, unless the incoming interface has route_localnet set [loopback-destination]";
    const std::string port_zero =
        "port 0: the kernel rewrites packets to port 0, which no service can listen on [port-zero]";

    run_result r = quarn(rule);
    EXPECT_EQ(r.out, "dnat to 127.0.0.1:0\n");
    EXPECT_EQ(r.err, "quarn: warning: " + loopback + "\nquarn: warning: " + port_zero + "\n");
    EXPECT_EQ(r.status, 0);
    // Silencing changes standard error only: the translation is still printed and the status stays
    // 0.
    for (const char *silent : {"-w", "--no-warnings"}) {
        r = quarn(with(rule, {silent}));
        EXPECT_EQ(r.out, "dnat to 127.0.0.1:0\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    r = quarn(with(rule, {"--fatal-warnings"}));
    // As errors, the findings refuse the rule: nothing is translated, the "warning: " prefix goes,
    // and both are still reported, not just the first.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quarn: " + loopback + "\nquarn: " + port_zero + "\n");
    EXPECT_EQ(r.status, 2);
    r = quarn(with(rule, {"-w", "--fatal-warnings"}));
    EXPECT_EQ(r.err, "quarn: only one of -w (--no-warnings) and --fatal-warnings may be given\n");
    EXPECT_EQ(r.status, 2);

    // In a rule set: "FILE:LINE:COLUMN: warning:", in file order among the bad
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
    EXPECT_EQ(r.err, "quarn: " + rules + ":1:33: warning: " + loopback + "\n" +
                         "quarn: " + rules + ":1:33: warning: " + port_zero + "\n" +
                         "quarn: " + rules + ":3:13: warning: " + random + "\n");
    EXPECT_EQ(r.status, 0);
    r = quarn({"-f", rules, "--no-warnings", "-o", "json"});
    // One line of JSON for each of the three rules.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    r = quarn({"-f", rules, "--fatal-warnings"});
    // The second line has no warning, yet its translation is withheld too: one bad line stops the
    // output of the whole set.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quarn: " + rules + ":1:33: " + loopback + "\n" + "quarn: " + rules + ":1:33: " +
                         port_zero + "\n" + "quarn: " + rules + ":3:13: " + random + "\n");
    EXPECT_EQ(r.status, 2);
    // The rules arrive on standard input, which messages call "stdin". The option is refused
    // inside a line, though it is accepted on the command line.
    r = quarn({"-f", "-"}, write_file("w-in-line.rules", "-w -j REDIRECT\n"));
    EXPECT_EQ(r.err, "quarn: stdin:1:1: option \"-w\" cannot be used in a rule-set line\n");
    EXPECT_EQ(r.status, 2);
}

} // namespace
