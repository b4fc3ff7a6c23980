// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Shared by the range_*_test.cpp tables: one case is a rule built through the
// host and the real plug-in (descriptor, protocol, options in order) and
// either the exact target data after the final check or the exact message
// that ended the run with status 2.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "descriptor_calls.hpp"
#include "heap_count.hpp"

namespace range_case {

// flags and range_count are in host byte order; the tables write them
// little-endian, every address and port in network byte order.
static_assert(std::endian::native == std::endian::little, "the tables hold little-endian flags");

// 16-byte address fields of the 40- and 44-byte layouts: an IPv4 address
// fills bytes 0-3 and the other 12 stay zero.
#define ADDR4(a) a "000000000000000000000000"
#define NO_ADDR "00000000000000000000000000000000"

// A registration, by target name, family and revision.
struct layout {
    const char *target;
    uint16_t family;
    int revision;
};
inline constexpr layout dnat4_r0{"DNAT", 2, 0};        // ipv4_range_set, 20 bytes
inline constexpr layout redirect4{"REDIRECT", 2, 0};   // ipv4_range_set, 20 bytes
inline constexpr layout dnat6_r1{"DNAT", 10, 1};       // nat_range_basic, 40 bytes
inline constexpr layout redirect6{"REDIRECT", 10, 0};  // nat_range_basic, 40 bytes
inline constexpr layout dnat4_r2{"DNAT", 2, 2};        // nat_range, 44 bytes
inline constexpr layout dnat6_r2{"DNAT", 10, 2};       // nat_range, 44 bytes

// Protocol numbers.
inline constexpr uint16_t any = 0, icmp = 1, tcp = 6, udp = 17, dccp = 33, sctp = 132;

// What the rule must give: stored bytes (hex, spaces ignored) or a message.
struct expectation {
    bool accepted;
    std::string_view text;
};
constexpr expectation stored(std::string_view hex) { return {true, hex}; }
constexpr expectation refused(std::string_view message) { return {false, message}; }

// The refusal of ports for a protocol that has none.
inline constexpr std::string_view ports_refused = "Need TCP, UDP, SCTP or DCCP with port specification";

struct rule {
    layout where;
    uint16_t protocol;
    std::vector<std::string_view> options;
    expectation expect;
};

inline void PrintTo(const rule &c, std::ostream *out)
{
    *out << c.where.target << " family " << c.where.family << " revision " << c.where.revision
         << ", protocol " << c.protocol << ":";
    for (std::string_view word : c.options)
        *out << " " << word;
}

// Runs build() many times: a working copy left behind on any path,
// returning or failing, makes the heap grow by at least one block (16 bytes
// or more) per run. The first runs settle the host's and the allocator's
// caches; a block or two may still move between the allocator's free lists
// and its per-thread cache (which counts as held), so the bound is half a
// block per run rather than none at all. The test calls
// SKIP_UNLESS_THE_HEAP_IS_COUNTED() first.
template <typename Build>
void expect_heap_steady(Build build)
{
    constexpr int settle = 4, repeats = 64;
    for (int i = 0; i < settle; ++i)
        build();
    const std::size_t before = heap_count::heap_in_use();
    for (int i = 0; i < repeats; ++i)
        build();
    const std::size_t after = heap_count::heap_in_use();
    const std::size_t grown = after > before ? after - before : 0;
    EXPECT_LT(grown, std::size_t{repeats * 8}) << "heap grew by " << grown << " bytes over "
                                               << repeats << " runs";
}

// What a rule gave, against what it should.
inline void expect_result(const quarn::outcome &result, std::span<const unsigned char> data,
                          const expectation &expect)
{
    if (expect.accepted) {
        EXPECT_TRUE(result.ok) << result.message;
        EXPECT_EQ(fixture::hex(data), fixture::hex(fixture::unhex(expect.text)));
    } else {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.message, expect.text);
    }
}

// Builds the rule through the host and compares.
inline void expect_rule(const rule &c)
{
    const target_descriptor *target = fixture::descriptor(c.where.target, c.where.family,
                                                          c.where.revision);
    ASSERT_NE(target, nullptr);
    const fixture::built b = fixture::build(*target, c.protocol, c.options);
    expect_result(b.result, b.data, c.expect);
}

// Checks that building the rule, accepted or refused, leaks nothing.
inline void expect_rule_leaves_no_copy(const rule &c)
{
    const target_descriptor *target = fixture::descriptor(c.where.target, c.where.family,
                                                          c.where.revision);
    ASSERT_NE(target, nullptr);
    expect_heap_steady([&] { (void)fixture::build(*target, c.protocol, c.options); });
}

} // namespace range_case
