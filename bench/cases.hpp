// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The inputs of quarn_bench: the option texts whose parse is measured and
// the stored rules whose rendering is measured, with what each one's floor
// needs to do the same job.
#pragma once

#include <cstdint>
#include <span>

namespace bench {

struct parse_case {
    const char *name;
    const char *target;
    uint16_t family;
    int revision;
    uint16_t protocol;
    const char *option;  // without the dashes
    const char *text;
    // The floor's input, cut apart beforehand: each address for inet_pton,
    // and the port numbers joined by '-' for strtoul.
    const char *addresses[2];
    const char *ports;
    int allocs;  // none: the text is read where it is, without a working copy
};

// Which pieces a rendered range has: addresses (A) and ports (P).
enum class shape { A, AP, APP, AAPP, P, PP };

struct render_case {
    const char *name;
    const char *target;
    uint16_t family;
    int revision;
    uint16_t protocol;
    const char *words[6];  // the rule's target options; nullptr ends them
    shape pieces;
    // The floor writes each text with one formatted call: the address
    // texts (%s) first, then the ports (%hu).
    const char *list_format;
    const char *save_format;
    const char *xlate_format;
};

std::span<const parse_case> parse_cases();
std::span<const render_case> render_cases();

} // namespace bench
