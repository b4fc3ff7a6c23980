// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The floors: for each measured path, the C library calls it cannot avoid
// on the same input, cut apart beforehand. Each floor is one out-of-line
// floor_* call, so that callgrind counts its calls and instructions
// (bench/callgrind_paths.py).
#pragma once

#include <cstddef>

#include "cases.hpp"
#include "drivers.hpp"
#include "nat_render.h"

namespace bench {

// A parse: inet_pton for each address and strtoul for each port number.
void floor_parse(const parse_case *c, unsigned char (&field)[16]);

// The final check makes no C library call; its floor is the indirect call
// of a callback that does nothing.
void floor_check(final_check_call *call);

// The formatter: inet_ntop for each address, the brackets and the dash
// stored directly, one snprintf for the ports.
const char *floor_format(const render_driver &d, char (&text)[RANGE_TEXT_SIZE]);

// The address texts of a listing, save or translation floor.
struct address_texts {
    char text[2][ADDRESS_TEXT];
};

// inet_ntop of each address of d into a.
void convert_addresses(const render_driver &d, address_texts &a);

// Listing and save: the address texts, then one printf of format.
void floor_print(const render_driver &d, const char *format, address_texts &a);

// Translation: the address texts, then one snprintf of the case's format.
void floor_translate(const render_driver &d, address_texts &a, char (&text)[256]);

// The text one formatted write of format gives with the pieces of d (the
// address texts in a, then the ports), into buffer.
void format_pieces(const render_driver &d, const char *format, const address_texts &a,
                   char *buffer, std::size_t size);

} // namespace bench
