// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "drivers.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

#include "bench_support.hpp"
#include "layout_conversions.h"
#include "descriptor_calls.hpp"

namespace bench {

parse_driver::parse_driver(const parse_case &pc) : c(&pc), data{}, rule{}, call{}, check{}
{
    target = &descriptor(pc.target, pc.family, pc.revision);
    entry = nullptr;
    // The table ends at a row whose name is null. An option that is not in it leaves entry null,
    // which ends the run below.
    for (const option_entry *row = target->option_table; row->name != nullptr; ++row)
        if (std::strcmp(row->name, pc.option) == 0)
            entry = row;
    if (entry == nullptr)
        die(std::string("no option ") + pc.option);
    // The callback gets only a pointer to data, so a layout larger than the array would be written
    // past its end.
    if (target->data_size > sizeof data)
        die("target data larger than a nat_range");
    std::size_t at = pc.family == 10 ? RULE_PROTOCOL_OFFSET_IPV6 : RULE_PROTOCOL_OFFSET_IPV4;
    // Copied in host byte order, as the case table holds it; the rest of rule stays zero from the
    // initializer list.
    std::memcpy(rule + at, &pc.protocol, sizeof pc.protocol);
    call.arg_text = pc.text;
    call.matched_entry = entry;
    // call and check point into this object's own arrays, and words views option_word. A copied or
    // moved driver would still refer to the old one, so it has to stay where it was built.
    call.target_data = data;
    call.rule = rule;
    option_word = std::string("--") + pc.option;
    words = {option_word, pc.text};
    check.target_data = data;
    // The check sees a rule on which this one option was given: the bit at the position of the
    // option's id.
    check.seen_options = 1u << entry->id;
}

render_driver::render_driver(const render_case &rc) : c(&rc), entry{}, params{}, range{}
{
    target = &descriptor(rc.target, rc.family, rc.revision);
    std::vector<std::string_view> words;
    for (const char *word : rc.words)
        if (word != nullptr)
            words.push_back(word);
    data.assign(target->data_size, 0);
    quarn::outcome built = quarn::build_rule(*target, rc.protocol, words, data);
    if (!built.ok)
        die(std::string(rc.name) + ": " + built.message);
    // The target data follows directly after the header, the place where it belongs in a stored
    // entry; the header's own bytes stay zero.
    std::memcpy(entry + sizeof(target_entry), data.data(), data.size());
    params.target = reinterpret_cast<const target_entry *>(entry);

    // The size alone tells which layout the data has. The two older layouts are copied into a
    // typed local and widened, so that the code below reads one nat_range whatever the revision.
    if (data.size() == sizeof(ipv4_range_set)) {
        ipv4_range_set stored;
        std::memcpy(&stored, data.data(), sizeof stored);
        range = widen_ipv4_range_set(stored);
    } else if (data.size() == sizeof(nat_range_basic)) {
        nat_range_basic stored;
        std::memcpy(&stored, data.data(), sizeof stored);
        range = widen_nat_range_basic(stored);
    } else {
        std::memcpy(&range, data.data(), sizeof range);
    }
    format_family = std::strcmp(rc.target, "REDIRECT") == 0 ? AF_INET : rc.family;

    static constexpr struct {
        shape pieces;
        int addresses, ports;
    } counts[] = {{shape::A, 1, 0},    {shape::AP, 1, 1}, {shape::APP, 1, 2},
                  {shape::AAPP, 2, 2}, {shape::P, 0, 1},  {shape::PP, 0, 2}};
    // The counts come from the case's declared shape, not from the range: AAPP gives 2 addresses
    // and 2 ports. A shape that does not fit the rule shows up in check_floors as differing text.
    for (const auto &count : counts)
        if (count.pieces == rc.pieces) {
            addresses = count.addresses;
            ports = count.ports;
        }
    // Both ends are copied even when the text shows one address; addresses limits what is read
    // later. For IPv4, inet_ntop reads just the first 4 of the 16 bytes.
    std::memcpy(address[0], range.min_addr, 16);
    std::memcpy(address[1], range.max_addr, 16);
    // The range holds its ports in network order, while the floors print them with %hu. Without
    // ntohs, port 80 would print as 20480 on a little-endian machine.
    port[0] = ntohs(range.min_port);
    port[1] = ntohs(range.max_port);
}

} // namespace bench
