// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// --data: stored data read back, on the command line and in rule sets.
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

TEST(Decoding, GivesWhatBuildingGivesForEveryLayout)
{
    for (const std::vector<std::string> &rule : round_trip_rules) {
        const run_result built = quarn(with(rule, {"-o", "all"}));
        SCOPED_TRACE(built.out);
        ASSERT_NE(built.status, 2) << built.err;
        const std::string bytes = data_bytes(built.out.substr(0, built.out.find('\n')));
        ASSERT_FALSE(bytes.empty());

        // The bytes as -o data prints them (one word per byte), as one word
        // with blanks, and as one word without.
        std::string packed = bytes;
        packed.erase(std::remove(packed.begin(), packed.end(), ' '), packed.end());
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

TEST(Decoding, RefusesBadHex)
{
    const std::string dnat = "01 00 00 00 01 00 00 00 0a 00 00 01 0a 00 00 01 00 00 00 00";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-r", "0", "-j", "DNAT", "--data", "01", "00"},
         "quarn: --data: 2 bytes; DNAT IPv4 revision 0 stores 20\n"},
        {{"-j", "DNAT", "--data", dnat},
         "quarn: --data: 20 bytes; DNAT IPv4 revision 2 stores 44\n"},
        {{"-r", "0", "-j", "DNAT", "--data", dnat + " 00"},
         "quarn: --data: more than 20 bytes; DNAT IPv4 revision 0 stores 20\n"},
        {{"-r", "0", "-j", "DNAT", "--data", "01", "0x"},
         "quarn: --data: \"x\" (character 5) is not a hex digit\n"},
        {{"-r", "0", "-j", "DNAT", "--data", "01 0 00"},
         "quarn: --data: byte 2 has one hex digit, not two (character 4)\n"},
        {{"-j", "DNAT", "--data"}, "quarn: option \"--data\" needs an argument\n"},
        {{"-j", "DNAT", "--data", "00", "--to-destination", "10.0.0.1"},
         "quarn: --data takes the stored data instead of target options: give one or the other\n"},
        {{"-j", "DNAT", "--data", "00", "--data", "00"}, "quarn: option \"--data\" given twice\n"},
        {{"-f", "-", "--data", "00"},
         "quarn: -f takes the rules from the file: no -4, -6, -p, -r, -j or --data with it\n"},
    };
    for (const auto &c : cases) {
        const run_result r = quarn(c.args);
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 2) << c.err;
    }
    // In a rule set, a bad line like any other.
    const run_result r = quarn({"-f", "-"}, write_file("bad-hex.rules", "-r 0 -j DNAT --data " + dnat +
                                                                           "\n-j DNAT --data zz\n"));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quarn: stdin:2:16: --data: \"z\" (character 1) is not a hex digit\n");
    EXPECT_EQ(r.status, 2);
}

} // namespace
