// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The command line as people write it: bundled short flags (-6w), long
// options by a unique beginning of their names (--outp, -j DNAT --to),
// "did you mean" for a misspelt one, and the usage and completion saying
// what the parser takes. The built quarn, run with the real plug-in and a
// probe plug-in whose option names begin one another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "command/own_options.hpp"
#include "harness.hpp"

namespace {

using namespace quarn_test;

// The test environment with the plug-ins of plugin_path.
std::vector<std::string> environment(const std::string &plugin_path = QUARN_PLUGIN_DIR)
{
    return {"QUARN_PLUGIN_PATH=" + plugin_path, "QUARN_SERVICES=" + services_file()};
}

// ---- one command line: output, error, status ----

struct habit_case {
    std::string name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

void PrintTo(const habit_case &c, std::ostream *os)
{
    *os << c.name << ":";
    for (const std::string &a : c.args)
        *os << " " << a;
}

const std::string probe_path = std::string(QUARN_PLUGIN_DIR) + ":" + QUARN_PROBE_PLUGIN_DIR;

std::vector<habit_case> habit_cases()
{
    const std::string v6_save = "-6 -p tcp -j DNAT --to-destination [2001:db8::1]:80\n";
    const std::string dnat_save = "-j DNAT --to-destination 10.0.0.1\n";
    // PROBE stores the bits of its options: to 1, to-a 2, to-b 4, flag 8.
    const std::string probe = "PROBE IPv4 revision 0 (1 bytes): ";
    return {
        // Bundled short flags, and one option taking an argument last: the
        // rest of the word or the next word.
        {"bundle_of_flags", {"-6w", "-p", "tcp", "-j", "DNAT", "--to-destination",
                             "[2001:db8::1]:80", "-o", "save"}, v6_save, "", 0},
        {"bundle_ending_in_attached_argument",
         {"-6ptcp", "-jDNAT", "--to-destination", "[2001:db8::1]:80", "-wosave"}, v6_save, "", 0},
        {"bundle_ending_in_option_taking_the_next_word",
         {"-6p", "tcp", "-wj", "DNAT", "--to-destination", "[2001:db8::1]:80", "-o", "save"},
         v6_save, "", 0},
        {"bundle_with_revision", {"-wr0", "-j", "DNAT", "--to-destination", "10.0.0.1", "-osave"},
         "-r 0 " + dnat_save, "", 0},
        {"bundle_with_a_flag_twice", {"-66", "-j", "DNAT"}, "", error("option \"-6\" given twice"), 2},
        {"bundle_missing_its_argument", {"-j", "DNAT", "-6p"}, "",
         error("option \"-p\" needs an argument"), 2},
        {"bundle_with_unknown_letter", {"-6wx", "-j", "DNAT"}, "", error("unknown option \"-6wx\""),
         2},
        {"revision_as_next_word", {"-r", "0", "-j", "DNAT", "--to-destination", "10.0.0.1", "-o",
                                   "save"}, "-r 0 " + dnat_save, "", 0},
        {"bad_attached_revision_without_hint", {"-rx", "-j", "DNAT"}, "",
         error("bad revision \"x\" (a number from 0 to 255)"), 2},

        // Long options by a unique beginning; the whole name wins.
        {"own_prefix_with_equals", {"--outp=save", "-j", "DNAT", "--to-destination", "10.0.0.1"},
         dnat_save, "", 0},
        {"own_prefix_and_next_word", {"--ou", "save", "-j", "DNAT", "--to-destination", "10.0.0.1"},
         dnat_save, "", 0},
        {"own_prefix_given_twice", {"--output", "save", "--out", "list"}, "",
         error("option \"--out\" given twice"), 2},
        {"own_prefix_of_a_flag", {"--no-warni", "-j", "REDIRECT", "--random", "-o", "save"},
         "-j REDIRECT\n", "", 0},
        {"own_prefix_of_two", {"--no-w", "-j", "REDIRECT", "--random", "-o", "save"}, "",
         error("option \"--no-w\" is ambiguous: \"--no-warnings\", \"--no-warn\""), 2},
        {"target_prefix", {"-j", "DNAT", "--to", "10.0.0.1", "-o", "save"}, dnat_save, "", 0},
        {"target_prefix_with_equals",
         {"-p", "tcp", "-j", "DNAT", "--to-d=10.0.0.1-10.0.0.9:80", "--rand", "--pers", "-o", "save"},
         "-p tcp -j DNAT --to-destination 10.0.0.1-10.0.0.9:80 --random --persistent\n", "", 0},
        {"target_prefix_given_twice", {"-j", "DNAT", "--to", "10.0.0.1", "--to-d", "10.0.0.2"}, "",
         error("option \"--to-d\" given twice"), 2},
        // The warnings know an option cut short.
        {"target_prefix_warned", {"-j", "REDIRECT", "--ran", "-o", "save"}, "-j REDIRECT\n",
         "quarn: warning: --random without --to-ports has no effect: it is not stored, so the "
         "kernel chooses ports as usual [random-not-stored]\n",
         0},
        {"exact_name_that_begins_others", {"-j", "PROBE", "--to", "x", "-o", "data"},
         probe + "01\n", "", 0},
        {"unique_beginning_among_names_that_begin_one_another",
         {"-j", "PROBE", "--to-a", "x", "--to-b", "-o", "data"}, probe + "06\n", "", 0},
        {"ambiguous_target_prefix", {"-j", "PROBE", "--to-", "x"}, "",
         error("option \"--to-\" for target PROBE is ambiguous: \"--to-a\", \"--to-b\""), 2},
        // Not taken for quarn's --targets, which it begins too.
        {"ambiguous_target_prefix_also_begins_an_own_option", {"-j", "PROBE", "--t", "x"}, "",
         error("option \"--t\" for target PROBE is ambiguous: \"--to\", \"--to-a\", \"--to-b\""),
         2},
        // After -j TARGET the target's options come before a beginning of
        // quarn's own: --f is PROBE's --flag, not --fatal-warnings.
        {"target_option_before_own_prefix", {"-j", "PROBE", "--f", "-o", "data"}, probe + "08\n",
         "", 0},
        {"own_prefix_after_target", {"-j", "DNAT", "--to-destination", "10.0.0.1", "--outp=save"},
         dnat_save, "", 0},
        {"own_whole_name_after_target", {"-j", "PROBE", "--flag", "--output", "data"},
         probe + "08\n", "", 0},

        // Did you mean ...?
        {"misspelt_own_option", {"--versoin"}, "",
         error("unknown option \"--versoin\"; did you mean \"--version\"?"), 2},
        {"misspelt_own_option_after_target", {"-j", "DNAT", "--outptu", "save"}, "",
         error("unknown option \"--outptu\"; did you mean \"--output\"?"), 2},
        {"misspelt_target_option", {"-j", "DNAT", "--to-destinaton", "10.0.0.1"}, "",
         error("unknown option \"--to-destinaton\" for target DNAT; did you mean "
               "\"--to-destination\"?"),
         2},
        {"misspelt_target_option_before_target", {"--to-destinaton", "10.0.0.1", "-j", "DNAT"}, "",
         error("unknown option \"--to-destinaton\"; did you mean \"--to-destination\"? (target "
               "options follow -j TARGET)"),
         2},
        {"target_option_by_prefix_before_target", {"--rand", "-j", "DNAT"}, "",
         error("unknown option \"--rand\" (target options follow -j TARGET)"), 2},
        {"unknown_word_gets_no_target_hint", {"--foo", "-j", "DNAT"}, "",
         error("unknown option \"--foo\""), 2},
        {"long_name_with_one_dash", {"-j", "DNAT", "--to-destination", "10.0.0.1", "-random"}, "",
         error("unknown option \"-random\"; did you mean \"--random\"?"), 2},
        {"long_name_with_one_dash_before_target", {"-random", "-j", "DNAT"}, "",
         error("unknown option \"-random\"; did you mean \"--random\"? (target options follow -j "
               "TARGET)"),
         2},
        {"own_long_name_with_one_dash", {"-jobs", "2"}, "",
         error("unknown option \"-jobs\"; did you mean \"--jobs\"?"), 2},
        {"own_long_name_with_one_dash_misspelt", {"-hepl"}, "",
         error("unknown option \"-hepl\"; did you mean \"--help\"?"), 2},
        {"one_dash_word_after_double_dash", {"-j", "REDIRECT", "--", "-random"}, "",
         error("unknown option \"-random\" for target REDIRECT; did you mean \"--random\"?"), 2},

        // --data needs its hex before the next option.
        {"data_followed_by_an_option", {"-j", "DNAT", "--data", "-o", "save"}, "",
         error("option \"--data\" is missing its HEX: \"-o\" is an option"), 2},
    };
}

class OptionHabits : public ::testing::TestWithParam<habit_case> {};

TEST_P(OptionHabits, GiveExactOutputErrorAndStatus)
{
    const habit_case &c = GetParam();
    const run_result r = run(QUARN_BIN, c.args, environment(probe_path));
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Table, OptionHabits, ::testing::ValuesIn(habit_cases()),
                         [](const auto &info) { return info.param.name; });

// A rule-set line reads bundles and beginnings as the command line does,
// and refuses there what it always refuses.
TEST(OptionHabitsRuleSet, LinesTakeBundlesAndBeginnings)
{
    const std::string rules = write_file("habits.rules",
                                         "-6ptcp -j DNAT --to [2001:db8::1]:80 --rand\n"
                                         "-j REDIRECT --to-p 53 -pudp\n");
    run_result r = run(QUARN_BIN, {"-f", rules, "--outp", "save"}, environment());
    EXPECT_EQ(r.out, "-6 -p tcp -j DNAT --to-destination [2001:db8::1]:80 --random\n"
                     "-p udp -j REDIRECT --to-ports 53\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    r = run(QUARN_BIN, {"-f", write_file("bundle.rules", "-6w -j DNAT --to ::1\n")}, environment());
    EXPECT_EQ(r.err, error(scratch_dir::path() + "/bundle.rules:1: option \"-w\" cannot be used in a "
                           "rule-set line"));
    EXPECT_EQ(r.status, 2);
}

// ---- texts: services file, --targets, --help ----

TEST(OptionHabitsTexts, ADirectoryAsServicesFileSaysWhy)
{
    const run_result r = run(QUARN_BIN, {"-j", "DNAT", "--to-destination", "10.0.0.1"},
                             {std::string("QUARN_PLUGIN_PATH=") + QUARN_PLUGIN_DIR, "QUARN_SERVICES=/"});
    EXPECT_EQ(r.err, error("QUARN_SERVICES: cannot read /: Is a directory"));
    EXPECT_EQ(r.status, 2);
}

// The -f line shows every option that goes with -f, from the table; the
// plug-in directory found beside the library is shown without "..".
TEST(OptionHabitsTexts, UsageShowsWhatTheParserTakes)
{
    const run_result r = run(QUARN_BIN, {"--help"}, {});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t start = r.out.find("quarn -f FILE");
    ASSERT_NE(start, std::string::npos) << r.out;
    // The -f usage, up to the next usage line.
    const std::string rule_set = r.out.substr(start, r.out.find("quarn", start + 1) - start);
    size_t shown = 0;
    for (const quarn_cli::own_option &option : quarn_cli::own_options()) {
        if (option.use != quarn_cli::option_use::output &&
            option.use != quarn_cli::option_use::rule_set)
            continue;
        const std::string label = quarn_cli::option_label(option);
        EXPECT_NE(rule_set.find("[" + label), std::string::npos) << label << " in " << rule_set;
        ++shown;
    }
    EXPECT_GE(shown, 5u);  // -o, -w, --fatal-warnings, --max-errors, --jobs at least
    for (const char *label : {"[--jobs N]", "[-w]", "[--max-errors N]"})
        EXPECT_NE(rule_set.find(label), std::string::npos) << label;

    const std::string from = "Plug-ins are loaded from ";
    const size_t at = r.out.find(from);
    ASSERT_NE(at, std::string::npos);
    const std::string directory =
        r.out.substr(at + from.size(), r.out.find(" (QUARN_PLUGIN_PATH)", at) - at - from.size());
    EXPECT_EQ(directory.find("/.."), std::string::npos) << directory;
    EXPECT_EQ(directory, fs::canonical(QUARN_PLUGIN_DIR).string());
}

// ---- completion after -j TARGET ----

// The words the completion file offers for words (the last is the one
// being completed), sorted; quarn comes from the build tree through PATH.
std::vector<std::string> complete(const std::vector<std::string> &words)
{
    return quarn_test::complete(words, ". " QUARN_COMPLETION_FILE);
}

// Each word that the completion offers after -j TARGET is taken there: it
// is the target's, or quarn takes it with the target (a rule built with it
// is not refused for the option itself).
TEST(OptionHabitsCompletion, AfterTheTargetOffersWhatIsTakenThere)
{
    std::vector<std::string> dnat = {"--persistent", "--random", "--to-destination"};
    std::vector<std::string> own;
    for (const quarn_cli::own_option &option : quarn_cli::own_options()) {
        if (!quarn_cli::follows_target(option))
            continue;
        if (option.short_name != 0)
            own.push_back(std::string{'-', option.short_name});
        if (!option.long_name.empty())
            own.push_back("--" + std::string(option.long_name));
    }
    std::vector<std::string> all = own;
    all.insert(all.end(), dnat.begin(), dnat.end());
    std::sort(all.begin(), all.end());
    std::vector<std::string> long_ones;
    std::copy_if(all.begin(), all.end(), std::back_inserter(long_ones),
                 [](const std::string &w) { return w.starts_with("--"); });

    const std::vector<std::string> formats = {"all", "data", "json", "list", "save", "xlate"};
    const struct {
        std::vector<std::string> words;
        std::vector<std::string> offered;
    } cases[] = {
        {{"quarn", "-j", "DNAT", ""}, all},
        {{"quarn", "-p", "tcp", "-j", "DNAT", "--to-destination", "10.0.0.1", "--"}, long_ones},
        {{"quarn", "-j", "DNAT", "--m"}, {}},         // --max-errors needs -f
        {{"quarn", "-j", "DNAT", "--t"}, {"--to-destination"}},  // not --targets
        {{"quarn", "-j", "DNAT", "--j"}, {}},         // nor --jobs
        {{"quarn", "-6j", "DNAT", "--r"}, {"--random"}},      // a bundle ending in -j
        {{"quarn", "-6jDNAT", "--p"}, {"--persistent"}},
        {{"quarn", "-j", "DNAT", "--", "--"}, dnat},  // after "--" only the target's
        // Arguments, of options cut short or bundled as quarn reads them.
        {{"quarn", "--outp", ""}, formats},
        {{"quarn", "-j", "DNAT", "-6o", "x"}, {"xlate"}},
        {{"quarn", "-j", "DNAT", "--to", ""}, {}},    // the target's to read
        {{"quarn", "-j", "DNAT", "--to", "=", ""}, {}},
    };
    for (const auto &c : cases) {
        std::string line;
        for (const std::string &w : c.words)
            line += (line.empty() ? "" : " ") + w;
        SCOPED_TRACE(line);
        EXPECT_EQ(complete(c.words), c.offered);
    }

    // And quarn takes each of quarn's own words offered there.
    for (const std::string &word : own) {
        SCOPED_TRACE(word);
        const quarn_cli::own_option *option =
            word.size() == 2 ? quarn_cli::find_short_option(word[1])
                             : quarn_cli::find_long_option(word.substr(2));
        ASSERT_NE(option, nullptr);
        std::vector<std::string> args = {"-j", "REDIRECT", word};
        if (!option->argument.empty())
            args.push_back(option->values != nullptr ? "data" : "0");
        const run_result r = run(QUARN_BIN, args, environment());
        EXPECT_EQ(r.err.find("cannot be used"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("applies only"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("-f takes"), std::string::npos) << r.err;
    }
}

} // namespace
