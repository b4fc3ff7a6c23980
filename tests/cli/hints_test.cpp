// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The hints that point at the fix: a note after the plug-in's unchanged
// message, "; did you mean ...?" after a mistyped target, warning name or
// value, and warning names taken by a unique beginning as option names
// are. The built quarn with the real plug-in, one command line each, and
// the same notes on the lines of a rule set, in one process and with
// --jobs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.hpp"

namespace {

using namespace quarn_test;

struct hint_case {
    std::string name;
    std::vector<std::string> args;
    std::string err;  // the whole of standard error
    int status = 2;
};

void PrintTo(const hint_case &c, std::ostream *os)
{
    *os << c.name << ":";
    for (const std::string &a : c.args)
        *os << " " << a;
}

std::string note(const std::string &text)
{
    return error("note: " + text);
}

const std::string ports_note =
    note("ports need a protocol that has them: give -p tcp (or udp, sctp or dccp)");

std::vector<hint_case> hint_cases()
{
    return {
        // ---- the notes after a plug-in's message, which stays as it is ----
        {"ports_without_protocol", {"-j", "DNAT", "--to-destination", "10.0.0.1:80"},
         error("Need TCP, UDP, SCTP or DCCP with port specification") + ports_note},
        {"ports_with_protocol_all", {"-p", "all", "-j", "REDIRECT", "--to-ports", "8080"},
         error("Need TCP, UDP, SCTP or DCCP with port specification") + ports_note},
        {"value_missing", {"-p", "tcp", "-j", "DNAT", "--to-destination", "--random"},
         error("Bad IP address \"\"") +
             note("--to-destination took \"--random\" as its value: the option's value seems to "
                  "be missing")},
        {"reversed_range", {"-p", "tcp", "-j", "DNAT", "--to-destination", ":90-80"},
         error("Port range `80' funky") + note("port range 90-80 is reversed: write 80-90")},
        {"reversed_range_of_a_shifted_map",
         {"-p", "udp", "-j", "DNAT", "--to-destination=:90-80/5"},
         error("Port range `80/5' funky") + note("port range 90-80 is reversed: write 80-90")},
        {"shift_on_redirect", {"-p", "tcp", "-j", "REDIRECT", "--to-ports", "80-90/100"},
         error("Shifted portmap ranges not supported with this kernel") +
             note("no revision of REDIRECT stores a shifted port map: this is not a limit of the "
                  "running kernel")},
        {"shift_on_revision_0",
         {"-r", "0", "-p", "tcp", "-j", "DNAT", "--to-destination", "10.0.0.1:80-90/ssh"},
         error("Shifted portmap ranges not supported with this kernel") +
             note("revision 0 of DNAT stores no shifted port map, whatever the running kernel; "
                  "revision 2 does (-r 2)")},
        // Not for a text that is no shifted map: the parser's message alone.
        {"no_shift_note_for_a_bad_base", {"-p", "tcp", "-j", "DNAT", "--to-destination", ":80-90/0"},
         error("Port `0' not valid")},
        {"no_shift_note_for_a_lone_port", {"-r", "0", "-p", "tcp", "-j", "DNAT", "--to-destination",
                                           ":80/100"},
         error("Garbage after port value: `/100'")},
        {"option_of_redirect", {"-p", "tcp", "-j", "DNAT", "--to-ports", "8080"},
         error("unknown option \"--to-ports\" for target DNAT") +
             note("\"--to-ports\" is an option of REDIRECT; DNAT's options are --to-destination, "
                  "--random and --persistent")},
        {"option_of_dnat", {"-p", "tcp", "-j", "REDIRECT", "--to-dest", "10.0.0.1"},
         error("unknown option \"--to-dest\" for target REDIRECT") +
             note("\"--to-destination\" is an option of DNAT; REDIRECT's options are --to-ports "
                  "and --random")},
        {"bare_destination", {"-p", "tcp", "-j", "DNAT", "10.0.0.1:80"},
         error("unexpected argument \"10.0.0.1:80\"") +
             note("did you mean \"--to-destination 10.0.0.1:80\"?")},
        {"bare_ports", {"-p", "tcp", "-j", "REDIRECT", "--random", "8080-8090"},
         error("unexpected argument \"8080-8090\"") +
             note("did you mean \"--to-ports 8080-8090\"?")},
        // A word that no option of the target takes gets no guess.
        {"bare_word_no_guess", {"-p", "tcp", "-j", "DNAT", "web01"},
         error("unexpected argument \"web01\"")},
        {"bracketed_ends_of_a_range",
         {"-6", "-p", "tcp", "-j", "DNAT", "--to-destination", "[2001:db8::1]-[2001:db8::9]:80"},
         error("Invalid address format") +
             note("here a range is written [A-B]:P: --to-destination "
                  "[2001:db8::1-2001:db8::9]:80")},
        {"bare_address_in_ipv6_rule", {"-6", "-p", "tcp", "-j", "DNAT", "2001:db8::1"},
         error("unexpected argument \"2001:db8::1\"") +
             note("did you mean \"--to-destination 2001:db8::1\"?")},
        // Only a guess that the plug-in builds: not an IPv4 address in an
        // IPv6 rule.
        {"bare_address_of_the_other_family", {"-6", "-p", "tcp", "-j", "DNAT", "10.0.0.1"},
         error("unexpected argument \"10.0.0.1\"")},

        // ---- targets: the host's form, or which there are ----
        {"close_target", {"-j", "REDIRCT", "--to-ports", "80"},
         error("unknown target \"REDIRCT\"; did you mean \"REDIRECT\"?")},
        {"far_target", {"-p", "tcp", "-j", "MASQUERADE"},
         error("unknown target \"MASQUERADE\"") +
             note("the targets are DNAT and REDIRECT (quarn --targets lists their registrations)")},
        {"far_target_help", {"-j", "ACCEPT", "--help"},
         error("unknown target \"ACCEPT\"") +
             note("the targets are DNAT and REDIRECT (quarn --targets lists their registrations)")},

        // ---- values ----
        {"close_format", {"-o", "jsno", "-j", "DNAT", "--to-destination", "10.0.0.1"},
         error("unknown output format \"jsno\" (all, data, list, save, xlate or json); did you "
               "mean \"json\"?")},
        {"close_protocol", {"-p", "tpc", "-j", "DNAT", "--to-destination", "10.0.0.1"},
         error("unknown protocol \"tpc\" (tcp, udp, icmp, dccp, sctp, all, or a number from 0 to "
               "255); did you mean \"tcp\"?")},

        // ---- warning names: whole, a unique beginning, or refused as options are ----
        {"warning_by_beginning",
         {"--no-warn", "loopback", "--error", "port", "-p", "tcp", "-j", "DNAT",
          "--to-destination", "127.0.0.1:0"},
         error("port 0: the kernel rewrites packets to port 0, which no service can listen on "
               "[port-zero]")},
        {"warning_by_longer_beginning",
         {"--no-warn=loopback-dest", "--no-warn", "persistent", "-j", "DNAT", "--to-destination",
          "127.0.0.1", "--persistent"},
         "", 0},
        {"ambiguous_warning", {"--no-warn", "random", "-j", "DNAT", "--to-destination", "10.0.0.1"},
         error("--no-warn: warning \"random\" is ambiguous: \"random-not-stored\", "
               "\"random-without-ports\"")},
        {"misspelt_warning", {"--error", "reversd-ports", "-j", "DNAT", "--to-destination", "1.1.1.1"},
         error("--error: unknown warning \"reversd-ports\"; did you mean \"reversed-ports\"?")},
        // A note cannot be an error, however it is named.
        {"note_by_beginning_is_no_error", {"--error", "other", "-j", "DNAT", "--to-destination",
                                           "10.0.0.1"},
         error("--error: \"other\" is a note, which follows an error; only a warning can be made "
               "an error")},
    };
}

class Hints : public testing::TestWithParam<hint_case> {};

TEST_P(Hints, FollowTheMessageThatStays)
{
    const hint_case &c = GetParam();
    const run_result r = quarn(c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    if (c.status != 0) {
        EXPECT_EQ(r.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Hints, testing::ValuesIn(hint_cases()),
                         [](const testing::TestParamInfo<hint_case> &info) { return info.param.name; });

// The notes on the lines of a rule set come after their line's message, in
// one process and with --jobs alike; a marker takes a warning by a unique
// beginning, and refuses a shared one as --no-warn does.
TEST(HintsInRuleSets, SameNotesInOneProcessAndWithJobs)
{
    const std::string path = write_file("hints.rules",
                                        "-j DNAT --to-destination 10.0.0.1:80\n"
                                        "-p tcp -j DNAT 10.0.0.1:80\n"
                                        "-p tcp -j DNAT --to-destination :90-80\n"
                                        "-j dnat --to-destination 10.0.0.1\n"
                                        "-j SNAT --to-source 10.0.0.1\n"
                                        "-p tcp -j DNAT --to-destination 10.0.0.1:0 # quarn: allow port\n"
                                        "-p tcp -j DNAT --to-destination 10.0.0.1 # quarn: allow random\n");
    auto at = [&](int line, int column, const std::string &text) {
        return error(path + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + text);
    };
    const std::string expected =
        at(1, 26, "Need TCP, UDP, SCTP or DCCP with port specification") +
        at(1, 26, "note: ports need a protocol that has them: give -p tcp (or udp, sctp or dccp)") +
        at(2, 16, "unexpected argument \"10.0.0.1:80\"") +
        at(2, 16, "note: did you mean \"--to-destination 10.0.0.1:80\"?") +
        at(3, 33, "Port range `80' funky") + at(3, 33, "note: port range 90-80 is reversed: write 80-90") +
        at(4, 4, "unknown target \"dnat\"; did you mean \"DNAT\"?") +
        at(5, 4, "unknown target \"SNAT\"") +
        at(5, 4, "note: the targets are DNAT and REDIRECT (quarn --targets lists their "
              "registrations)") +
        at(7, 57, "\"# quarn: allow\": warning \"random\" is ambiguous: \"random-not-stored\", "
              "\"random-without-ports\"");
    for (const char *jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        const run_result r = quarn({"-f", path, "--jobs", jobs});
        EXPECT_EQ(r.err, expected);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 2);
    }
}

} // namespace
