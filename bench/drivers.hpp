// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The records a benchmark hands to the plug-in's callbacks, made once per
// case the way a host makes them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cases.hpp"
#include "nat_range.h"
#include "quarn.h"

namespace bench {

// One option handed to parse_fn as the host hands it: the matched row of
// the descriptor's table, target data the size of the layout, and a rule
// entry with the protocol at the family's offset. Parsing the same option
// again into the same data gives the same data, so it is not reset.
struct parse_driver {
    const parse_case *c;
    const target_descriptor *target;
    const option_entry *entry;
    alignas(8) unsigned char data[sizeof(nat_range)];
    alignas(16) unsigned char rule[256];
    option_call call;
    std::string option_word;
    std::vector<std::string_view> words;  // for the host's build_rule
    final_check_call check;

    explicit parse_driver(const parse_case &pc);

    void parse() { target->parse_fn(&call); }
};

constexpr std::size_t ADDRESS_TEXT = 46;  // INET6_ADDRSTRLEN

// A stored rule, built once through the host, in a target_entry of its own,
// with the pieces its floors need.
struct render_driver {
    const render_case *c;
    const target_descriptor *target;
    std::vector<unsigned char> data;
    alignas(8) unsigned char entry[sizeof(target_entry) + sizeof(nat_range)];
    xlate_params params;
    nat_range range;    // the data widened, as the callbacks see it
    int format_family;  // REDIRECT formats with family 2
    int addresses;      // how many addresses and ports the text shows
    int ports;
    unsigned char address[2][16];
    unsigned short port[2];  // host order

    explicit render_driver(const render_case &rc);

    const target_entry *stored() const { return params.target; }
};

} // namespace bench
