// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The checks that read the rule's option words against its protocol: an
// IPv6 address whose last group reads as a port, and a service name
// defined for another protocol.
#include <arpa/inet.h>
#include <string>

#include <quarn/host.hpp>

#include "nat/option_words.hpp"
#include "warnings/rule_view.hpp"

namespace quarn_cli {

namespace {

// The protocols whose rules the plug-in lets take ports.
bool takes_ports(uint16_t protocol)
{
    return protocol == 1 || protocol == 6 || protocol == 17 || protocol == 33 || protocol == 132;
}

bool all_digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

// "2001:db8:20:1::10:8080": an IPv6 address without brackets, which can
// hold no port, whose last group reads as a decimal port number and whose
// text before that group is an address of its own: the writer most likely
// meant [2001:db8:20:1::10]:8080, and the kernel keeps the original port.
template <class Findings>
void check_unbracketed_port(const rule_view &v, warning_kind kind, Findings &out)
{
    const rule_facts &f = v.facts;
    if (v.r.family != 10 || !v.maps_destination() || v.r.has(RANGE_PORTS_SET) ||
        !takes_ports(f.protocol))
        return;
    for (const target_option_use &use : v.uses()) {
        if (use.option.name != "to-destination" || !use.has_value || use.value.starts_with('['))
            continue;
        const std::string_view value = use.value;
        const size_t colon = value.rfind(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view group = value.substr(colon + 1);
        const size_t dash = value.rfind('-');
        const std::string_view before =
            value.substr(dash == std::string_view::npos || dash > colon ? 0 : dash + 1,
                         colon - (dash == std::string_view::npos || dash > colon ? 0 : dash + 1));
        unsigned char address[16];
        if (!all_digits(group) || group.size() > 5 || std::stoul(std::string(group)) > 65535 ||
            std::stoul(std::string(group)) == 0 ||
            inet_pton(AF_INET6, std::string(before).c_str(), address) != 1)
            continue;
        if (out.found(kind))
            out.say("address " + std::string(value) + " ends in :" + std::string(group) +
                    ", which reads as a port: without brackets it is part of the address, and "
                    "the kernel keeps the original port (for port " +
                    std::string(group) + " write [" + std::string(value.substr(0, colon)) +
                    "]:" + std::string(group) + ")");
        return;
    }
}

// The port protocols a services(5) table names, in its words.
namespace {
constexpr const char *service_protocols[] = {"tcp", "udp", "sctp", "dccp"};

} // namespace

// A service name of the port text that the services table defines, but
// not for the rule's protocol: the plug-in looks names up for any
// protocol, so "-p udp ...:ssh" takes ssh's tcp port.
template <class Findings>
void check_service_protocol(const rule_view &v, warning_kind kind, Findings &out)
{
    const rule_facts &f = v.facts;
    if (!v.r.has(RANGE_PORTS_SET) || v.port_fields != port_use::ports)
        return;
    const std::span<const target_option_use> uses = v.uses();
    for (size_t u = 0; u < uses.size(); ++u) {
        const target_option_use &use = uses[u];
        if (!use.has_value)
            continue;
        const port_part ports = port_part_of(use.option.name, use.value, v.r.family);
        if (!ports.found || ports.text.empty())
            continue;
        // A service is the whole port text, or the base port after "/".
        std::string_view name = ports.text;
        if (name.front() >= '0' && name.front() <= '9') {
            const size_t slash = name.find('/');
            name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
            if (name.empty() || (name.front() >= '0' && name.front() <= '9'))
                continue;
        }
        const char *own = kernel_protocol_name(f.protocol);
        const std::string service(name);
        const int port = quarn::service_port(service, nullptr);
        if (port < 0 || quarn::service_port(service, own) >= 0)
            continue;
        std::string defined;
        for (const char *p : service_protocols)
            if (quarn::service_port(service, p) >= 0)
                defined += (defined.empty() ? "" : " and ") + std::string(p);
        if (defined.empty() || !out.found(kind, static_cast<unsigned>(u)))
            continue;
        out.say("service " + service + " is defined for " + defined + ", not for " + own +
                ": its port " + std::to_string(port) + " is taken all the same");
    }
}

// Unbracketed-port and service-protocol.
[[gnu::flatten]] void look_at_words(const rule_view &v, looking &out)
{
    check_unbracketed_port(v, warning_kind::unbracketed_port, out);
    check_service_protocol(v, warning_kind::service_protocol, out);
}

template void check_unbracketed_port(const rule_view &, warning_kind, saying &);
template void check_service_protocol(const rule_view &, warning_kind, saying &);

} // namespace quarn_cli
