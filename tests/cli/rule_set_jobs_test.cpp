// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// quarn -f --jobs N: several processes give what one gives.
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

// rule sets in several processes

// Generated rule sets, every line padded to one width so that the parts of
// --jobs N (the file cut into N parts, each ending at the first line end at
// or after k/N of the file) start at lines known in advance, with bad lines
// on the first line, the last line, on both sides of every part boundary and
// scattered through several parts: --jobs N and --jobs 1 give the same
// standard output, standard error and status.
class RuleSetJobs : public ::testing::Test {
protected:
    static constexpr size_t width = 72;  // bytes per line, newline included

    // Good lines of every form, untranslatable ones among them, comments and
    // blank lines; bad lines of every kind the line handling reports.
    std::string good_line(std::mt19937 &random)
    {
        static const char *const lines[] = {
            "-p tcp -j DNAT --to-destination 10.0.0.1:80-90 --random",
            "-6 -p udp -j DNAT --to-destination [2001:db8::1]:53",
            "-r 0 -j DNAT --to-destination 10.1.2.3-10.1.2.9",
            "-6 -r 1 -p sctp -j DNAT --to-destination 2001:db8::7 --persistent",
            "-p tcp -j REDIRECT --to-ports 8080",
            "-6 -p 17 -j REDIRECT --to-ports 1000-2000 --random",
            "-p tcp -j DNAT --to-destination 10.0.0.1:80-90/100",  // untranslatable
            "-p tcp -j DNAT --to-destination=10.9.9.9:http\r",
            // Warnings, by name, and marked as intended.
            "-p tcp -j DNAT --to-destination 127.0.0.1:0",
            "-j REDIRECT --random",
            "-p tcp -j DNAT --to-destination 10.0.0.1:0 # quarn: allow port-zero",
            "# a comment",
            "",
            " \t ",
        };
        return lines[random() % std::size(lines)];
    }
    std::string bad_line(std::mt19937 &random)
    {
        static const std::string lines[] = {
            "-p tcp -j DNAT --to-destination 10.0.0.300",
            "-j DNAT",
            "-p tcp -j DNAT --to-destination 10.0.0.1:99999",
            "-j NOPE --to-ports 80",
            "-j DNTA --to-ports 80",                         // a hint
            "-6 -p tcp -j DNAT --to-destination 10.0.0.1",  // a note
            "-p tcp -j REDIRECT --to-ports 80 --random --random",
            "--jobs 2 -j DNAT --to-destination 10.0.0.1",
            std::string("-j DNAT --to-destination 10.0.0.1\0x", 35),
            "stray words",
        };
        return lines[random() % std::size(lines)];
    }

    // count lines, those in bad bad, each padded to width.
    std::string rule_set(size_t count, const std::vector<size_t> &bad, unsigned seed)
    {
        std::mt19937 random(seed);
        std::string text;
        for (size_t i = 0; i < count; ++i) {
            std::string line = std::find(bad.begin(), bad.end(), i) != bad.end()
                                   ? bad_line(random)
                                   : good_line(random);
            const bool cr = !line.empty() && line.back() == '\r';
            if (cr)
                line.pop_back();
            line.resize(width - 1 - (cr ? 1 : 0), ' ');
            text += line;
            text += cr ? "\r\n" : "\n";
        }
        return text;
    }

    // The first line (counted from 0) of each part but the first, for a
    // file of count lines cut into jobs parts.
    static std::vector<size_t> part_starts(size_t count, size_t jobs)
    {
        const size_t size = count * width;
        std::vector<size_t> starts;
        for (size_t k = 1; k < jobs; ++k)
            starts.push_back((size / jobs * k + width - 1) / width);
        return starts;
    }

    void expect_same_as_one_process(const std::string &rules, const std::vector<std::string> &more,
                                    int status)
    {
        const std::string path = write_file("jobs.rules", rules);
        std::vector<std::string> args = {"-f", path, "--jobs", "1"};
        args.insert(args.end(), more.begin(), more.end());
        const run_result one = quarn(args);
        EXPECT_EQ(one.status, status) << one.err;
        for (const char *jobs : {"2", "3", "4", "7"}) {
            SCOPED_TRACE(std::string("--jobs ") + jobs);
            args[3] = jobs;
            const run_result many = quarn(args);
            EXPECT_EQ(many.out, one.out);
            EXPECT_EQ(many.err, one.err);
            EXPECT_EQ(many.status, one.status);
        }
    }
};

