// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The one runner of the command tests kept as data (tests/cli/cases/, the
// form in case_files.hpp): each case's command line, with its standard
// input, gives exactly its standard output, standard error and status.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "case_files.hpp"
#include "harness.hpp"

namespace quarn_test {

void PrintTo(const file_case &c, std::ostream *os)
{
    *os << c.name << ":";
    for (const std::string &a : c.args)
        *os << " " << a;
}

} // namespace quarn_test

namespace {

using namespace quarn_test;

class CaseFiles : public ::testing::TestWithParam<file_case> {};

// text with every ${dir} replaced by dir.
std::string in_folder(std::string text, const std::string &dir)
{
    static const std::string name = "${dir}";
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + dir.size()))
        text.replace(at, name.size(), dir);
    return text;
}

TEST_P(CaseFiles, GiveTheirOutputErrorAndStatus)
{
    const file_case &c = GetParam();
    if (!c.malformed.empty())
        FAIL() << c.malformed;
    // The case's own folder, with its files.
    const std::string dir = scratch_dir::path() + "/" + c.name;
    std::filesystem::create_directory(dir);
    for (const auto &[name, content] : c.files)
        write_file(c.name + "/" + name, in_folder(content, dir));
    // The test environment, with the case's own variables over it.
    std::vector<std::string> env = test_environment();
    for (const std::string &own : c.env) {
        const std::string name = own.substr(0, own.find('=') + 1);
        std::erase_if(env, [&](const std::string &e) { return e.rfind(name, 0) == 0; });
        env.push_back(in_folder(own, dir));
    }
    std::vector<std::string> args;
    for (const std::string &a : c.args)
        args.push_back(in_folder(a, dir));
    const std::string input =
        c.input.empty() ? "/dev/null" : write_file(c.name + "/.stdin", in_folder(c.input, dir));
    const std::string out = in_folder(c.out, dir), err = in_folder(c.err, dir);
    std::vector<std::vector<std::string>> runs;
    if (c.jobs.empty())
        runs.push_back(args);
    for (const unsigned count : c.jobs) {
        runs.push_back(args);
        runs.back().insert(runs.back().end(), {"--jobs", std::to_string(count)});
    }
    for (const std::vector<std::string> &run_args : runs) {
        const std::string jobs =
            c.jobs.empty() ? "" : " (with --jobs " + run_args.back() + ")";
        const run_result r = run(QUARN_BIN, run_args, env, input);
        EXPECT_EQ(r.out, out) << c.out_where << ": the standard output of " << c.name << jobs;
        EXPECT_EQ(r.err, err) << c.err_where << ": the standard error of " << c.name << jobs;
        EXPECT_EQ(r.status, c.status) << c.status_where << ": the exit status of " << c.name << jobs;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CaseFiles, ::testing::ValuesIn(read_case_files(QUARN_CASES_DIR)),
                         [](const auto &info) { return info.param.name; });

} // namespace
