// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "fuzz_common.hpp"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nat_range.h"
#include "nat_targets.h"

namespace fuzz {

void setup()
{
    // The static initializer runs on the first call only, so every input may call setup() without
    // registering the descriptors again.
    static const bool done = [] {
        install_services();
        quarn_register_targets(nat_targets, 6);
        return true;
    }();
    (void)done;
}

const target_descriptor &descriptor(unsigned selector)
{
    // The modulus must equal the count registered in setup(); selector 200 gives index 2.
    return nat_targets[selector % 6];
}

bool is_dnat(const target_descriptor &target)
{
    return std::strcmp(target.target_name, "DNAT") == 0;
}

range_view read_stored(std::span<const unsigned char> data)
{
    range_view view;
    // Copied with memcpy because the bytes may be unaligned; the size checks below keep the
    // offsets in bounds.
    auto u32 = [&](std::size_t at) {
        uint32_t value;
        std::memcpy(&value, data.data() + at, sizeof value);
        return value;
    };
    auto u16 = [&](std::size_t at) {
        uint16_t value;
        std::memcpy(&value, data.data() + at, sizeof value);
        return value;
    };
    // IPv4 only: bytes 4-15 of both addresses stay zero.
    if (data.size() == 20) {
        view.range_count = u32(0);
        view.flags = u32(4);
        std::memcpy(view.min_addr, data.data() + 8, 4);
        std::memcpy(view.max_addr, data.data() + 12, 4);
        view.min_port = u16(16);
        view.max_port = u16(18);
        return view;
    }
    // Both larger layouts share their first 40 bytes; broken() does not return, so no other size
    // reaches the reads below.
    if (data.size() != 40 && data.size() != 44)
        broken("stored data size", std::to_string(data.size()));
    view.flags = u32(0);
    std::memcpy(view.min_addr, data.data() + 4, 16);
    std::memcpy(view.max_addr, data.data() + 20, 16);
    view.min_port = u16(36);
    view.max_port = u16(38);
    if (data.size() == 44) {
        view.base_port = u16(40);
        view.padding = u16(42);
    }
    return view;
}

bool translatable(const target_descriptor &target, const range_view &view)
{
    const bool dnat = is_dnat(target);
    const std::size_t address_size = dnat && target.family == 10 ? 16 : 4;
    if ((view.flags & RANGE_PORT_SHIFT) != 0)
        return false;
    // Addresses are in network byte order, so memcmp orders them numerically; equal ends pass.
    if ((view.flags & RANGE_MAP_ADDRS) != 0
        && (!dnat || std::memcmp(view.max_addr, view.min_addr, address_size) < 0))
        return false;
    // Compared in host order: on a little-endian machine the stored ports 255 and 256 read as
    // 65280 and 1, which would look reversed.
    if ((view.flags & RANGE_PORTS_SET) != 0 && ntohs(view.max_port) < ntohs(view.min_port))
        return false;
    return !dnat || (view.flags & (RANGE_MAP_ADDRS | RANGE_PORTS_SET)) != 0;
}

void broken(std::string_view what, std::string_view detail)
{
    // The views need not be NUL-terminated, hence the explicit lengths.
    std::fprintf(stderr, "\nbroken: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzz
