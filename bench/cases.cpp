// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "cases.hpp"

namespace bench {

namespace {

const parse_case parse_case_table[] = {
    {"dest_v4_addr", "DNAT", 2, 2, 6, "to-destination", "10.0.0.1", {"10.0.0.1", nullptr},
     nullptr, 0},
    {"dest_v4_addr_port", "DNAT", 2, 2, 6, "to-destination", "10.0.0.1:80", {"10.0.0.1", nullptr},
     "80", 0},
    {"dest_v4_range_ports", "DNAT", 2, 2, 6, "to-destination", "10.0.0.1-10.0.0.9:80-90",
     {"10.0.0.1", "10.0.0.9"}, "80-90", 0},
    {"dest_v6_bracket_ports", "DNAT", 10, 2, 6, "to-destination", "[2001:db8::1]:80-90",
     {"2001:db8::1", nullptr}, "80-90", 0},
    // The same texts through the 20- and 40-byte adapters.
    {"dest_v4_addr_port_rev0", "DNAT", 2, 0, 6, "to-destination", "10.0.0.1:80",
     {"10.0.0.1", nullptr}, "80", 0},
    {"dest_v6_bracket_ports_rev1", "DNAT", 10, 1, 6, "to-destination", "[2001:db8::1]:80-90",
     {"2001:db8::1", nullptr}, "80-90", 0},
    {"ports_v4_single", "REDIRECT", 2, 0, 6, "to-ports", "8080", {nullptr, nullptr}, "8080", 0},
    {"ports_v4_range", "REDIRECT", 2, 0, 17, "to-ports", "80-90", {nullptr, nullptr}, "80-90", 0},
    {"ports_v6_range", "REDIRECT", 10, 0, 6, "to-ports", "80-90", {nullptr, nullptr}, "80-90", 0},
};

// One option handed to parse_fn as the host hands it: the matched row of
// the descriptor's table, target data the size of the layout, and a rule
// entry with the protocol at the family's offset. Parsing the same option

const render_case render_case_table[] = {
    {"dnat_v4_rev0_addr_port_random", "DNAT", 2, 0, 6,
     {"--to-destination", "10.0.0.1:80", "--random"}, shape::AP, " to:%s:%hu random",
     " --to-destination %s:%hu --random", "dnat to %s:%hu random"},
    {"dnat_v4_addr", "DNAT", 2, 2, 6, {"--to-destination", "10.0.0.1"}, shape::A, " to:%s",
     " --to-destination %s", "dnat to %s"},
    {"dnat_v4_range_ports_flags", "DNAT", 2, 2, 6,
     {"--to-destination", "10.0.0.1-10.0.0.9:80-90", "--random", "--persistent"}, shape::AAPP,
     " to:%s-%s:%hu-%hu random persistent", " --to-destination %s-%s:%hu-%hu --random --persistent",
     "dnat to %s-%s:%hu-%hu random,persistent"},
    {"dnat_v6_bracket_ports", "DNAT", 10, 2, 6, {"--to-destination", "[2001:db8::1]:80-90"},
     shape::APP, " to:[%s]:%hu-%hu", " --to-destination [%s]:%hu-%hu", "dnat to [%s]:%hu-%hu"},
    {"dnat_v6_rev1_addr", "DNAT", 10, 1, 6, {"--to-destination", "2001:db8::1"}, shape::A,
     " to:%s", " --to-destination %s", "dnat to %s"},
    {"redirect_v4_ports_random", "REDIRECT", 2, 0, 6, {"--to-ports", "80-90", "--random"},
     shape::PP, " redir ports %hu-%hu random", " --to-ports %hu-%hu --random",
     "redirect to :%hu-%hu random"},
    {"redirect_v6_port", "REDIRECT", 10, 0, 6, {"--to-ports", "8080"}, shape::P,
     " redir ports %hu", " --to-ports %hu", "redirect to :%hu"},
};

} // namespace

std::span<const parse_case> parse_cases()
{
    return parse_case_table;
}

std::span<const render_case> render_cases()
{
    return render_case_table;
}

} // namespace bench
