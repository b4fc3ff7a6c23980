// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Listing and save output. Every word goes to standard output after one
// space, with no newline: the rest of the line is the host's. Listing text is
// for people (to:10.0.0.1:80); save text is the options as a user types them
// (--to-destination 10.0.0.1:80), for the parse callbacks to read back.
#include "nat_render.h"

#include <cstdio>

#include "layout_conversions.h"
#include "word_buffer.h"

namespace {

// Prefixes of the range text and of the flag words.
constexpr std::string_view DNAT_PRINT = "to:";
constexpr std::string_view DNAT_SAVE = "--to-destination ";
constexpr std::string_view REDIRECT_PRINT = "redir ports ";
constexpr std::string_view REDIRECT_SAVE = "--to-ports ";
constexpr std::string_view PRINT_FLAGS = "";
constexpr std::string_view SAVE_FLAGS = "--";

// Widest: " --to-destination ", the widest range text, " --random" and
// " --persistent".
static_assert(WORD_BUFFER_SIZE > 1 + DNAT_SAVE.size() + (RANGE_TEXT_SIZE - 1) + 1
                                     + SAVE_FLAGS.size() + 6 + 1 + SAVE_FLAGS.size() + 10,
              "room for the widest listing or save text");

} // namespace

void print_range(const nat_range &range, int family, std::string_view prefix,
                 std::string_view flag_prefix, bool drop_colon)
{
    char range_words[RANGE_TEXT_SIZE];
    const char *text = range_words;
    const char *end = write_range(range, family, range_words, sizeof range_words);
    word_buffer out;
    if (text != end) {
        // REDIRECT's option takes its ports without the colon.
        if (drop_colon && *text == ':')
            ++text;
        out.add(" ");
        out.add(prefix);
        out.add(std::string_view(text, static_cast<std::size_t>(end - text)));
    }
    if (range.flags & RANGE_RANDOM) {
        out.add(" ");
        out.add(flag_prefix);
        out.add("random");
    }
    if (range.flags & RANGE_PERSISTENT) {
        out.add(" ");
        out.add(flag_prefix);
        out.add("persistent");
    }
    if (out.used != 0)
        std::fwrite(out.text, 1, out.used, stdout);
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
