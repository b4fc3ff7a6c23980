// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Command tests as data: files of cases, each a command line, its standard
// input and the standard output, standard error and exit status expected,
// run by one runner (cases_test.cpp). A file (tests/cli/cases/*.cases)
// holds cases one after another:
//
//   === NAME                  a case (its test is FILE_NAME)
//   --- args                  one argument a line
//   --- env                   NAME=VALUE a line, over the test environment
//   --- stdin
//   --- stdout
//   --- stderr
//   --- status                a number (0 when not given)
//
// A section's lines each end with a newline; \! at the end of its last
// line leaves that newline out. In every line \\ is a backslash, \t \r \e
// a tab, a CR and an escape, \xNN any byte, and ${plugin_dir},
// ${probe_plugin_dir} (a plug-in whose option names begin one another), ${version},
// ${copyright_year}, ${bug_url} and ${homepage_url} stand for the build's
// own, ${option_list_after_target} for the list of quarn's own options
// that follow a target (quarn -j TARGET --list-options, after "--") and
// ${usage} for the usage text (quarn --help). Lines before the first case, and lines starting with "#" between
// sections, are comments.
#pragma once

#include <string>
#include <vector>

namespace quarn_test {

struct file_case {
    std::string name;  // FILE_NAME
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string input;
    std::string out;
    std::string err;
    int status = 0;
};

// The cases of every *.cases file in dir, in file and then case order;
// a malformed file adds a test failure and gives no cases.
std::vector<file_case> read_case_files(const std::string &dir);

// The form of one case in a file (the inverse of the reader).
std::string write_case(const file_case &c);

} // namespace quarn_test
