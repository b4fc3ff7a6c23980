// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// --data: stored data read back, on the command line and in rule sets,
// gives what building gives; bad hex is refused in the cases of
// tests/cli/cases/decoding.cases.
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

// what a rule will do: warnings, --data, -o json

// The words of a rule up to and including "-j TARGET" (its -4/-6, -r and -p).
std::vector<std::string> rule_head(const std::vector<std::string> &rule)
{
    // A rule with no -j, or with -j as its last word, comes back whole, since only a -j followed
    // by a target ends the loop early. For example, {"-r", "0", "-j", "DNAT", "--random"} gives
    // {"-r", "0", "-j", "DNAT"}.
    std::vector<std::string> head;
    for (size_t i = 0; i < rule.size(); ++i) {
        head.push_back(rule[i]);
        if (rule[i] == "-j" && i + 1 < rule.size()) {
            head.push_back(rule[i + 1]);
            break;
        }
    }
    return head;
}

// Each rule is run twice: once with its target options, and once with only its head and the bytes
// the first run printed. The options never reach the second run, so equal output shows that the
// bytes alone carry them.
TEST(Decoding, GivesWhatBuildingGivesForEveryLayout)
{
    for (const std::vector<std::string> &rule : round_trip_rules) {
        const run_result built = quarn(with(rule, {"-o", "all"}));
        SCOPED_TRACE(built.out);
        // Only status 2, the one RefusesBadHex expects for refused input, ends the test here.
        // Another nonzero status may stand, as the decoded run then has to repeat it.
        ASSERT_NE(built.status, 2) << built.err;
        // Only the first line of the output goes to data_bytes. Without a newline, find gives npos
        // and substr takes the whole text.
        const std::string bytes = data_bytes(built.out.substr(0, built.out.find('\n')));
        ASSERT_FALSE(bytes.empty());

        // The bytes as -o data prints them (one word per byte), as one word
        // with blanks, and as one word without.
        std::string packed = bytes;
        // remove shifts the kept characters to the front and erase cuts off the rest: "01 00 0a"
        // becomes "01000a".
        packed.erase(std::remove(packed.begin(), packed.end(), ' '), packed.end());
        // For 20 bytes the first spelling adds 20 arguments after --data, the other two a single
        // one each.
        for (const std::vector<std::string> &hex :
             {split(bytes), std::vector<std::string>{bytes}, std::vector<std::string>{packed}}) {
            const run_result decoded = quarn(with(with(rule_head(rule), {"--data"}), with(hex, {"-o", "all"})));
            EXPECT_EQ(decoded.out, built.out);
            EXPECT_EQ(decoded.err, built.err);
            EXPECT_EQ(decoded.status, built.status);
        }
    }
}

TEST(Decoding, RuleSetLinesMayUseData)
{
    std::string built_rules, decoded_rules;
    for (const std::vector<std::string> &rule : round_trip_rules) {
        const run_result data = quarn(with(rule, {"-o", "data"}));
        ASSERT_EQ(data.status, 0) << data.err;
        for (const std::string &w : rule)
            built_rules += w + " ";
        built_rules += "\n";
        for (const std::string &w : rule_head(rule))
            decoded_rules += w + " ";
        decoded_rules += "--data " + data_bytes(data.out) + "\n";
    }
    const std::string built_file = write_file("built.rules", built_rules);
    const std::string decoded_file = write_file("decoded.rules", decoded_rules);
    for (const char *format : {"data", "list", "save", "xlate", "json"}) {
        SCOPED_TRACE(format);
        const run_result built = quarn({"-f", built_file, "-o", format});
        const run_result decoded = quarn({"-f", decoded_file, "-o", format});
        // An untranslatable rule is shown as a comment of its own input line.
        auto inputs_dropped = [](const std::string &out) {
            std::string kept;
            std::istringstream in(out);
            for (std::string line; std::getline(in, line);)
                kept += (line.starts_with("# ") ? std::string("#") : line) + "\n";
            return kept;
        };
        // The file's name is in the messages, and in the JSON objects.
        auto renamed = [&](std::string text) {
            for (size_t at = text.find(built_file); at != std::string::npos;
                 at = text.find(built_file, at))
                text.replace(at, built_file.size(), decoded_file);
            return text;
        };
        EXPECT_EQ(inputs_dropped(decoded.out), inputs_dropped(renamed(built.out)));
        EXPECT_EQ(decoded.status, built.status);
        // The words differ, and so do the messages' columns.
        auto without_columns = [&](std::string text) {
            const std::string head = decoded_file + ":";
            for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at)) {
                size_t end = text.find_first_not_of("0123456789", at + head.size());
                if (end != std::string::npos && text[end] == ':') {
                    const size_t column_end = text.find_first_not_of("0123456789", end + 1);
                    if (column_end != std::string::npos && column_end > end + 1 && text[column_end] == ':')
                        text.erase(end, column_end - end);
                }
                at += head.size();
            }
            return text;
        };
        EXPECT_EQ(without_columns(decoded.err), without_columns(renamed(built.err)));
    }
}

} // namespace
