// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Service names for port text: the table, services files and their
// faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

#include "fixture.hpp"
#include "quarn/host.h"
#include "descriptor_calls.hpp"
#include "host_test_support.hpp"

namespace {

using namespace host_test;

// Loading a services file replaces the table that quarn_service_to_port reads, and that table
// outlives the test. TearDown therefore puts the fixture's table back after each test, whether it
// passed or failed, so that no later test looks names up in a table left by this one.
class HostServices : public HostTest {
protected:
    void TearDown() override { fixture::install_services(); }
};

TEST_F(HostServices, TheTableAndServicesFiles)
{
    fixture::install_services();
    struct {
        const char *name;
        const char *protocol;
        int port;
    } table_cases[] = {
        {"http", nullptr, 80},       {"3com-tsmux", nullptr, 106}, {"http-alt", "tcp", 8080},
        {"domain", "udp", 53},       {"gopher", nullptr, -1},      {"HTTP", nullptr, -1},
        {"", nullptr, -1},           {nullptr, nullptr, -1},
    };
    for (const auto &c : table_cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(quarn_service_to_port(c.name, c.protocol), c.port);
    }

    temp_dir dir;
    const std::string path = (dir.path / "services").string();
    std::ofstream(path) << "# a small services file\n"
                           "\n"
                           "echo\t\t7/tcp\n"
                           "echo\t\t7/udp\n"
                           "www  8008/tcp  web  # an alias\n"
                           "  talk 517/udp\n";
    std::string error;
    ASSERT_TRUE(quarn::load_service_file(path, error)) << error;
    struct {
        const char *name;
        const char *protocol;
        int port;
    } file_cases[] = {
        {"echo", nullptr, 7}, {"echo", "udp", 7},   {"www", nullptr, 8008}, {"web", "tcp", 8008},
        {"web", "udp", -1},   {"talk", "tcp", -1},  {"talk", nullptr, 517}, {"http", nullptr, -1},
    };
    for (const auto &c : file_cases) {
        SCOPED_TRACE(testing::Message() << c.name << "/" << (c.protocol ? c.protocol : "any"));
        EXPECT_EQ(quarn_service_to_port(c.name, c.protocol), c.port);
    }

    std::ofstream(path) << "echo 7/tcp\nbroken 70000/tcp\n";
    EXPECT_FALSE(quarn::load_service_file(path, error));
    EXPECT_EQ(error, path + ":2: not a service entry (name port/protocol [aliases])");
    for (const char *line : {"lonely\n", "name 80\n", "name 80/\n", "name /tcp\n", "name x/tcp\n"}) {
        std::ofstream(path) << line;
        EXPECT_FALSE(quarn::load_service_file(path, error)) << line;
    }
    EXPECT_EQ(quarn_service_to_port("www", nullptr), 8008) << "a refused file keeps the table";
    EXPECT_FALSE(quarn::load_service_file((dir.path / "none").string(), error));
    EXPECT_EQ(error.rfind("cannot read " + (dir.path / "none").string() + ": ", 0), 0u) << error;

    // Words are separated by any blank of a rule-set line: a form feed and
    // a vertical tab too, as space, tab and CR.
    std::ofstream(path) << "feed\f9/tcp\fpaper\n"
                           "tab\v11/udp\r\n";
    ASSERT_TRUE(quarn::load_service_file(path, error)) << error;
    EXPECT_EQ(quarn_service_to_port("feed", "tcp"), 9);
    EXPECT_EQ(quarn_service_to_port("paper", nullptr), 9);
    EXPECT_EQ(quarn_service_to_port("tab", "udp"), 11);
    EXPECT_EQ(quarn_service_to_port("feed\f9/tcp\fpaper", nullptr), -1);
}

// Lines a services file may not hold: each refused at its own line number,
// the table in use kept.
TEST_F(HostServices, BadLinesOfAServicesFileAreRefusedWithTheirLineNumber)
{
    temp_dir dir;
    const std::string path = (dir.path / "services").string();
    const std::string good = "echo 7/tcp\n";
    // One byte over the limit of 65536.
    const std::string over_long(65537, 'x');
    // Texts with a NUL pass their length explicitly, since a string built from a bare literal
    // would end at the first NUL.
    const struct {
        const char *name;
        std::string text;
        std::string error;  // after "PATH:"
    } cases[] = {
        {"NUL at the start", good + std::string("\0http 80/tcp\n", 13), "2: line holds a NUL byte"},
        {"NUL inside", good + std::string("http 80/tcp\0\nssh 22/tcp\n", 24),
         "2: line holds a NUL byte"},
        {"NUL in a comment", std::string("echo 7/tcp # \0\n", 15), "1: line holds a NUL byte"},
        {"NUL on the last line", good + std::string("\0", 1), "2: line holds a NUL byte"},
        {"over-long line", good + good + over_long + "\n" + good, "3: line is longer than 65536 bytes"},
        {"over-long comment", "#" + over_long + "\n", "1: line is longer than 65536 bytes"},
        {"over-long last line", good + over_long, "2: line is longer than 65536 bytes"},
        {"bad after a long good line", "www 8008/tcp" + std::string(65536 - 12, ' ') + "\nlonely\n",
         "2: not a service entry (name port/protocol [aliases])"},
    };
    fixture::install_services();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        // Fresh for each case, so a message left by the case before cannot satisfy the comparison.
        std::string error;
        EXPECT_FALSE(quarn::load_service_file(path, error));
        EXPECT_EQ(error, path + ":" + c.error);
        // The fixture's table has no "echo", so finding it would mean that good lines ahead of the
        // bad one had been taken in.
        EXPECT_EQ(quarn_service_to_port("echo", nullptr), -1) << "the table in use is kept";
        EXPECT_EQ(quarn_service_to_port("http", nullptr), 80);
    }

