// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// quarn --check-plugin: the NAT plug-in passes every check; each broken
// build of FAULTY fails exactly the check named for its fault; the command
// itself meets the faults the host contains with a clear host fault.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "harness.hpp"

namespace {

using namespace quarn_test;

// Each fault has its own folder holding a library of the same file name, so a fault's name alone
// picks the build. The folder can also serve as a plug-in search path, which the last test relies
// on.
std::string faulty_plugin(const std::string &fault)
{
    return std::string(QUARN_FAULTY_PLUGIN_DIR) + "/" + fault + "/libqn_FAULTY.so";
}

// One run of the command, reduced to what the tests compare. The status stays -1 until the run has
// ended, which no expected status here equals.
struct check_report {
    // The names of checks with at least one failing line. As a set it holds a name once, however
    // many registrations fail that check.
    std::set<std::string> failed;
    // Counts report lines, not names: the same check passing for two registrations adds two.
    size_t passed = 0;
    nlohmann::json json;
    int status = -1;
};

// Runs --check-plugin on the file with JSON output, expects silence on standard error and sorts
// the report's lines by result. The exit status is only recorded, since the right value depends on
// the plug-in; each caller compares it.
check_report check(const std::string &file, std::vector<std::string> more = {})
{
    std::vector<std::string> args = {"--check-plugin", file, "-o", "json"};
    // Under valgrind every child is slow: a budget that leaves each room.
    if (under_valgrind())
        args.insert(args.end(), {"--time-budget", "900"});
    // The caller's words go last. Under valgrind a --time-budget is already in the list, so a
    // caller with a budget of its own leaves it out there, as the NAT plug-in's test does.
    args.insert(args.end(), more.begin(), more.end());
    const run_result r = run(QUARN_BIN, args, test_environment());
    check_report report;
    report.status = r.status;
    EXPECT_EQ(r.err, "");
    // With exceptions turned off, output that is not JSON gives a discarded value instead of a
    // throw, so the raw text can be shown in the failure below.
    report.json = nlohmann::json::parse(r.out, nullptr, false);
    if (report.json.is_discarded()) {
        ADD_FAILURE() << r.out;
        return report;
    }
    // A line whose result is neither "fail" nor "pass" is counted in neither field.
    for (const nlohmann::json &line : report.json["checks"]) {
        if (line["result"] == "fail")
            report.failed.insert(line["check"].get<std::string>());
        else if (line["result"] == "pass")
            ++report.passed;
    }
    return report;
}

TEST(CheckPlugin, TheNatPluginPassesEveryCheck)
{
    // Every check's run is counted, so the budget only bounds a run that
    // hangs: one that leaves room on a loaded machine and in sanitized trees.
    const check_report report =
        under_valgrind() ? check(std::string(QUARN_PLUGIN_DIR) + "/libqn_DNAT.so")
                         : check(std::string(QUARN_PLUGIN_DIR) + "/libqn_DNAT.so",
                                 {"--time-budget", "300"});
    EXPECT_EQ(report.failed, std::set<std::string>{}) << report.json.dump(1);
    // The load, and eleven checks for each of the six registrations.
    EXPECT_EQ(report.passed, 1u + 6 * 11) << report.json.dump(1);
    // No --seed was passed, so this pins the seed the command takes by default.
    EXPECT_EQ(report.json["seed"], 1);
    EXPECT_EQ(report.status, 0);
}

// The fault is both the folder of the build and the suffix of the test's name, so it has to be
// unique in the table and made of letters, digits and underscores, as GoogleTest requires.
struct fault_case {
    const char *fault;
    const char *check;  // the one check it fails
};

class CheckPluginFaults : public ::testing::TestWithParam<fault_case> {};

TEST_P(CheckPluginFaults, FailExactlyTheirCheck)
{
    const fault_case &c = GetParam();
    if (under_valgrind() && std::string(c.fault) == "hang")
        GTEST_SKIP() << "a hang is found by a time limit, which valgrind's slowness makes long";
    if (under_valgrind() && std::string(c.fault) == "crash_in_parse")
        GTEST_SKIP() << "the plug-in's deliberate write through a bad pointer is valgrind's error too";
    const check_report report = check(faulty_plugin(c.fault));
    // Comparing whole sets catches both directions: the fault going unnoticed gives an empty set,
    // and a fault that also upsets another check gives a second name.
    EXPECT_EQ(report.failed, std::set<std::string>{c.check}) << report.json.dump(1);
    EXPECT_EQ(report.status, 1);
    // A failure says how to see it again.
    for (const nlohmann::json &line : report.json["checks"]) {
        // Failures of "load" are exempt: only the other checks have to carry a string under
        // "reproduce".
        if (line["result"] == "fail" && line["check"] != "load") {
            EXPECT_TRUE(line["reproduce"].is_string()) << line.dump();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckPluginFaults,
    ::testing::Values(fault_case{"writes_past_data", "parse"},
                      fault_case{"missing_callback", "load"},
                      fault_case{"second_size", "load"},
                      fault_case{"option_id_40", "load"},
                      fault_case{"unknown_kind", "load"},
                      fault_case{"empty_name", "load"},
                      fault_case{"spaced_name", "load"},
                      fault_case{"two_options_one_name", "load"},
                      fault_case{"save_not_parsing", "save-reads-back"},
                      fault_case{"save_other_bytes", "save-reads-back"},
                      fault_case{"multi_line_save", "save"},
                      fault_case{"listing_without_blank", "list"},
                      fault_case{"fatal_status_0", "refusals"},
                      fault_case{"crash_in_parse", "parse"},
                      fault_case{"exit_in_parse", "parse"},
                      fault_case{"translate_prints", "translate"},
                      fault_case{"state_between_parses", "repeat"},
                      fault_case{"hang", "parse"},
                      fault_case{"stdout_closed", "list"}),
    [](const ::testing::TestParamInfo<fault_case> &info) { return std::string(info.param.fault); });

// The text report: one line per check, the seed, a summary; a plug-in that
// is not there fails its load.
TEST(CheckPlugin, TextReportAndSeed)
{
    const run_result r = run(QUARN_BIN, {"--check-plugin", faulty_plugin("none"), "--seed", "7"},
                             test_environment());
    // Searching backwards from position 0 can match only at the very start, so this asks that the
    // report begin with the line.
    EXPECT_EQ(r.out.rfind("checking " + faulty_plugin("none") + " (seed 7; replay with --seed 7)\n", 0), 0u)
        << r.out;
    EXPECT_NE(r.out.find("\npass  FAULTY IPv4 revision 0  save-reads-back: "), std::string::npos) << r.out;
    // Twelve is the load plus eleven checks for this plug-in's single registration. The text stops
    // before the elapsed time, which varies.
    EXPECT_NE(r.out.find("\n12 checks: 12 passed, 0 failed, 0 skipped in "), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);

    const run_result missing = run(QUARN_BIN, {"--check-plugin", "/nonexistent/libqn_X.so"}, test_environment());
    EXPECT_NE(missing.out.find("\nfail  plug-in  load: /nonexistent/libqn_X.so: "), std::string::npos)
        << missing.out;
    // A plug-in that cannot be loaded counts as a failed check, status 1, unlike the bad command
    // lines of the next test, which give 2.
    EXPECT_EQ(missing.status, 1);
}

TEST(CheckPlugin, OptionsThatGoWithItAndThatDoNot)
{
    // The file "x" is only a placeholder: the exact message expected is about the options, so they
    // must be refused before any complaint about the file. A budget of 0 lies just below the
    // accepted range.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--time-budget", "5", "-j", "DNAT"}, "quarn: option \"--time-budget\" applies only to --check-plugin FILE\n"},
        {{"--check-plugin", "x", "-o", "save"}, "quarn: -o save cannot be used with --check-plugin (json)\n"},
        {{"--check-plugin", "x", "--time-budget", "0"}, "quarn: bad --time-budget \"0\" (seconds, from 1 to 3600)\n"},
        {{"--check-plugin", "x", "--targets"}, "quarn: --targets and --check-plugin cannot be used together\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.front());
        const run_result r = run(QUARN_BIN, c.args, test_environment());
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 2);
    }
}

// What the host checks at every run of the command: a clear host fault,
// never status 0 with lost or forged text.
TEST(CheckPlugin, TheCommandMeetsContainedFaultsWithAHostFault)
{
    // The args are added to a basic rule for FAULTY. In err, PLUGIN stands for the library's path,
    // and the leading "quarn: " and final newline are added when comparing.
    const struct {
        const char *fault;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"multi_line_save", {"-o", "save"},
         "target FAULTY (IPv4, revision 0) of PLUGIN: the save callback wrote a newline (0x0a); its text is not shown"},
        {"stdout_closed", {"-o", "list"},
         "the print callback of target FAULTY (IPv4, revision 0) closed standard output; its text is lost"},
        {"exit_in_parse", {},
         "plug-in PLUGIN ended the program inside the parse callback of target FAULTY (IPv4, revision 0)"},
        {"writes_past_data", {},
         "plug-in PLUGIN: a callback of target FAULTY (IPv4, revision 0) wrote at least 64 bytes past the end "
         "of its 8 bytes of data"},
        {"fatal_status_0", {"--value", "x"}, "bad value \"x\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        std::vector<std::string> args = {"-j", "FAULTY", "--value", "1"};
        // A case that brings its own --value replaces the basic one, so the option is not given
        // twice: fatal_status_0 runs "-j FAULTY --value x". The size is tested first because some
        // cases have no args to index.
        if (c.args.size() == 2 && c.args[0] == "--value")
            args = {"-j", "FAULTY"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string plugin = faulty_plugin(c.fault);
        std::string err = c.err;
        // Messages that do not name the library, such as the one for stdout_closed, are left as
        // they are.
        if (const size_t at = err.find("PLUGIN"); at != std::string::npos)
            err.replace(at, 6, plugin);
        // Here the plug-in is found through the search path by its target's name, as for an
        // ordinary rule, rather than given as a file.
        const run_result r = run(QUARN_BIN, args,
                                 {"QUARN_PLUGIN_PATH=" + std::string(QUARN_FAULTY_PLUGIN_DIR) + "/" + c.fault,
                                  "QUARN_SERVICES=" + services_file()});
        EXPECT_EQ(r.err, "quarn: " + err + "\n");
        EXPECT_EQ(r.out, "");
        // Any status but 0 will do; what matters is that lost or refused output is not reported as
        // success.
        EXPECT_NE(r.status, 0);
    }
}

} // namespace
