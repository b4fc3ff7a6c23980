// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The one runner of the command tests kept as data (tests/cli/cases/, the
// form in case_files.hpp): each case's command line, with its standard
// input, gives exactly its standard output, standard error and status.
#include <gtest/gtest.h>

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

TEST_P(CaseFiles, GiveTheirOutputErrorAndStatus)
{
    const file_case &c = GetParam();
    // The test environment, with the case's own variables over it.
    std::vector<std::string> env = test_environment();
    for (const std::string &own : c.env) {
        const std::string name = own.substr(0, own.find('=') + 1);
        std::erase_if(env, [&](const std::string &e) { return e.rfind(name, 0) == 0; });
        env.push_back(own);
    }
    const std::string input = c.input.empty() ? "/dev/null" : write_file(c.name + ".stdin", c.input);
    const run_result r = run(QUARN_BIN, c.args, env, input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Files, CaseFiles, ::testing::ValuesIn(read_case_files(QUARN_CASES_DIR)),
                         [](const auto &info) { return info.param.name; });

} // namespace
