// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Addresses as text, written byte for byte as the POSIX address-to-text
// conversion (inet_ntop) writes them, without its formatted-print calls:
// IPv4 in dotted decimal; IPv6 as eight groups of lowercase hex without
// leading zeros, the longest run of two or more zero groups (the first of
// equally long runs) written as "::", and the last 32 bits in dotted
// decimal when the address is IPv4-compatible (::a.b.c.d, the first six
// groups zero and the seventh not) or IPv4-mapped (::ffff:a.b.c.d).
#pragma once

#include <cstddef>
#include <cstdint>

// The room the widest text takes with its terminator (INET6_ADDRSTRLEN).
constexpr std::size_t ADDRESS_TEXT_SIZE = 46;

// Writes the text of the 4 bytes (family 2) or the 16 bytes (family 10) at
// address to out, terminated, when it fits in size bytes. Returns where
// the terminator is; nullptr, with nothing written, when the text does not
// fit or the family is neither.
char *write_address(int family, const uint8_t *address, char *out, std::size_t size);
