// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "warnings/rule_view.hpp"

namespace quarn_cli {

namespace {

// ---- what the kernel does with the ports of a protocol ----

struct kernel_protocol {
    uint16_t number;
    const char *name;
    port_use use;
};

constexpr kernel_protocol kernel_protocols[] = {
    {6, "tcp", port_use::ports},
    {17, "udp", port_use::ports},
    {136, "udplite", port_use::ports},
    {132, "sctp", port_use::ports},
    {33, "dccp", port_use::ports},
    {1, "icmp", port_use::icmp_identifier},
    {58, "icmpv6", port_use::icmp_identifier},
};

const kernel_protocol *kernel_protocol_of(uint16_t number)
{
    for (const kernel_protocol &p : kernel_protocols)
        if (p.number == number)
            return &p;
    return nullptr;
}

} // namespace

port_use port_use_of(uint16_t protocol)
{
    if (protocol == 0)
        return port_use::both;
    const kernel_protocol *p = kernel_protocol_of(protocol);
    return p != nullptr ? p->use : port_use::unknown;
}

const char *kernel_protocol_name(uint16_t protocol)
{
    return kernel_protocol_of(protocol)->name;
}

// A message made of its pieces in one allocation.
std::string words(std::initializer_list<std::string_view> pieces)
{
    size_t size = 0;
    for (std::string_view piece : pieces)
        size += piece.size();
    std::string text;
    text.reserve(size);
    for (std::string_view piece : pieces)
        text += piece;
    return text;
}

std::string ports_text(const stored_record &r)
{
    std::string text = std::to_string(r.min_port);
    if (r.max_port != r.min_port)
        text += "-" + std::to_string(r.max_port);
    return text;
}

std::string reversed_ports_text(const stored_record &r)
{
    return std::to_string(r.min_port) + "-" + std::to_string(r.max_port);
}

// Whether the registration's option table has an option of that name.
// (One option at a time: no list of them is made for each rule.)
bool has_option(quarn::registration target, std::string_view name)
{
    for (size_t i = 0;; ++i) {
        const quarn::option_info o = target.option(i);
        if (o.name.empty())
            return false;
        if (name == o.name)
            return true;
    }
}

} // namespace quarn_cli
