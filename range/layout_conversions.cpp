// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Conversions between the stored target-data layouts and the working
// nat_range. Plain copies into records the caller owns; nothing is allocated.
#include <cstring>

#include "layout_conversions.h"

// The 40-byte layout is the first 40 bytes of the 44-byte one, field for
// field, so widening and narrowing are one copy each.
static_assert(offsetof(nat_range, base_port) == sizeof(nat_range_basic),
              "nat_range_basic is the head of nat_range");

nat_range widen_ipv4_range_set(const ipv4_range_set &stored)
{
    // Bytes 4-15 of both address fields stay zero: the renderers compare all
    // 16 bytes to tell a single address from a range.
    nat_range range{};
    range.flags = stored.flags;
    std::memcpy(range.min_addr, &stored.min_ip, sizeof stored.min_ip);
    std::memcpy(range.max_addr, &stored.max_ip, sizeof stored.max_ip);
    range.min_port = stored.min_port;
    range.max_port = stored.max_port;
    return range;
}

nat_range widen_nat_range_basic(const nat_range_basic &stored)
{
    nat_range range{};
    std::memcpy(&range, &stored, sizeof stored);
    return range;
}

void narrow_nat_range_basic(const nat_range &range, nat_range_basic &stored)
{
    // RANGE_PORT_SHIFT stays in flags although base_port is dropped: the
    // final check looks for it there.
    std::memcpy(&stored, &range, sizeof stored);
}

void write_back_addresses(const nat_range &range, ipv4_range_set &stored)
{
    std::memcpy(&stored.min_ip, range.min_addr, sizeof stored.min_ip);
    std::memcpy(&stored.max_ip, range.max_addr, sizeof stored.max_ip);
}

void write_back_ports(const nat_range &range, ipv4_range_set &stored)
{
    stored.min_port = range.min_port;
    stored.max_port = range.max_port;
}

void merge_flags(const nat_range &range, ipv4_range_set &stored)
{
    stored.flags |= range.flags;
}
