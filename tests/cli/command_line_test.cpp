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
// --version in the usual form: the version, then the copyright and the
// licence.
const std::string version_shown =
    "quarn " QUARN_VERSION_STRING "\n"
    "Copyright (C) " QUARN_COPYRIGHT_YEAR " The quarn authors.\n"
    "License MIT: <https://spdx.org/licenses/MIT.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";
const std::string redirect_help =
    "REDIRECT target options:\n"
    " --to-ports <port>[-<port>]\n"
    "\t\t\t\tPort (range) to map to.\n"
    " [--random]\n";
// one rule from the command line

struct cli_case {
    std::string name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    std::string plugin_path = QUARN_PLUGIN_DIR;
};


std::vector<cli_case> command_cases()
{
    // DNAT, IPv4, revision 2 (the default), 10.0.0.1, ports 80-90, random.
    const std::string v4_data = "DNAT IPv4 revision 2 (44 bytes): 07 00 00 00 0a 00 00 01 " + z12 +
                                " 0a 00 00 01 " + z12 + " 00 50 00 5a 00 00 00 00";
    const std::vector<std::string> v4_rule = {"-p", "tcp", "-j", "DNAT", "--to-destination",
                                              "10.0.0.1:80-90", "--random"};
    auto with = [](std::vector<std::string> words, std::initializer_list<std::string> more) {
        words.insert(words.end(), more);
        return words;
    };
    const std::string need_ports = error("Need TCP, UDP, SCTP or DCCP with port specification");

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
        {"version", {"--version"}, version_shown, "", 0},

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
         version_shown, "", 0},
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

void PrintTo(const cli_case &c, std::ostream *os)
{
    *os << c.name << ":";
    for (const std::string &a : c.args)
        *os << " " << a;
}

class CommandLine : public ::testing::TestWithParam<cli_case> {};

TEST_P(CommandLine, GivesExactOutputErrorAndStatus)
{
    const cli_case &c = GetParam();
    const run_result r = run(QUARN_BIN, c.args,
                             {"QUARN_PLUGIN_PATH=" + c.plugin_path, "QUARN_SERVICES=" + services_file()});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLine, ::testing::ValuesIn(command_cases()),
                         [](const auto &info) { return info.param.name; });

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
