// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The checks that look at the ports of a record with the rule's protocol:
// ports on ICMP, a reversed range, port 0, and shifted port maps.
#include "warnings/rule_view.hpp"

#include "nat_range.h"

namespace quarn_cli {

template <class Findings>
void check_icmp_ports(const rule_view &v, warning_kind kind, Findings &out)
{
    if (!v.r.has(RANGE_PORTS_SET) || v.port_fields != port_use::icmp_identifier ||
        !out.found(kind))
        return;
    out.say(std::string("ports with protocol ") + kernel_protocol_name(v.facts.protocol) +
            ": the kernel maps the ICMP query identifier into them, not a port");
}

// Current kernels swap the ends of a reversed range for the port protocols
// (the 3.x series, at least, took the size without the swap and wrapped
// round); the ICMP identifier's size is taken without a swap, so there it
// wraps.
template <class Findings>
void check_reversed_ports(const rule_view &v, warning_kind kind, Findings &out)
{
    if (!v.r.has(RANGE_PORTS_SET) || v.r.max_port >= v.r.min_port || !out.found(kind))
        return;
    const std::string swapped = std::to_string(v.r.max_port) + "-" + std::to_string(v.r.min_port);
    std::string text = "port range " + reversed_ports_text(v.r) + " is reversed: ";
    switch (v.port_fields) {
    case port_use::ports:
        text += "current kernels swap its ends and take " + swapped +
                ", older ones (3.x at least) wrap it round and may pick ports outside it";
        break;
    case port_use::icmp_identifier:
        text += "the kernel wraps it round for the ICMP query identifier and may pick "
                "identifiers outside it";
        break;
    case port_use::both:
        text += "for tcp, udp, sctp and dccp current kernels swap its ends and take " +
                swapped +
                " (older ones, 3.x at least, wrap it round); for the ICMP query identifier the "
                "kernel wraps it round and may pick identifiers outside it";
        break;
    case port_use::unknown:
        text += "its upper end is below its lower end";
        break;
    }
    out.say(std::move(text));
}

template <class Findings> void check_port_zero(const rule_view &v, warning_kind kind, Findings &out)
{
    const stored_record &r = v.r;
    if (!r.has(RANGE_PORTS_SET) || r.max_port < r.min_port || r.min_port != 0 ||
        v.port_fields == port_use::icmp_identifier || !out.found(kind))
        return;
    if (r.max_port == 0)
        out.say("port 0: the kernel rewrites packets to port 0, which no service can listen on");
    else
        out.say("port range " + ports_text(r) +
                " includes port 0: the kernel may rewrite packets to port 0, which no service "
                "can listen on");
}

bool shifts(const stored_record &r)
{
    return r.has(RANGE_PORTS_SET) && r.has(RANGE_PORT_SHIFT);
}

std::string shift_text(const stored_record &r)
{
    return "shifted port map " + reversed_ports_text(r) + "/" + std::to_string(r.base_port);
}

template <class Findings>
void check_shift_without_base(const rule_view &v, warning_kind kind, Findings &out)
{
    if (shifts(v.r) && v.r.layout != record_layout::full && out.found(kind))
        out.say("shifted port map in a layout without a base port: the kernel shifts from base "
                "port 0");
}

template <class Findings>
void check_shift_out_of_reach(const rule_view &v, warning_kind kind, Findings &out)
{
    const stored_record &r = v.r;
    if (!shifts(r) || r.layout != record_layout::full || r.max_port < r.min_port ||
        r.base_port == 0)
        return;
    // Port base + k goes to lower + k: the ports past lower + (65535 - base)
    // would need an original port above 65535.
    const uint32_t span = r.max_port - r.min_port;
    if (r.base_port + span <= 65535 || !out.found(kind))
        return;
    const uint32_t last_reached = r.min_port + (65535u - r.base_port);
    const uint32_t first_missed = last_reached + 1;
    std::string missed = std::to_string(first_missed);
    if (first_missed != r.max_port)
        missed += "-" + std::to_string(r.max_port);
    std::string reached = std::to_string(r.min_port);
    if (last_reached != r.min_port)
        reached += "-" + std::to_string(last_reached);
    std::string from = std::to_string(r.base_port);
    if (r.base_port != 65535)
        from += "-65535";
    out.say(shift_text(r) + ": the kernel maps ports " + from + " onto " + reached + "; " +
            missed + (first_missed == r.max_port ? " would need a port" : " would need ports") +
            " above 65535");
}

// The plug-in reads a base port as a number from 1 to 65535, or a service
// name: a service on port 0 stores base port 0, and the save text "/0"
// does not read back.
template <class Findings>
void check_base_port_zero(const rule_view &v, warning_kind kind, Findings &out)
{
    if (shifts(v.r) && v.r.layout == record_layout::full && v.r.base_port == 0 &&
        out.found(kind))
        out.say(shift_text(v.r) +
                " has base port 0: its save text does not read back (a base port is read as 1 "
                "to 65535)");
}

// Icmp-ports to base-port-zero.
[[gnu::flatten]] void look_at_ports(const rule_view &v, looking &out)
{
    check_icmp_ports(v, warning_kind::icmp_ports, out);
    check_reversed_ports(v, warning_kind::reversed_ports, out);
    check_port_zero(v, warning_kind::port_zero, out);
    check_shift_without_base(v, warning_kind::shift_without_base, out);
    check_shift_out_of_reach(v, warning_kind::shift_out_of_reach, out);
    check_base_port_zero(v, warning_kind::base_port_zero, out);
}

template void check_icmp_ports(const rule_view &, warning_kind, saying &);
template void check_reversed_ports(const rule_view &, warning_kind, saying &);
template void check_port_zero(const rule_view &, warning_kind, saying &);
template void check_shift_without_base(const rule_view &, warning_kind, saying &);
template void check_shift_out_of_reach(const rule_view &, warning_kind, saying &);
template void check_base_port_zero(const rule_view &, warning_kind, saying &);

} // namespace quarn_cli
