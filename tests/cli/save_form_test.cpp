// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The save form read back: a saved rule, or a saved rule set, builds the
// same data again.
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

// Sends each rule of round_trip_rules through the program three times: as data, as save text, and
// then the save text's own words as arguments, again as data. The first and last data output must
// match, so a value that the save form drops or changes shows up as a difference.
TEST(SaveForm, ReadBackGivesTheSameData)
{
    for (const std::vector<std::string> &rule : round_trip_rules) {
        std::string shown;
        for (const std::string &w : rule)
            shown += w + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> as_data = rule;
        as_data.insert(as_data.end(), {"-o", "data"});
        const run_result data = quarn(as_data);
        // An ASSERT here leaves the whole test, so the rules after a refused one are not tried.
        ASSERT_EQ(data.status, 0) << data.err;

        std::vector<std::string> as_save = rule;
        as_save.insert(as_save.end(), {"-o", "save"});
        const run_result save = quarn(as_save);
        ASSERT_EQ(save.status, 0) << save.err;

        // Nothing of the first command line is carried over: the save text alone has to name the
        // target and its options.
        std::vector<std::string> again = split(save.out);
        again.insert(again.end(), {"-o", "data"});
        const run_result back = quarn(again);
        EXPECT_EQ(back.out, data.out) << "save form: " << save.out;
        EXPECT_EQ(back.status, 0) << back.err;
    }
}

TEST(SaveForm, RuleSetSavedAndReadBackGivesTheSameData)
{
    std::string text;
    for (const std::vector<std::string> &rule : round_trip_rules) {
        for (const std::string &w : rule)
            text += w + " ";
        text += "\n";
    }
    // One rule to a line, so the line number in a message is the rule's place in the list.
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
    // The search goes on from the replaced text itself, not from after it, so the loop ends only
    // as long as the new path does not contain the old one.
    for (size_t at = warnings.find(rules); at != std::string::npos; at = warnings.find(rules, at))
        warnings.replace(at, rules.size(), saved);
    EXPECT_EQ(back.err, warnings);
    EXPECT_EQ(back.status, 0);
    // Equal outputs could both lack a rule; counting lines shows that no rule was lost in either.
    EXPECT_EQ(std::count(data.out.begin(), data.out.end(), '\n'),
              static_cast<long>(round_trip_rules.size()));
}

} // namespace
