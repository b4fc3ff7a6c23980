// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// End-to-end tests of what quarn says about a rule that need code: the
// warning names in the manual and in completion, the warning cap and its
// total line over a generated set, the JSON objects' file and line, and
// generated sets, each in one process and with --jobs, where standard
// error must be the same byte for byte. Every run gets a clean environment
// with the build tree's plug-in and a services file of its own. The cases
// of one command line or one small rule set are data:
// tests/cli/cases/warnings.cases.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cli_rules.hpp"
#include "harness.hpp"

namespace fs = std::filesystem;

namespace {

// ---- running quarn ----

using quarn_test::read_file;
using quarn_test::run;
using quarn_test::run_result;
using quarn_test::with;
using quarn_test::write_file;

// A service on port 0 among the usual ones: its base port does not read back.
const std::string &services_file()
{
    // A function-local static: the file is written at the first call, and later calls return the
    // same path, so the runs of this process share one services file.
    static const std::string path =
        write_file("services-with-zero", "http 80/tcp\nssh 22/tcp\nzero 0/tcp\n");
    return path;
}

// These two variables are what every run below gets, so a services file or plug-in set in the
// tester's own shell does not change the expected texts.
std::vector<std::string> test_environment()
{
    return {std::string("QUARN_PLUGIN_PATH=") + QUARN_PLUGIN_DIR,
            "QUARN_SERVICES=" + services_file()};
}

// Standard input is /dev/null unless a test names a file, so a run that reads it by mistake meets
// end of file and does not wait for the terminal.
run_result quarn(const std::vector<std::string> &args, const std::string &input_path = "/dev/null")
{
    return run(QUARN_BIN, args, test_environment(), input_path);
}

// The rule set in path with more options, in one process: and the same,
// byte for byte, in 2, 3 and 7.
run_result same_in_every_process_count(const std::string &path,
                                       const std::vector<std::string> &more)
{
    // The run with --jobs 1 is the reference. The others are compared with it here and it is
    // returned, so a caller that checks its text has checked the text for all four process counts.
    const run_result one = quarn(with({"-f", path, "--jobs", "1"}, more));
    for (const char *jobs : {"2", "3", "7"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const run_result many = quarn(with({"-f", path, "--jobs", jobs}, more));
        EXPECT_EQ(many.out, one.out);
        EXPECT_EQ(many.err, one.err);
        EXPECT_EQ(many.status, one.status);
    }
    return one;
}

// Earns both warnings, loopback-destination first and port-zero second, so that a case can silence
// or raise one and still see what happens to the other.
const std::vector<std::string> loopback_port_zero = {
    "-p", "tcp", "-j", "DNAT", "--to-destination", "127.0.0.1:0", "-o", "xlate"};

// Every name is in the manual, and completion offers the names after
// --no-warn and --error (the warnings only, after --error).
TEST(WarningNames, ListedInTheManualAndOfferedByCompletion)
{
    // The names come from the program's own list, so the manual and the completion are held to
    // what it accepts, with no second list to keep here.
    const run_result listed = quarn({"--list-options"});
    ASSERT_EQ(listed.status, 0);
    // A listed line is read as the option, a word for its argument, and then the values. For
    // "--no-warn" the result is the names it takes, in the order listed.
    auto values_of = [&](const std::string &option) {
        std::istringstream lines(listed.out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string name, argument;
            words >> name >> argument;
            if (name != option)
                continue;
            std::vector<std::string> values;
            for (std::string w; words >> w;)
                values.push_back(w);
            return values;
        }
        // ADD_FAILURE records the failure and goes on, which a lambda that returns a value needs:
        // the ASSERT macros return without one and would not compile here.
        ADD_FAILURE() << option << " is not listed";
        return std::vector<std::string>{};
    };
    const std::vector<std::string> names = values_of("--no-warn");
    std::vector<std::string> warnings = names;
    // other-family is a note, and a note cannot be made an error, so --error must list the same
    // names without it. The vectors are compared in order, so both lists must also keep the same
    // sequence.
    std::erase(warnings, "other-family");
    EXPECT_EQ(values_of("--error"), warnings);
    // A lower bound, so that new names can be added freely. It also keeps the loop over the names
    // below from passing on an empty or shortened list.
    EXPECT_GE(names.size(), 21u);

    // The finished page is preferred; where it cannot be read or is empty, its .in template is
    // searched in its place.
    std::string manual = read_file(QUARN_SOURCE_DIR "/cli/quarn.1");
    if (manual.empty())
        manual = read_file(QUARN_SOURCE_DIR "/cli/quarn.1.in");
    // roff writes a hyphen in a name as "\-".
    for (size_t at; (at = manual.find("\\-")) != std::string::npos;)
        manual.replace(at, 2, "-");
    // Each has an entry of its own under WARNINGS: ".B NAME" as its tag.
    for (const std::string &name : names)
        EXPECT_NE(manual.find("\n.TP\n.B " + name + "\n"), std::string::npos) << name;

    // Sources the completion file in a shell and asks what it offers for the last word of the
    // list.
    auto offered = [](const std::vector<std::string> &words) {
        return quarn_test::complete(words, ". " QUARN_COMPLETION_FILE);
    };
    // The program's list has an order of its own, so the expected names are sorted before they are
    // compared with what completion offers.
    auto sorted = [](std::vector<std::string> words) {
        std::sort(words.begin(), words.end());
        return words;
    };
    EXPECT_EQ(offered({"quarn", "--no-warn", ""}), sorted(names));
    // Bash splits a typed "--error=" at the "=", so completion sees the sign as a word of its own.
    // It has to offer the names there too, and not take "=" for the start of one.
    EXPECT_EQ(offered({"quarn", "--error", "="}), sorted(warnings));
    // Holds while port-zero is the one name that starts with "port-"; base-port-zero has it in the
    // middle and is not offered. A new name with that start belongs in this list.
    EXPECT_EQ(offered({"quarn", "--no-warn", "=", "port-"}), std::vector<std::string>{"port-zero"});
    EXPECT_EQ(offered({"quarn", "--no-warn", "other"}), std::vector<std::string>{"other-family"});
}

// ---- rule sets ----

// More warnings than --max-warnings: the first ones, then one line with
// their number, by name, the most frequent first.
TEST(RuleSetWarnings, CappedWithATotalByName)
{
    // The loop writes 150 port-zero lines, 50 loopback lines (i divisible by 3) and 3 lines with
    // both (i = 0, 50 and 100): 203 rules. That makes 153 port-zero and 53 loopback-destination
    // warnings, 206 together. A change to the loop changes every number below.
    std::string rules;
    for (int i = 0; i < 150; ++i) {
        rules += "-p tcp -j DNAT --to-destination 10.0.0.1:0\n";  // port-zero
        if (i % 3 == 0)
            rules += "-p tcp -j DNAT --to-destination 127.0.0.1:80\n";  // loopback-destination
        if (i % 50 == 0)
            rules += "-p tcp -j DNAT --to-destination 127.0.0.1:0\n";  // both
    }
    const std::string path = write_file("many.rules", rules);
    const std::string total =
        "quarn: " + path + ": 206 warnings (the first 100 shown): 153 port-zero, 53 "
        "loopback-destination\n";
    // Counts all message lines, the total line included, so a capped run has one more than its
    // cap.
    auto warning_lines = [](const std::string &err) {
        return std::count(err.begin(), err.end(), '\n');
    };

    run_result r = same_in_every_process_count(path, {"-o", "save"});
    // The first 100 warnings and the total line.
    EXPECT_EQ(warning_lines(r.err), 101);
    EXPECT_TRUE(r.err.ends_with(total)) << r.err;
    EXPECT_EQ(r.status, 0);
    // The cap limits the messages and not the work: all 203 rules are saved.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 203);

    // With 0 there is no cap and so no total line: 206 lines for 206 warnings.
    r = same_in_every_process_count(path, {"--max-warnings", "0"});
    EXPECT_EQ(warning_lines(r.err), 206);
    // Silenced warnings count neither towards the cap nor in the total: of the 53 left, 7 are
    // shown, and the total line makes 8.
    r = same_in_every_process_count(path, {"--max-warnings", "7", "--no-warn", "port-zero"});
    EXPECT_EQ(warning_lines(r.err), 8);
    EXPECT_TRUE(r.err.ends_with("quarn: " + path + ": 53 warnings (the first 7 shown): 53 "
                                "loopback-destination\n"))
        << r.err;
    // The edge of the cap: when the warnings just fit, none is left out and no total line is
    // added. A cap compared with "at least" in place of "more than" would give 207 here.
    r = same_in_every_process_count(path, {"--max-warnings", "206"});
    EXPECT_EQ(warning_lines(r.err), 206);

    // With bad lines: both totals, the bad lines' first.
    r = same_in_every_process_count(path, {"--max-warnings", "1", "--max-errors", "2", "--error",
                                           "loopback-destination"});
    // With loopback-destination an error, the 50 loopback lines and the 3 lines with both are bad
    // lines, 53 in all. The port-zero warnings of those 3 lines still count, so that total stays
    // at 153.
    EXPECT_TRUE(r.err.ends_with("quarn: " + path + ": 53 bad lines (the first 2 shown)\n" +
                                "quarn: " + path + ": 153 warnings (the first 1 shown): 153 "
                                "port-zero\n"))
        << r.err;
    EXPECT_EQ(r.status, 2);

    for (const char *bad : {"-1", "x", ""}) {
        r = quarn({"-f", path, "--max-warnings", bad});
        EXPECT_EQ(r.err, std::string("quarn: bad --max-warnings \"") + bad +
                             "\" (a number; 0 reports every warning)\n");
        EXPECT_EQ(r.status, 2);
    }
    // A cap on a single rule is refused, not ignored.
    r = quarn(with(loopback_port_zero, {"--max-warnings", "1"}));
    EXPECT_EQ(r.err, "quarn: option \"--max-warnings\" applies only to a rule set (-f FILE)\n");
}

// The objects of a rule set say where each rule is, blank lines and
// comments counted, with --jobs as in one process.
TEST(RuleSetWarnings, JsonLinesCarryTheFileAndTheLine)
{
    std::string rules;
    // The line numbers, counted from 1, of the lines that hold a rule; the k-th JSON object must
    // carry the k-th of them.
    std::vector<int> lines;
    for (int i = 1; i <= 300; ++i) {
        if (i % 7 == 0) {
            rules += i % 2 == 0 ? "\n" : "# a comment\n";
            continue;
        }
        rules += "-p tcp -j DNAT --to-destination 10.0.0." + std::to_string(i % 250) + ":" +
                 std::to_string(i) + "\n";
        lines.push_back(i);
    }
    const std::string path = write_file("lines.rules", rules);
    const run_result r = same_in_every_process_count(path, {"-o", "json"});
    std::istringstream in(r.out);
    size_t k = 0;
    for (std::string line; std::getline(in, line); ++k) {
        const nlohmann::json object = nlohmann::json::parse(line);
        // Must come before lines[k] is read: with more objects than rules the index would run past
        // the end. Too few objects are caught by the comparison after the loop.
        ASSERT_LT(k, lines.size());
        EXPECT_EQ(object.at("file"), path);
        EXPECT_EQ(object.at("line"), lines[k]);
    }
    EXPECT_EQ(k, lines.size());
}

// A property over generated rule sets: warnings of many names, marked
// lines, notes after refusals, target hints and bad lines, in one process
// and in several, under caps that cut them anywhere, give the same output,
// messages and status.
TEST(RuleSetWarnings, GeneratedSetsGiveTheMessagesOfOneProcess)
{
    // Lines that are accepted when no option makes an error of a warning; several of them do warn.
    // The one with "/zero" needs the services file of test_environment().
    static const char *const good[] = {
        "-p tcp -j DNAT --to-destination 10.0.0.1:80-90",
        "-p tcp -j DNAT --to-destination 127.0.0.1:0",
        "-p tcp -j DNAT --to-destination 10.0.0.1:0 # quarn: allow port-zero",
        "-p tcp -j DNAT --to-destination 10.0.0.9-10.0.0.1 --persistent",
        "-j DNAT --to-destination 10.0.0.1 --persistent",
        "-p udp -j DNAT --to-destination 10.0.0.1 --random",
        "-j REDIRECT --random",
        "-6 -j DNAT --to-destination ::ffff:10.0.0.1",
        "-p icmp -j DNAT --to-destination 224.0.0.1:7",
        "-p tcp -j DNAT --to-destination 10.0.0.1:80-90/65530",
        "-p tcp -j DNAT --to-destination 10.0.0.1:80-90/zero",
        "-r 0 -p tcp -j DNAT --data 00000000 03000000 0a000009 0a000001 005a0050",
        "# a comment",
        "",
    };
    // Lines that are refused whatever the options. The filter further down finds them by their
    // exact text, so an entry must not also stand in the list above.
    static const char *const bad[] = {
        "-6 -p tcp -j DNAT --to-destination 10.0.0.1",
        "-j DNTA --to-ports 80",
        "-p tcp -j DNAT --to-destination [2001:db8::1]:80",
        "-r 7 -j DNAT --to-destination 10.0.0.1",
        "-j DNAT --to-destination 10.0.0.1 # quarn: allow nonsense",
        "stray words",
    };
    // A fixed seed, and remainders in place of a standard distribution, whose results may differ
    // between libraries: the same sets are built everywhere, so a failure can be repeated. The
    // second set carries on from where the first left the generator.
    std::mt19937 random(19);
    for (int set = 0; set < 2; ++set) {
        std::string rules;
        // About one line in ten is a bad one, some 40 of the 400, enough to go over the caps of 3
        // and 9 used below.
        for (int i = 0; i < 400; ++i)
            rules += std::string(random() % 10 == 0 ? bad[random() % std::size(bad)]
                                                    : good[random() % std::size(good)]) +
                     "\n";
        const std::string path = write_file("generated.rules", rules);
        SCOPED_TRACE("set " + std::to_string(set));
        // The sets of options vary which messages count and where they are cut: the default caps,
        // no caps, small caps on both kinds, warnings raised or silenced by name, and all warnings
        // made errors.
        for (const std::vector<std::string> &more : std::vector<std::vector<std::string>>{
                 {},
                 {"--max-warnings", "0", "--max-errors", "0"},
                 {"--max-warnings", "13", "--max-errors", "3", "-o", "json"},
                 {"--error", "random-without-ports", "--no-warn", "other-family"},
                 {"--fatal-warnings", "--max-warnings", "5", "--max-errors", "9"},
                 {"-w", "--error", "base-port-zero"}}) {
            std::string options;
            for (const std::string &w : more)
                options += w + " ";
            SCOPED_TRACE(options);
            // The result is not used: there is no expected text for a generated set, just the
            // comparison between process counts made inside.
            same_in_every_process_count(path, more);
        }
        // And without the bad lines, to the output.
        std::string good_only;
        // Takes the set apart again and leaves out the lines equal to an entry of bad; the rest
        // keep their order.
        std::istringstream in(rules);
        for (std::string line; std::getline(in, line);)
            if (std::none_of(std::begin(bad), std::end(bad), [&](const char *b) { return line == b; }))
                good_only += line + "\n";
        const std::string good_path = write_file("generated-good.rules", good_only);
        // A status of 2 would mean that a line was refused, so this also checks that the entries
        // of good are accepted in both formats and that the runs compared have rules to write.
        for (const char *format : {"json", "save"})
            EXPECT_NE(same_in_every_process_count(good_path, {"-o", format, "--max-warnings", "50"}).status, 2);
    }
}

} // namespace
