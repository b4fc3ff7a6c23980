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

// The habits of one command line (output, messages and status), of a
// rule-set line, and a directory as the services file, are data:
// tests/cli/cases/option_habits.cases.

// ---- texts: --help ----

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
