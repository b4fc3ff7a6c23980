// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The bash completion file offers what the command lists.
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

// bash completion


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
        if (line == "--" && !past) {
            past = true;
            continue;
        }
        if (past == after_dashes)
            names.push_back(line.substr(0, line.find(' ')));
    }
    return names;
}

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
    const std::vector<std::string> own = listed_names({"--list-options"});
    const std::vector<std::string> dnat = listed_names({"-j", "DNAT", "--list-options"});
    const std::vector<std::string> redirect = listed_names({"-j", "REDIRECT", "--list-options"});
    // What quarn takes after -j TARGET besides the target's options.
    const std::vector<std::string> with_target =
        listed_names({"-j", "REDIRECT", "--list-options"}, true);
    ASSERT_FALSE(own.empty());
    ASSERT_EQ(dnat, (std::vector<std::string>{"--to-destination", "--random", "--persistent"}));
    auto both = [](std::vector<std::string> a, const std::vector<std::string> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::string rules = write_file("completion-rules.txt", "");
    const std::vector<std::string> formats = {"all", "data", "json", "list", "save", "xlate"};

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
        {{"quarn", "--diagnostics-format", ""}, {"json", "sarif", "text"}},
        {{"quarn", "--diag", "=", "s"}, {"sarif"}},  // --diag=s<TAB>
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
    for (const char *setup : {"", "bash_completion"}) {
        SCOPED_TRACE(*setup ? "with bash-completion" : "alone");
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

} // namespace
