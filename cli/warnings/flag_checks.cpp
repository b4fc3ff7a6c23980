// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The checks that look at the flags of a record against what it stores and
// the words it was built from: --random and --persistent with no effect,
// and stored bits that the listing and the save form do not show.
#include "warnings/rule_view.hpp"

#include <bit>
#include "nat/option_words.hpp"

#include "nat_range.h"

namespace quarn_cli {

// The final check stores random only with a destination or ports, and
// those options always store addresses or ports: only a record with
// neither can have lost a --random.
template <class Findings>
void check_random_unused(const rule_view &v, warning_kind kind, Findings &out)
{
    if (v.r.has(RANGE_MAP_ADDRS | RANGE_PORTS_SET) || v.facts.options.empty() ||
        !v.given("random") || v.given("to-destination") || v.given("to-ports") ||
        !out.found(kind))
        return;
    const std::string_view option = v.takes_destination ? "--to-destination" : "--to-ports";
    out.say("--random without " + std::string(option) +
            " has no effect: it is not stored, so the kernel chooses ports as usual");
}

// A destination rewrite without ports never changes the port, so for the
// port protocols the random flag has no effect; the ICMP identifier is
// still chosen at random (also for protocol 0, which matches ICMP).
template <class Findings>
void check_random_without_ports(const rule_view &v, warning_kind kind, Findings &out)
{
    if (!v.takes_destination || !v.r.has(RANGE_RANDOM) || v.r.has(RANGE_PORTS_SET) ||
        v.port_fields != port_use::ports || !out.found(kind))
        return;
    out.say(std::string("--random without ports has no effect with protocol ") +
            kernel_protocol_name(v.facts.protocol) +
            ": a destination rewrite without ports never changes the port");
}

template <class Findings>
void check_persistent_unused(const rule_view &v, warning_kind kind, Findings &out)
{
    if (v.r.has(RANGE_PERSISTENT) && (!v.r.has(RANGE_MAP_ADDRS) || v.r.single_address()) &&
        out.found(kind))
        out.say("persistent without an address range has no effect: the kernel has only one "
                "address to choose");
}

namespace {

// "0x10": a set of flag bits in hex.
std::string hex_bits(uint32_t bits)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[bits & 15]);
        bits >>= 4;
    } while (bits != 0);
    return "0x" + text;
}

} // namespace

// The listing and the save form have words for the named flags only (the
// port-shift flag shows as its base port): any other stored bit is lost
// when the save form is read back. Of those, fully random port choice is
// one the kernel honours and the translation writes; the rest have no word
// anywhere.
template <class Findings>
void check_flags_not_shown(const rule_view &v, warning_kind kind, Findings &out)
{
    const uint32_t hidden = v.r.flags & ~named_flags;
    if (hidden == 0 || !out.found(kind))
        return;
    const uint32_t fully_random = hidden & RANGE_RANDOM_FULLY;
    const uint32_t unknown = hidden & ~RANGE_RANDOM_FULLY;
    std::string bits;
    if (fully_random != 0)
        bits = hex_bits(fully_random) + " (fully random ports)";
    if (fully_random != 0 && unknown != 0)
        bits += " and ";
    if (unknown != 0)
        bits += hex_bits(unknown);
    const bool one = std::has_single_bit(hidden);
    out.say(std::string(one ? "flag " : "flag bits ") + bits + (one ? " is" : " are") +
            " stored, which " +
            (fully_random == 0 ? "no form shows" : "the listing and the save form do not show") +
            ": the save form builds a rule without " + (one ? "it" : "them"));
}

// Random-not-stored to flags-not-shown.
[[gnu::flatten]] void look_at_flags(const rule_view &v, looking &out)
{
    check_random_unused(v, warning_kind::random_unused, out);
    check_random_without_ports(v, warning_kind::random_without_ports, out);
    check_persistent_unused(v, warning_kind::persistent_unused, out);
    check_flags_not_shown(v, warning_kind::flags_not_shown, out);
}

template void check_random_unused(const rule_view &, warning_kind, saying &);
template void check_random_without_ports(const rule_view &, warning_kind, saying &);
template void check_persistent_unused(const rule_view &, warning_kind, saying &);
template void check_flags_not_shown(const rule_view &, warning_kind, saying &);

} // namespace quarn_cli
