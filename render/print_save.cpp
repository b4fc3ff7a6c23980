// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Listing and save output. Every word goes to standard output after one
// space, with no newline: the rest of the line is the host's. Listing text is
// for people (to:10.0.0.1:80); save text is the options as a user types them
// (--to-destination 10.0.0.1:80), for the parse callbacks to read back.
#include "nat_render.h"

#include <cstdio>

#include "layout_conversions.h"

namespace {

// Prefixes of the range text and of the flag words.
constexpr const char DNAT_PRINT[] = "to:";
constexpr const char DNAT_SAVE[] = "--to-destination ";
constexpr const char REDIRECT_PRINT[] = "redir ports ";
constexpr const char REDIRECT_SAVE[] = "--to-ports ";
constexpr const char PRINT_FLAGS[] = "";
constexpr const char SAVE_FLAGS[] = "--";

} // namespace

void print_range(const nat_range &range, int family, const char *prefix,
                 const char *flag_prefix, bool drop_colon)
{
    const char *text = format_range(range, family);
    if (*text != '\0') {
        // REDIRECT's option takes its ports without the colon.
        if (drop_colon && *text == ':')
            ++text;
        std::printf(" %s%s", prefix, text);
    }
    if (range.flags & RANGE_RANDOM)
        std::printf(" %srandom", flag_prefix);
    if (range.flags & RANGE_PERSISTENT)
        std::printf(" %spersistent", flag_prefix);
}

// The 20- and 40-byte layouts are widened into a local nat_range; the
// 44-byte one is rendered where it lies. REDIRECT formats with family 2 on
// both descriptors: its ranges carry no addresses, so the family changes
// nothing in their text.

void dnat_print_ipv4_v0(const void *, const target_entry *target, int)
{
    print_range(widen_ipv4_range_set(stored_data<ipv4_range_set>(target)), 2, DNAT_PRINT, PRINT_FLAGS,
                false);
}

void redirect_print_ipv4_v0(const void *, const target_entry *target, int)
{
    print_range(widen_ipv4_range_set(stored_data<ipv4_range_set>(target)), 2, REDIRECT_PRINT,
                PRINT_FLAGS, true);
}

void dnat_print_ipv6_v1(const void *, const target_entry *target, int)
{
    print_range(widen_nat_range_basic(stored_data<nat_range_basic>(target)), 10, DNAT_PRINT,
                PRINT_FLAGS, false);
}

void redirect_print_ipv6_v0(const void *, const target_entry *target, int)
{
    print_range(widen_nat_range_basic(stored_data<nat_range_basic>(target)), 2, REDIRECT_PRINT,
                PRINT_FLAGS, true);
}

void dnat_print_ipv4_v2(const void *, const target_entry *target, int)
{
    print_range(stored_data<nat_range>(target), 2, DNAT_PRINT, PRINT_FLAGS, false);
}

void dnat_print_ipv6_v2(const void *, const target_entry *target, int)
{
    print_range(stored_data<nat_range>(target), 10, DNAT_PRINT, PRINT_FLAGS, false);
}

void dnat_save_ipv4_v0(const void *, const target_entry *target)
{
    print_range(widen_ipv4_range_set(stored_data<ipv4_range_set>(target)), 2, DNAT_SAVE, SAVE_FLAGS,
                false);
}

void redirect_save_ipv4_v0(const void *, const target_entry *target)
{
    print_range(widen_ipv4_range_set(stored_data<ipv4_range_set>(target)), 2, REDIRECT_SAVE,
                SAVE_FLAGS, true);
}

void dnat_save_ipv6_v1(const void *, const target_entry *target)
{
    print_range(widen_nat_range_basic(stored_data<nat_range_basic>(target)), 10, DNAT_SAVE,
                SAVE_FLAGS, false);
}

void redirect_save_ipv6_v0(const void *, const target_entry *target)
{
    print_range(widen_nat_range_basic(stored_data<nat_range_basic>(target)), 2, REDIRECT_SAVE,
                SAVE_FLAGS, true);
}

void dnat_save_ipv4_v2(const void *, const target_entry *target)
{
    print_range(stored_data<nat_range>(target), 2, DNAT_SAVE, SAVE_FLAGS, false);
}

void dnat_save_ipv6_v2(const void *, const target_entry *target)
{
    print_range(stored_data<nat_range>(target), 10, DNAT_SAVE, SAVE_FLAGS, false);
}
