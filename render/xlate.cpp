// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Translation output: the target's words in the successor rule language,
// appended to the host's buffer through qn_xlate_add, which adds no
// separator of its own. DNAT becomes "dnat to 10.0.0.1:80 random,persistent",
// REDIRECT "redirect to :80-90 random". The words of one translation are
// appended in one call.
//
// A record that the language cannot say is declined (result 0, nothing
// appended): a shifted port map, an address or port range whose upper end
// is below its lower end (the language refuses a range of no size), a DNAT
// record with neither address nor ports ("dnat" alone does not parse), and a
// REDIRECT record with addresses.
#include "nat_render.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstring>
#include <string_view>

#include "layout_conversions.h"
#include "word_buffer.h"

namespace {

// The words of one translation, handed to the host in one qn_xlate_add
// call: the host sees the same text as from one call per word. Widest:
// "redirect to " or "dnat to ", the widest range text (111) with the two
// brackets that each address of a range gets, " random", ",fully-random"
// and ",persistent".
static_assert(WORD_BUFFER_SIZE > 12 + (RANGE_TEXT_SIZE - 1) + 2 + 7 + 13 + 11,
              "room for the widest translation");

struct words : word_buffer {
    // " to " and the range text. The language brackets each address of a
    // bracketed range: "[A-B]:P" is written "[A]-[B]:P" (an IPv6 address
    // text has no dash, so the first one inside the brackets is the range's).
    void add_range(const char *text)
    {
        add(" to ");
        const char *close = text[0] == '[' ? std::strchr(text, ']') : nullptr;
        const char *dash = close != nullptr ? std::strchr(text, '-') : nullptr;
        if (dash == nullptr || dash > close) {
            add(text);
            return;
        }
        add(std::string_view(text, static_cast<std::size_t>(dash - text)));
        add("]-[");
        add(dash + 1);
    }

    // The flag words after one space, joined by commas:
    // "random,fully-random,persistent".
    void add_flags(uint32_t flags, bool persistent_word)
    {
        const char *separator = " ";
        auto flag = [&](uint32_t bit, const char *word) {
            if ((flags & bit) == 0)
                return;
            add(separator);
            add(word);
            separator = ",";
        };
        flag(RANGE_RANDOM, "random");
        flag(RANGE_RANDOM_FULLY, "fully-random");
        if (persistent_word)
            flag(RANGE_PERSISTENT, "persistent");
    }
};

// Whether an address range (in the family's bytes, network order, so
// compared as numbers byte by byte) or the port range ends below where it
// begins.
bool reversed(const nat_range &range, int family)
{
    const std::size_t address_size = family == 10 ? 16 : 4;
    if ((range.flags & RANGE_MAP_ADDRS) &&
        std::memcmp(range.max_addr, range.min_addr, address_size) < 0)
        return true;
    return (range.flags & RANGE_PORTS_SET) && ntohs(range.max_port) < ntohs(range.min_port);
}

} // namespace

int xlate_dnat(qn_xlate_buffer *buffer, const nat_range &range, int family)
{
    const char *text = format_range(range, family);
    // Decline before anything is appended, so the buffer stays as it was.
    if ((range.flags & RANGE_PORT_SHIFT) || *text == '\0' || reversed(range, family))
        return 0;
    words out;
    out.add("dnat");
    out.add_range(text);
    out.add_flags(range.flags, true);
    qn_xlate_add(buffer, "%s", out.text);
    return 1;
}

int xlate_redirect(qn_xlate_buffer *buffer, const nat_range &range)
{
    // REDIRECT ranges carry no addresses, so family 2 serves both descriptors;
    // the colon before the ports stays: "redirect to :80-90".
    const char *text = format_range(range, 2);
    // The language's redirect takes ports only; the kernel refuses one with
    // addresses too.
    if ((range.flags & (RANGE_MAP_ADDRS | RANGE_PORT_SHIFT)) || reversed(range, 2))
        return 0;
    words out;
    out.add("redirect");
    if (*text != '\0')
        out.add_range(text);
    out.add_flags(range.flags, false);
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
