// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The checks that look at the addresses of a record: the range count, the
// flags that take addresses, the order of a range and the kind of
// destination of its ends, and the bytes IPv4 leaves unused.
#include "warnings/rule_view.hpp"

#include <arpa/inet.h>
#include <cstring>

#include "nat_range.h"

namespace quarn_cli {

namespace {

uint32_t word_at(const unsigned char (&addr)[16], int index)
{
    uint32_t word = 0;
    std::memcpy(&word, addr + 4 * index, 4);
    return ntohl(word);
}

// Whether two address fields hold the same 16 bytes.
bool same_fields(const unsigned char (&a)[16], const unsigned char (&b)[16])
{
    uint64_t x[2], y[2];
    std::memcpy(x, a, 16);
    std::memcpy(y, b, 16);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

} // namespace

template <class Findings> void check_range_count(const rule_view &v, warning_kind kind, Findings &out)
{
    if (v.r.layout == record_layout::range_set && v.r.range_count != 1 && out.found(kind))
        out.say("range count " + std::to_string(v.r.range_count) +
                ": the kernel refuses the rule, it takes exactly one range");
}

// The kernel's REDIRECT rule check fails (EINVAL) for a record with the
// map-addresses flag, in both families.
template <class Findings>
void check_redirect_addresses(const rule_view &v, warning_kind kind, Findings &out)
{
    if (v.r.has(RANGE_MAP_ADDRS) && !v.takes_destination && out.found(kind))
        out.say(std::string(v.facts.target.name()) +
                " with the map_addrs flag: the kernel refuses the rule, it takes no addresses");
}

namespace {

// The kernel picks an address word by word (32 bits each; one word for
// IPv4). While the words picked so far are those of the upper end, it
// picks the next one between the two ends' words, the distance max - min + 1
// taken in unsigned arithmetic, so a word of the upper end below the lower
// end's wraps; once a word picked is below the upper end's, every later
// word may be anything, so after the first word in which the ends differ
// the lower end's later words are not kept to. Gives the one of the three
// order kinds that applies, if any.
std::optional<warning_kind> address_order(const stored_record &r)
{
    if (r.family != 10) {
        // One word: reversed, or in order.
        if (word_at(r.max_addr, 0) < word_at(r.min_addr, 0))
            return warning_kind::reversed_addresses;
        return std::nullopt;
    }
    uint32_t min[4], max[4];
    for (int i = 0; i < 4; ++i) {
        min[i] = word_at(r.min_addr, i);
        max[i] = word_at(r.max_addr, i);
    }
    bool wraps = false;
    int first_apart = 4;
    for (int i = 0; i < 4; ++i) {
        wraps = wraps || max[i] < min[i];
        if (first_apart == 4 && max[i] != min[i])
            first_apart = i;
    }
    bool below = false;
    for (int i = first_apart + 1; i < 4; ++i)
        below = below || min[i] != 0;
    // The ends compared as numbers: at the first word in which they differ.
    if (first_apart < 4 && max[first_apart] < min[first_apart])
        return warning_kind::reversed_addresses;
    if (wraps)
        return warning_kind::wrapping_word;
    if (below)
        return warning_kind::below_lower_end;
    return std::nullopt;
}

} // namespace

template <class Findings> void check_address_order(const rule_view &v, warning_kind, Findings &out)
{
    if (!v.maps_destination() || !v.order || !out.found(*v.order))
        return;
    const warning_kind kind = *v.order;
    const address_words min(v.r.min_addr, v.r.family), max(v.r.max_addr, v.r.family);
    switch (kind) {
    case warning_kind::reversed_addresses:
        out.say(words({"address range ", min, "-", max,
                       " is reversed: the kernel wraps it round and picks addresses outside "
                       "it"}));
        break;
    case warning_kind::wrapping_word:
        out.say(words({"address range ", min, "-", max,
                       ": a 32-bit word of the upper end is below the lower end's, so the "
                       "kernel wraps that word and picks addresses outside the range"}));
        break;
    default:
        out.say(words({"address range ", min, "-", max,
                       ": after the first 32-bit word in which the ends differ, the kernel may "
                       "pick any bits, so it picks addresses below ",
                       min}));
        break;
    }
}

namespace {

constexpr const char *multicast_result =
    "the kernel routes the packets as multicast, where no connection can be made";
constexpr const char *unspecified_result = "the kernel drops packets sent to it";

std::optional<destination_class> classify_destination(const unsigned char (&addr)[16],
                                                      uint16_t family)
{
    using c = destination_class;
    if (family == 2) {
        const uint32_t a = word_at(addr, 0);
        if ((a >> 24) == 127)
            return c{warning_kind::loopback_destination, "a loopback address",
                     "the kernel drops packets from other hosts sent to it, unless the incoming "
                     "interface has route_localnet set"};
        if (a == 0)
            return c{warning_kind::unspecified_destination, "the unspecified address",
                     unspecified_result};
        if (a == 0xffffffffu)
            return c{warning_kind::broadcast_destination, "the broadcast address",
                     "the kernel delivers the packets as a local broadcast, where no connection "
                     "can be made"};
        if ((a >> 28) == 0xe)
            return c{warning_kind::multicast_destination, "a multicast address", multicast_result};
        return std::nullopt;
    }
    const uint32_t w0 = word_at(addr, 0), w1 = word_at(addr, 1), w2 = word_at(addr, 2),
                   w3 = word_at(addr, 3);
    const bool first_words_zero = w0 == 0 && w1 == 0;
    if (first_words_zero && w2 == 0 && w3 == 1)
        return c{warning_kind::loopback_destination, "the loopback address",
                 "the kernel drops packets from other hosts sent to it"};
    if (first_words_zero && w2 == 0 && w3 == 0)
        return c{warning_kind::unspecified_destination, "the unspecified address",
                 unspecified_result};
    if (addr[0] == 0xff)
        return c{warning_kind::multicast_destination, "a multicast address", multicast_result};
    if (first_words_zero && w2 == 0xffffu)
        return c{warning_kind::mapped_destination, "an IPv4-mapped address",
                 "the packets stay IPv6, and the kernel does not route them to IPv4"};
    return std::nullopt;
}

} // namespace

template <class Findings> void check_destination(const rule_view &v, warning_kind, Findings &out)
{
    if (!v.maps_destination())
        return;
    const unsigned char (*const ends[2])[16] = {&v.r.min_addr, &v.r.max_addr};
    const std::optional<destination_class> *const c = v.destination;
    // In the order of the kinds; of one kind, the lower end first.
    const bool upper_first = c[0] && c[1] && c[1]->kind < c[0]->kind;
    for (const unsigned i : {upper_first ? 1u : 0u, upper_first ? 0u : 1u})
        if (c[i] && out.found(c[i]->kind, i))
            out.say(words({"destination ", address_words(*ends[i], v.r.family), " is ",
                           c[i]->what, ": ", c[i]->result}));
}

// The kernel reads only the first 4 bytes of an IPv4 address field, in the
// 44-byte layout also when the two fields are equal.
template <class Findings> void check_ipv4_rest(const rule_view &v, warning_kind kind, Findings &out)
{
    if (!v.maps_destination())
        return;
    const unsigned char (*const ends[2])[16] = {&v.r.min_addr, &v.r.max_addr};
    for (unsigned i = 0; i < 2; ++i) {
        if (v.r.ipv4_rest_set(*ends[i]) && out.found(kind, i))
            out.say("address " + address_text(*ends[i], 2) +
                    " has bytes past its first 4 that are not zero: the kernel ignores them");
        if (same_fields(v.r.min_addr, v.r.max_addr))
            break;
    }
}

// What several checks look at, found once: the order of the address range
// and the kind of destination of its ends.
void find_address_kinds(rule_view &v)
{
    if (!v.maps_destination())
        return;
    const stored_record &r = v.r;
    v.order = address_order(r);
    v.destination[0] = classify_destination(r.min_addr, r.family);
    if (!r.single_address())
        v.destination[1] = classify_destination(r.max_addr, r.family);
}

// range-count to ipv4-rest-bytes.
[[gnu::flatten]] void look_at_addresses(rule_view &v, looking &out)
{
    find_address_kinds(v);
    check_range_count(v, warning_kind::range_count, out);
    check_redirect_addresses(v, warning_kind::redirect_addresses, out);
    check_address_order(v, warning_kind::reversed_addresses, out);
    check_destination(v, warning_kind::loopback_destination, out);
    check_ipv4_rest(v, warning_kind::ipv4_rest, out);
}

template void check_range_count(const rule_view &, warning_kind, saying &);
template void check_redirect_addresses(const rule_view &, warning_kind, saying &);
template void check_address_order(const rule_view &, warning_kind, saying &);
template void check_destination(const rule_view &, warning_kind, saying &);
template void check_ipv4_rest(const rule_view &, warning_kind, saying &);

} // namespace quarn_cli