TEST_F(RuleSetJobs, GoodSetsGiveTheOutputOfOneProcess)
{
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        const std::string rules = rule_set(400, {}, seed);
        for (const char *format : {"xlate", "data", "save", "json"}) {
            SCOPED_TRACE(format);
            // Shifted port maps cannot be translated: status 1 for xlate and json.
            const std::string f = format;
            expect_same_as_one_process(rules, {"-o", format}, f == "xlate" || f == "json" ? 1 : 0);
        }
    }
    // A last line without its newline.
    std::string rules = rule_set(300, {}, 4);
    rules.pop_back();
    expect_same_as_one_process(rules, {"-o", "data"}, 0);
}

TEST_F(RuleSetJobs, BadLinesAnywhereGiveTheErrorsOfOneProcess)
{
    constexpr size_t count = 420;
    // The first and the last line; both sides of every part boundary of
    // each --jobs tried (in one file, so that each run meets its own);
    // lines scattered through several parts.
    std::vector<std::vector<size_t>> cases = {{0, count - 1}};
    std::vector<size_t> around;
    for (size_t jobs : {2, 3, 4, 7}) {
        for (size_t start : part_starts(count, jobs)) {
            around.push_back(start - 1);  // the last line of a part
            around.push_back(start);      // the first line of the next
        }
    }
    cases.push_back(around);
    std::mt19937 random(7);
    std::vector<size_t> scattered;
    for (int i = 0; i < 40; ++i)
        scattered.push_back(random() % count);
    cases.push_back(scattered);
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        const std::string rules = rule_set(count, cases[c], static_cast<unsigned>(c));
        expect_same_as_one_process(rules, {}, 2);
        expect_same_as_one_process(rules, {"-o", "save", "--max-errors", "0", "-w"}, 2);
        // Warnings become errors: more bad lines, notes and warnings mixed.
        expect_same_as_one_process(rules, {"--fatal-warnings", "--max-errors", "5"}, 2);
        // Warnings past their cap, counted by name.
        expect_same_as_one_process(rules, {"--max-warnings", "9", "--error", "random-not-stored"}, 2);
    }
}

TEST_F(RuleSetJobs, MoreBadLinesThanShownGiveTheSameTotal)
{
    constexpr size_t count = 500;
    std::vector<size_t> bad;
    for (size_t i = 0; i < count; i += 3)
        bad.push_back(i);  // 167 bad lines, in every part
    const std::string rules = rule_set(count, bad, 11);
    expect_same_as_one_process(rules, {}, 2);  // the first 100, then the total
    expect_same_as_one_process(rules, {"--max-errors", "7"}, 2);
    const run_result r = quarn({"-f", write_file("total.rules", rules), "--jobs", "4"});
    EXPECT_NE(r.err.find(": 167 bad lines (the first 100 shown)\n"), std::string::npos) << r.err;
}

TEST_F(RuleSetJobs, StandardInputAndBadCountsUseOneProcess)
{
    const std::string rules = write_file("stdin-jobs.rules", rule_set(50, {3}, 5));
    const run_result file = quarn({"-f", rules, "--jobs", "1"});
    const run_result in = quarn({"-f", "-", "--jobs", "4"}, rules);
    EXPECT_EQ(in.out, file.out);
    std::string as_stdin = file.err;
    for (size_t at; (at = as_stdin.find(rules)) != std::string::npos;)
        as_stdin.replace(at, rules.size(), "stdin");
    EXPECT_EQ(in.err, as_stdin);
    EXPECT_EQ(in.status, 2);
    for (const char *count : {"0", "1025", "x", "-1"}) {
        const run_result r = quarn({"-f", rules, "--jobs", count});
        EXPECT_EQ(r.err, std::string("quarn: bad --jobs \"") + count + "\" (a number from 1 to 1024)\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
