// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// What the host library's tests share: the family numbers, option rows and
// a temporary directory for descriptors of their own, and the fixture host
// every test runs on.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "descriptor_calls.hpp"

namespace host_test {

constexpr uint16_t IPV4 = 2;
constexpr uint16_t IPV6 = 10;

inline option_entry row(const char *name, unsigned int kind, unsigned int id, unsigned int flags)
{
    option_entry entry{};
    entry.name = name;
    entry.kind = kind;
    entry.id = id;
    entry.flags = flags;
    return entry;
}

inline bool all_zero(const void *bytes, std::size_t size)
{
    const auto *p = static_cast<const unsigned char *>(bytes);
    return std::all_of(p, p + size, [](unsigned char b) { return b == 0; });
}

// A temporary directory removed at the end of the test.
struct temp_dir {
    std::filesystem::path path;
    temp_dir()
    {
        char name[] = "/tmp/quarn_host_test.XXXXXX";
        path = mkdtemp(name);
    }
    ~temp_dir() { std::filesystem::remove_all(path); }
};

// Every test here runs on the fixture host: the plug-in loaded and fatal
// errors caught, also for the tests that drive descriptors of their own.
class HostTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(fixture::descriptor("DNAT", IPV4, 0), nullptr); }
};
using HostLoading = HostTest;
using HostRules = HostTest;
using HostFatalErrors = HostTest;
using HostOutput = HostTest;
using HostOperations = HostTest;

// Test-local descriptors ("PROBE") and their callbacks, for the tests of
// what the host hands to the callbacks and of the failures they raise.
// What a probing parse callback saw, one record per call.
struct parse_seen {
    std::string argument;  // "(none)" for a null arg_text
    const option_entry *entry;
    void *data;
    bool data_zero;  // target data all zero on entry, apart from earlier calls' marks
    uint16_t protocol_80;
    uint16_t protocol_128;
};
extern std::vector<parse_seen> parse_log;
extern std::vector<uint32_t> final_log;
extern std::size_t probe_size;

// Logs each call into parse_log and marks the data; the final check logs
// into final_log and marks the last byte.
void probe_parse(option_call *call);
void probe_final_check(final_check_call *call);
// A parse callback that marks the data and then fails on the text "bad",
// or fails with a copy of its argument still unreleased on "leak".
void failing_parse(option_call *call);
// Refuses flag 7.
void failing_final_check(final_check_call *call);
// A parse callback that hands back a record other than the one it got.
void misusing_parse(option_call *call);

extern const option_entry probe_options[4];

target_descriptor probe_target(uint16_t family, void (*parse)(option_call *),
                               void (*check)(final_check_call *));

} // namespace host_test
