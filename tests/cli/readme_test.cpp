// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The README's console examples give the output shown.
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

// the README

// One "$ command" of a console block in the README and the lines shown
// after it. A command ending in <<'EOF' takes the lines up to EOF with it.
struct readme_example {
    int line = 0;
    std::string command;
    std::string output;
};

std::vector<readme_example> readme_examples(const std::string &path)
{
    std::vector<readme_example> examples;
    std::istringstream lines(read_file(path));
    bool in_console = false;
    std::string heredoc_end;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (!in_console) {
            in_console = line == "```console";
            continue;
        }
        if (!heredoc_end.empty()) {
            examples.back().command += "\n" + line;
            if (line == heredoc_end)
                heredoc_end.clear();
        } else if (line == "```") {
            in_console = false;
        } else if (line.starts_with("$ ")) {
            examples.push_back({number, line.substr(2), ""});
            const size_t here = line.rfind("<<'");
            if (here != std::string::npos && line.ends_with("'"))
                heredoc_end = line.substr(here + 3, line.size() - here - 4);
        } else if (!examples.empty()) {
            examples.back().output += line + "\n";
        }
    }
    return examples;
}

// Every console example of the README, run as a user runs it: in order, by
// bash, from a directory laid out as the top of the source tree after the
// build (bench/ and an empty build/), with the built quarn on the PATH.
TEST(Readme, ConsoleExamplesGiveTheOutputShown)
{
    const std::vector<readme_example> examples = readme_examples(QUARN_SOURCE_DIR "/README.md");
    ASSERT_FALSE(examples.empty());
    const fs::path top = fs::path(scratch_dir::path()) / "readme";
    fs::create_directories(top / "build");
    fs::create_directory_symlink(fs::path(QUARN_SOURCE_DIR) / "bench", top / "bench");
    const std::vector<std::string> env = {
        "PATH=" + fs::path(QUARN_BIN).parent_path().string() + ":/usr/bin:/bin",
        "HOME=" + top.string()};
    for (const readme_example &example : examples) {
        SCOPED_TRACE("README.md:" + std::to_string(example.line) + ": " + example.command);
        const run_result r =
            run("/bin/bash", {"--norc", "--noprofile", "-c", "cd \"$1\" && eval \"$2\" 2>&1", "bash",
                              top.string(), example.command},
                env);
        EXPECT_EQ(r.out, example.output);
        EXPECT_EQ(r.err, "");
    }
}

} // namespace