    // A line exactly at the limit is an entry like any other.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "www 8008/tcp" << std::string(65536 - 12, ' ') << "\n";
    std::string error;
    ASSERT_TRUE(quarn::load_service_file(path, error)) << error;
    EXPECT_EQ(quarn_service_to_port("www", nullptr), 8008);
}

// A large table: every name found, the first entry of a name that fits the
// protocol wins, and a name not in the table is not found.
TEST_F(HostServices, ALargeTableKeepsTheOrderOfTheFile)
{
    temp_dir dir;
    const std::string path = (dir.path / "services").string();
    {
        // The inner block closes the file before it is loaded.
        std::ofstream file(path);
        for (int i = 0; i < 50000; ++i)
            file << "svc" << i << " " << i << "/tcp alias" << i << "\n";
        // "svc7" now has 7/tcp, 9/udp and 10/udp in that order: any protocol gives 7, udp gives 9
        // and never 10. "late" has udp first, so any protocol gives 11 and tcp gives 12.
        file << "svc7 9/udp\nsvc7 10/udp\nlate 11/udp\nlate 12/tcp\n";
    }
    std::string error;
    ASSERT_TRUE(quarn::load_service_file(path, error)) << error;
    // Port 0 is a real result, distinct from -1. "svc50000" is one past the last name written, and
    // "svc" is only a prefix of names in the table.
    const struct {
        const char *name;
        const char *protocol;
        int port;
    } cases[] = {
        {"svc0", nullptr, 0},         {"alias0", "tcp", 0},       {"svc49999", nullptr, 49999},
        {"alias12345", nullptr, 12345}, {"svc7", nullptr, 7}, {"svc7", "udp", 9},
        {"late", nullptr, 11},        {"late", "tcp", 12},        {"late", "sctp", -1},
        {"svc50000", nullptr, -1},   {"svc", nullptr, -1},       {"", nullptr, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << "/" << (c.protocol ? c.protocol : "any"));
        EXPECT_EQ(quarn_service_to_port(c.name, c.protocol), c.port);
    }
}

// The table stays small whatever it is read from: a file without newlines
// is refused at its first line, the first entry of a name and protocol is
// the one kept (so a file of one line repeated holds one entry), and a
// file of more entries than any services table holds is refused.
TEST_F(HostServices, TheTableIsBoundedWhateverTheFile)
{
    std::string error;
    EXPECT_FALSE(quarn::load_service_file("/dev/zero", error));
    EXPECT_EQ(error, "/dev/zero:1: line is longer than 65536 bytes");

    temp_dir dir;
    const std::string path = (dir.path / "services").string();
    {
        std::ofstream file(path);
        for (int i = 0; i < 300000; ++i)
            file << "a " << (i % 3 == 2 ? "1/udp" : i == 0 ? "1/tcp" : "2/tcp") << " b\n";
    }
    ASSERT_TRUE(quarn::load_service_file(path, error)) << error;
    EXPECT_EQ(quarn_service_to_port("a", "tcp"), 1) << "the first entry of a/tcp is kept";
    EXPECT_EQ(quarn_service_to_port("b", "udp"), 1);
    EXPECT_EQ(quarn_service_to_port("a", nullptr), 1);

    constexpr std::size_t limit = 200000;  // the manual's limit
    {
        std::ofstream file(path);
        for (std::size_t i = 0; i < limit / 2 + 10; ++i)
            file << "svc" << i << " " << i % 65536 << "/tcp alias" << i << "\n";
    }
    EXPECT_FALSE(quarn::load_service_file(path, error));
    EXPECT_EQ(error, path + ":" + std::to_string(limit / 2 + 1) + ": more than "
                         + std::to_string(limit)
                         + " service entries (no services table holds that many)");
    EXPECT_EQ(quarn_service_to_port("a", "tcp"), 1) << "the table in use is kept";
}

} // namespace
