// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// -o json: every layout parses and agrees with the other forms.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

// The warning lines of standard error as -o json shows them: "quarn:
// warning: MESSAGE [NAME]" as {"name": NAME, "message": MESSAGE}.
nlohmann::json warning_lines(const std::string &err)
{
    // Made an array outright, so that no warnings give [] and not null: the command's "warnings"
    // value is compared with this one for rules without warnings too.
    nlohmann::json lines = nlohmann::json::array();
    std::istringstream in(err);
    const std::string prefix = "quarn: warning: ";
    for (std::string line; std::getline(in, line);) {
        EXPECT_TRUE(line.starts_with(prefix) && line.ends_with("]")) << line;
        // The last " [" is searched for, so a message with a bracket of its own stays whole. In
        // "quarn: warning: a b [port-zero]" the prefix is 16 long, open is 19 and the size 31: the
        // name starts at 21 and has 31 - 19 - 3 = 9 characters, the message 19 - 16 = 3.
        const size_t open = line.rfind(" [");
        lines.push_back({{"name", line.substr(open + 2, line.size() - open - 3)},
                         {"message", line.substr(prefix.size(), open - prefix.size())}});
    }
    return lines;
}

// Takes off one final newline at most and keeps those inside the text. The empty check comes first
// because back() of an empty string is undefined.
std::string without_newline(std::string text)
{
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

TEST(Json, EveryLayoutParsesAndAgreesWithTheOtherForms)
{
    std::string rules;
    std::vector<std::string> lines;
    std::vector<std::vector<std::string>> keys;  // of the first object and of its record
    for (const std::vector<std::string> &rule : round_trip_rules) {
        for (const std::string &w : rule)
            rules += w + " ";
        // One rule to a line, in step with lines below: the rule at index i is on line i + 1 of
        // the rule file.
        rules += "\n";
        const run_result json = quarn(with(rule, {"-o", "json"}));
        SCOPED_TRACE(json.out);
        // Status 1 is let through, as it only says that the rule has no translation. The checks
        // here are fatal because parsing other output would throw.
        ASSERT_NE(json.status, 2) << json.err;
        ASSERT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1);
        lines.push_back(json.out);
        const nlohmann::json got = nlohmann::json::parse(json.out);

        const run_result data = quarn(with(rule, {"-o", "data"}));
        const run_result list = quarn(with(rule, {"-o", "list"}));
        const run_result save = quarn(with(rule, {"-o", "save"}));
        const run_result xlate = quarn(with(rule, {"-o", "xlate"}));
        std::string bytes = data_bytes(data.out);
        // The JSON form writes the bytes as one run of hex digits, the data form with blanks
        // between.
        std::erase(bytes, ' ');
        EXPECT_EQ(got.at("data"), bytes);
        EXPECT_TRUE(data.out.starts_with(got.at("target").get<std::string>() + " " +
                                         got.at("family_name").get<std::string>() + " revision " +
                                         std::to_string(got.at("revision").get<int>()) + " (" +
                                         std::to_string(got.at("size").get<int>()) + " bytes)"));
        EXPECT_EQ(got.at("list"), without_newline(list.out));
        EXPECT_EQ(got.at("save"), without_newline(save.out));
        // A rule that cannot be translated has a null here, not an empty string, and the JSON run
        // then ends with the same status 1 as the xlate run.
        if (xlate.status == 1)
            EXPECT_TRUE(got.at("xlate").is_null());
        else
            EXPECT_EQ(got.at("xlate"), without_newline(xlate.out));
        EXPECT_EQ(json.status, xlate.status);
        EXPECT_EQ(got.at("warnings"), warning_lines(json.err));
        EXPECT_EQ(json.err, list.err);

        const nlohmann::json &record = got.at("record");
        // The record's size alone decides its layout: 20, 40 or, for what remains, 44 bytes.
        EXPECT_EQ(record.at("layout"), got.at("size") == 20   ? "ipv4_range_set"
                                       : got.at("size") == 40 ? "nat_range_basic"
                                                              : "nat_range");
        // A field that the layout lacks is null but still present, as at() throws on a missing
        // key: the range count is only in the 20-byte layout, the base port only in the 44-byte
        // one.
        EXPECT_EQ(record.at("range_count").is_null(), got.at("size") != 20);
        EXPECT_EQ(record.at("base_port").is_null(), got.at("size") != 44);
        // Every layout has the same keys.
        auto keys_of = [](const nlohmann::json &object) {
            std::vector<std::string> keys;
            for (const auto &[key, value] : object.items())
                keys.push_back(key);
            return keys;
        };
        // The first rule's keys become the pattern for the rules after it.
        if (keys.empty())
            keys = {keys_of(got), keys_of(record)};
        EXPECT_EQ(keys_of(got), keys[0]);
        EXPECT_EQ(keys_of(record), keys[1]);
    }

    // A rule set gives JSON Lines: the same objects, one per line, with
    // the file and the line.
    const std::string path = write_file("json.rules", rules);
    const run_result set = quarn({"-f", path, "-o", "json"});
    std::string want;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Parsing and dumping both sides puts the keys in the library's own order, so where the
        // command writes "file" and "line" does not matter. The order and the number of the lines
        // still do.
        nlohmann::json object = nlohmann::json::parse(lines[i]);
        object["file"] = path;
        object["line"] = i + 1;
        want += object.dump() + "\n";
    }
    std::string got_lines;
    std::istringstream got_in(set.out);
    for (std::string line; std::getline(got_in, line);)
        got_lines += nlohmann::json::parse(line).dump() + "\n";
    EXPECT_EQ(got_lines, want);
    EXPECT_EQ(set.status, 1);  // one rule cannot be translated
    std::istringstream in(set.out);
    for (std::string line; std::getline(in, line);)
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
}

} // namespace
