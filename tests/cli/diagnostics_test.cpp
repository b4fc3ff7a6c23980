// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// What the command says on standard error, for the tools that read it:
// --diagnostics-format=json (one object a line, its keys as documented)
// and =sarif (one SARIF 2.1.0 document, checked with python3-jsonschema
// against the properties SARIF requires), for one rule and for rule sets
// in one process and with --jobs. The text form and the comments of a rule
// set's lines are data: tests/cli/cases/diagnostics.cases.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "cli_rules.hpp"
#include "harness.hpp"

namespace {

using namespace quarn_test;
using nlohmann::json;

// The file's messages in one process; the same, byte for byte, in 3.
run_result in_one_and_three(const std::string &path, const std::vector<std::string> &more)
{
    const run_result one = quarn(with({"-f", path, "--jobs", "1"}, more));
    const run_result three = quarn(with({"-f", path, "--jobs", "3"}, more));
    EXPECT_EQ(three.out, one.out);
    EXPECT_EQ(three.err, one.err);
    EXPECT_EQ(three.status, one.status);
    return one;
}

std::vector<json> json_lines(const std::string &text)
{
    std::vector<json> objects;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        objects.push_back(json::parse(line));
    return objects;
}

// The keys of a diagnostic object, in their order, and their types.
void expect_diagnostic(const json &d)
{
    std::vector<std::string> keys;
    for (auto it = d.begin(); it != d.end(); ++it)
        keys.push_back(it.key());
    // nlohmann's json sorts keys: their order is checked on the text.
    EXPECT_EQ(keys, (std::vector<std::string>{"column", "file", "line", "message", "name", "notes",
                                              "severity"}));
    EXPECT_TRUE(d["file"].is_string() || d["file"].is_null());
    EXPECT_TRUE(d["line"].is_number_unsigned() || d["line"].is_null());
    EXPECT_TRUE(d["column"].is_number_unsigned() || d["column"].is_null());
    EXPECT_EQ(d["line"].is_null(), d["column"].is_null());
    EXPECT_TRUE(d["severity"] == "error" || d["severity"] == "warning" || d["severity"] == "note");
    EXPECT_TRUE(d["name"].is_string() || d["name"].is_null());
    EXPECT_TRUE(d["message"].is_string());
    ASSERT_TRUE(d["notes"].is_array());
    for (const json &note : d["notes"]) {
        EXPECT_EQ(note.size(), 2u);
        EXPECT_TRUE(note["message"].is_string());
        EXPECT_TRUE(note["name"].is_string() || note["name"].is_null());
    }
}

// Whether the keys come in the documented order in the object's text.
bool keys_in_order(const std::string &line)
{
    size_t at = 0;
    for (const char *key : {"{\"file\":", ",\"line\":", ",\"column\":", ",\"severity\":",
                            ",\"name\":", ",\"message\":", ",\"notes\":"}) {
        at = line.find(key, at);
        if (at == std::string::npos)
            return false;
    }
    return true;
}

// A rule set with errors, notes and warnings.
std::string mixed_rules()
{
    return write_file("mixed.rules", "-p tcp -j DNAT --to-destination 127.0.0.1:80\n"
                                     "-j DNAT --to-destination 10.0.0.1:80\n"
                                     "  -6 -p tcp -j DNAT --to-destination 10.0.0.1\n"
                                     "-p tcp -j DNAT --to-destination 10.0.0.1:0 --random\n"
                                     "-p udp -j REDIRECT --to-ports 53 --bogus\n");
}

TEST(Diagnostics, JsonIsOneObjectAMessageWithItsNotes)
{
    const std::string path = mixed_rules();
    const run_result text = quarn({"-f", path});
    const run_result r = in_one_and_three(path, {"--diagnostics-format=json"});
    EXPECT_EQ(r.status, text.status);
    EXPECT_EQ(r.out, "");
    const std::vector<json> objects = json_lines(r.err);
    ASSERT_EQ(objects.size(), 5u) << r.err;
    std::istringstream lines(r.err);
    for (const json &d : objects) {
        SCOPED_TRACE(d.dump());
        expect_diagnostic(d);
        std::string line;
        std::getline(lines, line);
        EXPECT_TRUE(keys_in_order(line)) << line;
        EXPECT_EQ(d["file"], path);
    }
    EXPECT_EQ(objects[0]["severity"], "warning");
    EXPECT_EQ(objects[0]["name"], "loopback-destination");
    EXPECT_EQ(objects[0]["line"], 1);
    EXPECT_EQ(objects[0]["column"], 33);
    EXPECT_EQ(objects[1]["severity"], "error");
    EXPECT_EQ(objects[1]["message"], "Need TCP, UDP, SCTP or DCCP with port specification");
    json ports_note = json::object();
    ports_note["message"] = "ports need a protocol that has them: give -p tcp (or udp, sctp or dccp)";
    ports_note["name"] = nullptr;
    EXPECT_EQ(objects[1]["notes"], json::array({ports_note}));
    EXPECT_EQ(objects[2]["notes"][0]["name"], "other-family");
    EXPECT_EQ(objects[4]["column"], 34);

    // One rule: no file, line or column; the same exit status as text.
    const run_result one = quarn({"--diagnostics-format", "json", "-p", "tcp", "-j", "DNAT",
                                  "--to-destination", "127.0.0.1:0", "--error", "port-zero"});
    EXPECT_EQ(one.status, 2);
    const std::vector<json> rule = json_lines(one.err);
    ASSERT_EQ(rule.size(), 2u);
    for (const json &d : rule)
        expect_diagnostic(d);
    EXPECT_EQ(rule[0]["file"], nullptr);
    EXPECT_EQ(rule[0]["line"], nullptr);
    EXPECT_EQ(rule[0]["severity"], "warning");
    EXPECT_EQ(rule[1]["severity"], "error");
    EXPECT_EQ(rule[1]["name"], "port-zero");

    // A refusal of the command line itself, and of the file.
    const run_result bad = quarn({"--diagnostics-format=json", "--outptu", "json"});
    EXPECT_EQ(bad.status, 2);
    ASSERT_EQ(json_lines(bad.err).size(), 1u);
    EXPECT_EQ(json_lines(bad.err)[0]["message"],
              "unknown option \"--outptu\"; did you mean \"--output\"?");
    const run_result missing = quarn({"-f", "/nonexistent/rules", "--diagnostics-format=json"});
    EXPECT_EQ(missing.status, 2);
    ASSERT_EQ(json_lines(missing.err).size(), 1u);
    EXPECT_EQ(json_lines(missing.err)[0]["file"], "/nonexistent/rules");
    EXPECT_EQ(json_lines(missing.err)[0]["line"], nullptr);
}

// Writes text and checks it with python3-jsonschema against the
// properties that SARIF 2.1.0 requires; false when the check cannot run.
bool holds_to_sarif(const std::string &text)
{
    const std::string document = write_file("diagnostics.sarif", text);
    const run_result check =
        run("/usr/bin/env", {"python3", QUARN_SOURCE_DIR "/tests/cli/data/validate_json.py",
                             QUARN_SOURCE_DIR "/tests/cli/data/sarif-2.1.0-required.schema.json",
                             document},
            {"PATH=/usr/bin:/bin"});
    if (check.status == 77)
        return false;
    EXPECT_EQ(check.status, 0) << check.err;
    return true;
}

TEST(Diagnostics, SarifIsOneDocumentOfResultsAndRules)
{
    const std::string path = mixed_rules();
    const run_result r = in_one_and_three(path, {"--diagnostics-format=sarif"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const json document = json::parse(r.err);  // one document, nothing else
    if (!holds_to_sarif(r.err))
        GTEST_SKIP() << "python3-jsonschema is not installed";
    EXPECT_EQ(document["version"], "2.1.0");
    ASSERT_EQ(document["runs"].size(), 1u);
    const json &run = document["runs"][0];
    EXPECT_EQ(run["tool"]["driver"]["name"], "quarn");
    // Each warning name a rule with its help text.
    const run_result listed = quarn({"--list-options"});
    std::istringstream options(listed.out);
    std::vector<std::string> names;
    for (std::string line; std::getline(options, line);)
        if (line.starts_with("--no-warn NAME "))
            names = split(line.substr(std::string("--no-warn NAME ").size()));
    const json &rules = run["tool"]["driver"]["rules"];
    ASSERT_EQ(rules.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(rules[i]["id"], names[i]);
        EXPECT_FALSE(rules[i]["shortDescription"]["text"].get<std::string>().empty());
    }
    const json &results = run["results"];
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[0]["ruleId"], "loopback-destination");
    EXPECT_EQ(rules[results[0]["ruleIndex"].get<size_t>()]["id"], "loopback-destination");
    EXPECT_EQ(results[0]["level"], "warning");
    const json &region = results[0]["locations"][0]["physicalLocation"]["region"];
    EXPECT_EQ(region["startLine"], 1);
    EXPECT_EQ(region["startColumn"], 33);
    EXPECT_EQ(results[0]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"], path);
    EXPECT_EQ(results[1]["level"], "error");
    EXPECT_FALSE(results[1].contains("ruleId"));
    EXPECT_EQ(results[1]["relatedLocations"][0]["message"]["text"],
              "ports need a protocol that has them: give -p tcp (or udp, sctp or dccp)");

    // A good run gives a document without results; one rule, one without
    // locations.
    const run_result good = quarn({"--diagnostics-format=sarif", "-p", "tcp", "-j", "DNAT",
                                   "--to-destination", "10.0.0.1:80", "-o", "xlate"});
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.out, "dnat to 10.0.0.1:80\n");
    EXPECT_TRUE(holds_to_sarif(good.err));
    EXPECT_TRUE(json::parse(good.err)["runs"][0]["results"].empty());
    const run_result refused = quarn({"--diagnostics-format=sarif", "-j", "DNTA"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(holds_to_sarif(refused.err));
    const json refusal = json::parse(refused.err);
    const json &result = refusal["runs"][0]["results"][0];
    EXPECT_EQ(result["message"]["text"], "unknown target \"DNTA\"; did you mean \"DNAT\"?");
    EXPECT_FALSE(result.contains("locations"));
}

} // namespace
