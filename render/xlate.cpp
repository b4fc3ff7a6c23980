// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Translation output: the target's words in the successor rule language,
// appended to the host's buffer through qn_xlate_add, which adds no
// separator of its own. DNAT becomes "dnat to 10.0.0.1:80 random,persistent",
// REDIRECT "redirect to :80-90 random". The words of one translation are
// appended in one call.
#include "nat_render.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "layout_conversions.h"

namespace {

// The words of one translation, gathered before they are handed to the
// host in one qn_xlate_add call: the host sees the same text as from one
// call per word. Widest: "redirect to " or "dnat to ", the widest range
// text (111), " random" and ",persistent".
constexpr std::size_t WORDS_SIZE = 160;
static_assert(WORDS_SIZE > 8 + (RANGE_TEXT_SIZE - 1) + 7 + 11, "room for the widest translation");

struct words {
    char text[WORDS_SIZE];
    std::size_t used = 0;  // text[used] is the terminator; used < WORDS_SIZE

    // Appends piece, cut at the bound (never reached with WORDS_SIZE).
    void add(const char *piece)
    {
        std::size_t length = std::min(std::strlen(piece), sizeof text - 1 - used);
        std::memcpy(text + used, piece, length);
        used += length;
        text[used] = '\0';
    }
};

} // namespace

int xlate_dnat(qn_xlate_buffer *buffer, const nat_range &range, int family)
{
    const char *text = format_range(range, family);
    // The successor language has no shifted port map: decline before
    // anything is appended, so the buffer stays as it was.
    if (range.flags & RANGE_PORT_SHIFT)
        return 0;
    words out;
    out.add("dnat");
    if (*text != '\0') {
        out.add(" to ");
        out.add(text);
    }
    const char *separator = " ";
    if (range.flags & RANGE_RANDOM) {
        out.add(separator);
        out.add("random");
        separator = ",";
    }
    if (range.flags & RANGE_PERSISTENT) {
        out.add(separator);
        out.add("persistent");
    }
    qn_xlate_add(buffer, "%s", out.text);
    return 1;
}

int xlate_redirect(qn_xlate_buffer *buffer, const nat_range &range)
{
    // REDIRECT ranges carry no addresses, so family 2 serves both descriptors;
    // the colon before the ports stays: "redirect to :80-90".
    const char *text = format_range(range, 2);
    words out;
    out.add("redirect");
    if (*text != '\0') {
        out.add(" to ");
        out.add(text);
    }
    if (range.flags & RANGE_RANDOM)
        out.add(" random");
    qn_xlate_add(buffer, "%s", out.text);
    return 1;
}

int dnat_xlate_ipv4_v0(qn_xlate_buffer *buffer, const xlate_params *params)
{
    return xlate_dnat(buffer, widen_ipv4_range_set(stored_data<ipv4_range_set>(params->target)), 2);
}

int redirect_xlate_ipv4_v0(qn_xlate_buffer *buffer, const xlate_params *params)
{
    return xlate_redirect(buffer, widen_ipv4_range_set(stored_data<ipv4_range_set>(params->target)));
}

int dnat_xlate_ipv6_v1(qn_xlate_buffer *buffer, const xlate_params *params)
{
    return xlate_dnat(buffer, widen_nat_range_basic(stored_data<nat_range_basic>(params->target)),
                      10);
}

int redirect_xlate_ipv6_v0(qn_xlate_buffer *buffer, const xlate_params *params)
{
    return xlate_redirect(buffer,
                          widen_nat_range_basic(stored_data<nat_range_basic>(params->target)));
}

// The 44-byte data is translated where it lies.
int dnat_xlate_ipv4_v2(qn_xlate_buffer *buffer, const xlate_params *params)
{
    return xlate_dnat(buffer, stored_data<nat_range>(params->target), 2);
}

int dnat_xlate_ipv6_v2(qn_xlate_buffer *buffer, const xlate_params *params)
{
    return xlate_dnat(buffer, stored_data<nat_range>(params->target), 10);
}
