// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The revision adapters (parse_fn) and final checks (final_check_fn) of the
// six descriptors. parse_nat_option works on a nat_range; the adapters bring
// each layout to it and back.
#include <sys/socket.h>

#include <cstring>

#include "adapters.h"
#include "layout_conversions.h"
#include "nat_parse.h"
#include "option_ids.h"
#include "raise_bad_parameter.h"

// The rule's protocol: 16 bits, host byte order, at a fixed byte of the
// rule entry of the descriptor's family.
static uint16_t rule_protocol(const option_call *call, std::size_t offset)
{
    uint16_t protocol = 0;
    std::memcpy(&protocol, static_cast<const unsigned char *>(call->rule) + offset, sizeof protocol);
    return protocol;
}

// [writes target data] 20-byte layout (DNAT and REDIRECT, IPv4 revision 0).
// The working range starts all zero, not from the stored record, so after
// parsing it holds exactly what this option gave; only the field groups that
// the option concerns are written back, and flags are merged, never cleared.
void parse_ipv4_range_set(option_call *call)
{
    auto &stored = *static_cast<ipv4_range_set *>(call->target_data);
    const uint16_t protocol = rule_protocol(call, RULE_PROTOCOL_OFFSET_IPV4);
    nat_range range{};
    parse_nat_option(call, protocol, range, AF_INET);

    switch (call->matched_entry->id) {
    case OPT_TO_DEST:
        // A text with ports only stores address 0: the group is written whole.
        write_back_addresses(range, stored);
        write_back_ports(range, stored);
        merge_flags(range, stored);
        break;
    case OPT_TO_PORTS:
        write_back_ports(range, stored);
        merge_flags(range, stored);
        break;
    case OPT_PERSISTENT:
        merge_flags(range, stored);
        break;
    default:
        break;
    }
}

// [writes target data] 40-byte layout (DNAT revision 1 and REDIRECT, IPv6).
// Starts from what earlier options stored; all 40 bytes are written back.
void parse_nat_range_basic(option_call *call)
{
    auto &stored = *static_cast<nat_range_basic *>(call->target_data);
    const uint16_t protocol = rule_protocol(call, RULE_PROTOCOL_OFFSET_IPV6);
    nat_range range = widen_nat_range_basic(stored);
    parse_nat_option(call, protocol, range, AF_INET6);
    narrow_nat_range_basic(range, stored);
}

// [writes target data] 44-byte layout: parsed in place.
void parse_nat_range_v4(option_call *call)
{
    auto &stored = *static_cast<nat_range *>(call->target_data);
    parse_nat_option(call, rule_protocol(call, RULE_PROTOCOL_OFFSET_IPV4), stored, AF_INET);
}

void parse_nat_range_v6(option_call *call)
{
    auto &stored = *static_cast<nat_range *>(call->target_data);
    parse_nat_option(call, rule_protocol(call, RULE_PROTOCOL_OFFSET_IPV6), stored, AF_INET6);
}

// Ends the run: the layout has no room for a base port.
[[noreturn]] static void shift_unsupported()
{
    raise_bad_parameter("Shifted portmap ranges not supported with this kernel");
}

// --random means random ports only together with a destination or ports;
// alone it is accepted and changes nothing. The set of options decides, not
// their order.
static void apply_random_rule(uint32_t seen_options, uint32_t &flags)
{
    constexpr uint32_t destination_random = 1u << OPT_TO_DEST | 1u << OPT_RANDOM;
    constexpr uint32_t ports_random = 1u << OPT_TO_PORTS | 1u << OPT_RANDOM;
    if ((seen_options & destination_random) == destination_random ||
        (seen_options & ports_random) == ports_random)
        flags |= RANGE_RANDOM;
}

// [writes target data] The layout has room for one range: the count is set
// before anything can end the run.
void check_ipv4_range_set(final_check_call *call)
{
    auto &stored = *static_cast<ipv4_range_set *>(call->target_data);
    const uint32_t flags = stored.flags;
    stored.range_count = 1;
    if (flags & RANGE_PORT_SHIFT)
        shift_unsupported();
    apply_random_rule(call->seen_options, stored.flags);
}

// [writes target data] The base port was dropped on narrowing; the flag
// that stayed behind says the user asked for a shifted map.
void check_nat_range_basic(final_check_call *call)
{
    auto &stored = *static_cast<nat_range_basic *>(call->target_data);
    if (stored.flags & RANGE_PORT_SHIFT)
        shift_unsupported();
    apply_random_rule(call->seen_options, stored.flags);
}

// [writes target data] A shifted port map is valid in this layout.
void check_nat_range(final_check_call *call)
{
    auto &stored = *static_cast<nat_range *>(call->target_data);
    apply_random_rule(call->seen_options, stored.flags);
}
