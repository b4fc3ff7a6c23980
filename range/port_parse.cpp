// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The port part of a NAT option: a port, a service name, a range P-U, or a
// range with the base port of a shifted map, P-U/B or P-U/service.
// Returns only on success; every error ends the run through the host.
#include <arpa/inet.h>

#include "nat_parse.h"
#include "raise_bad_parameter.h"

bool port_spec_allowed(uint16_t protocol)
{
    switch (protocol) {
    case 1:   // ICMP: its id is mapped like a port
    case 6:   // TCP
    case 17:  // UDP
    case 33:  // DCCP
    case 132: // SCTP
        return true;
    default:
        return false;
    }
}

// A service's port, or -1 when there is no service of that name (or the
// host gave something that is no 16-bit port).
static int service_port(const char *name)
{
    const int port = quarn_service_to_port(name, nullptr);
    return port >= 0 && port <= 65535 ? port : -1;
}

void parse_port_range(const char *text, bool ports_allowed, nat_range &range)
{
    if (!ports_allowed)
        raise_bad_parameter("Need TCP, UDP, SCTP or DCCP with port specification");
    range.flags |= RANGE_PORTS_SET;

    char *stop = nullptr;
    unsigned int first = 0;
    if (!quarn_strtoui(text, &stop, &first, 0, 65535)) {
        // A service name is only ever the whole text: ssh-smtp is one name.
        const int port = service_port(text);
        if (port < 0)
            raise_bad_parameter("Port `%s' not valid", text);
        range.min_port = range.max_port = htons(static_cast<uint16_t>(port));
        return;
    }

    switch (*stop) {
    case '\0':
        range.min_port = range.max_port = htons(static_cast<uint16_t>(first));
        return;
    case '-':
        break;
    case ':':
        raise_bad_parameter("Invalid port:port syntax - use dash");
    default:
        raise_bad_parameter("Garbage after port value: `%s'", stop);
    }

    // The upper port is a number only; 80-ssh is refused even for a known ssh.
    const char *upper_text = stop + 1;
    unsigned int upper = 0;
    if (!quarn_strtoui(upper_text, &stop, &upper, 0, 65535))
        raise_bad_parameter("Port `%s' not valid", upper_text);
    // Tested before the text after the upper port: 90-80/5 is funky, not garbage.
    if (upper < first)
        raise_bad_parameter("Port range `%s' funky", upper_text);
    range.min_port = htons(static_cast<uint16_t>(first));
    range.max_port = htons(static_cast<uint16_t>(upper));

    if (*stop == '\0')
        return;
    if (*stop != '/')
        raise_bad_parameter("Garbage after port range: `%s'", stop);

    // The base port is wholly a number from 1 to 65535 or wholly a service
    // name. A number that stops short of the end is no base port: the whole
    // text is looked up as a service, so 3com-tsmux is a service and not 3,
    // and 100abc is refused instead of passing for 100.
    const char *base_text = stop + 1;
    unsigned int base = 0;
    if (!quarn_strtoui(base_text, &stop, &base, 1, 65535) || *stop != '\0') {
        const int port = service_port(base_text);
        if (port < 0)
            raise_bad_parameter("Port `%s' not valid", base_text);
        base = static_cast<unsigned int>(port);
    }
    range.flags |= RANGE_PORT_SHIFT;
    range.base_port = htons(static_cast<uint16_t>(base));
}
