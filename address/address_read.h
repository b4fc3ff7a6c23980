// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Addresses read from text, accepting exactly the texts that the POSIX
// text-to-address conversion (inet_pton) of the C library accepts and
// giving the same bytes, without a terminated copy of the text:
// IPv4 as four decimal numbers 0-255 with a dot between them, none with a
// leading zero; IPv6 as groups of one to four hex digits (either case)
// with a colon between them, "::" at most once for one or more zero
// groups, and the last 32 bits optionally in dotted decimal.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads the length bytes at text as an address of family 2 (into 4 bytes
// at field) or 10 (into 16). Returns false, with nothing written, when the
// text is no such address or the family is neither.
bool read_address(int family, const char *text, std::size_t length, uint8_t *field);
