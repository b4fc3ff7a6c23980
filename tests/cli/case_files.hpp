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
//   --- file NAME             a file the case's command reads, put in the
//                             case's own folder, ${dir}, before it runs
//   --- stdin
//   --- stdout
//   --- stderr
//   --- status                a number (0 when not given)
//   --- jobs                  counts, such as "1 3": the case runs once for
//                             each, "--jobs COUNT" after its arguments, and
//                             each run must give what the case expects
//
// A section's lines each end with a newline; \! at the end of its last
// line leaves that newline out. In every line \\ is a backslash, \t \r \e
// a tab, a CR and an escape, \xNN any byte, and ${plugin_dir},
// ${probe_plugin_dir} (a plug-in whose option names begin one another), ${version},
// ${copyright_year}, ${bug_url} and ${homepage_url} stand for the build's
// own, ${option_list_after_target} for the list of quarn's own options
// that follow a target (quarn -j TARGET --list-options, after "--") and
// ${usage} for the usage text (quarn --help). ${dir}, the case's folder (in
// the test run's scratch folder), is put in when the case runs, in every
// section but status and jobs. Files and env given before the first case
// are every case's of the file (a case's own of the same name win). Lines
// before the first section, and lines starting with "#" after a "==="
// line and before its first section, are comments. A case whose run
// differs names its file and the line of the section that differs.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quarn_test {

struct file_case {
    std::string name;  // FILE_NAME
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::string input;
    std::string out;
    std::string err;
    int status = 0;
    std::vector<unsigned> jobs;  // empty: one run, without --jobs
    // Where the case is: "PATH:LINE" of its "===" line, and of the
    // sections that the run is held to.
    std::string where, out_where, err_where, status_where;
    // Not empty for a file that cannot be read: what is wrong, and where.
    std::string malformed;
};

// The cases of every *.cases file in dir, in file and then case order;
// a malformed file gives, instead of its cases, one that says what is
// wrong.
std::vector<file_case> read_case_files(const std::string &dir);

// The form of one case in a file (the inverse of the reader).
std::string write_case(const file_case &c);

} // namespace quarn_test
