// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// What the fuzzers of the plug-in share: the plug-in's descriptors
// registered in-process, a fixed service table, stored data read back by
// its byte offsets, and the way a broken invariant is reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn.h"
#include "descriptor_calls.hpp"
#include "test_support.hpp"

namespace fuzz {

// The service table of every fuzzer, in place of the system's.
using test_support::install_services;

// Registers the plug-in's six descriptors with the host (once), catches
// fatal errors and installs the service table.
void setup();

// The descriptor for a selector byte: registration index selector % 6.
const target_descriptor &descriptor(unsigned selector);
bool is_dnat(const target_descriptor &target);

// Stored data of any of the three layouts in the 44-byte form, read by
// byte offset (the fuzzers do not use the plug-in's own conversions).
struct range_view {
    uint32_t range_count = 0;  // the 20-byte layout only
    uint32_t flags = 0;
    unsigned char min_addr[16] = {};
    unsigned char max_addr[16] = {};
    uint16_t min_port = 0;   // network byte order, as stored
    uint16_t max_port = 0;
    uint16_t base_port = 0;  // the 44-byte layout only
    uint16_t padding = 0;
};
range_view read_stored(std::span<const unsigned char> data);

// Whether the successor language has words for a stored record of target:
// no shifted port map, no address range (in the family's bytes) or port
// range whose upper end is below its lower end, a DNAT record with an
// address or ports, a REDIRECT record without addresses.
bool translatable(const target_descriptor &target, const range_view &view);

// "0a 00 00 01" style hex of stored bytes.
using test_support::hex;

// Prints what broke, with the case that broke it, and aborts (a finding).
[[noreturn]] void broken(std::string_view what, std::string_view detail);

} // namespace fuzz
