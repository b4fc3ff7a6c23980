// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "nat/rule_warnings.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

#include "nat/stored_record.hpp"
#include "quarn_host.hpp"

namespace quarn_cli {

namespace {

constexpr uint32_t map_addrs = 0x01, ports_set = 0x02, persistent = 0x08, port_shift = 0x20;
constexpr uint16_t protocol_icmp = 1;

uint32_t word_at(const unsigned char (&addr)[16], int index)
{
    uint32_t word = 0;
    std::memcpy(&word, addr + 4 * index, 4);
    return ntohl(word);
}

bool is_dnat(const target_descriptor &target)
{
    return target.target_name != nullptr && std::string_view(target.target_name) == "DNAT";
}

std::string range_text(const stored_record &r)
{
    return address_text(r.min_addr, r.family) + "-" + address_text(r.max_addr, r.family);
}

std::string ports_text(const stored_record &r)
{
    std::string text = std::to_string(r.min_port);
    if (r.max_port != r.min_port)
        text += "-" + std::to_string(r.max_port);
    return text;
}

// The kernel picks an address word by word (32 bits each; one word for
// IPv4). While the words picked so far are those of the upper end, it
// picks the next one between the two ends' words, the distance max - min + 1
// taken in unsigned arithmetic, so a word of the upper end below the lower
// end's wraps; once a word picked is below the upper end's, every later
// word may be anything, so after the first word in which the ends differ
// the lower end's later words are not kept to.
void check_address_order(const stored_record &r, std::vector<warning> &out)
{
    const int words = r.family == 10 ? 4 : 1;
    bool wraps = false;
    int first_apart = words;
    for (int i = 0; i < words; ++i) {
        wraps = wraps || word_at(r.max_addr, i) < word_at(r.min_addr, i);
        if (first_apart == words && word_at(r.max_addr, i) != word_at(r.min_addr, i))
            first_apart = i;
    }
    bool below = false;
    for (int i = first_apart + 1; i < words; ++i)
        below = below || word_at(r.min_addr, i) != 0;
    if (!wraps && !below)
        return;
    const bool reversed = std::memcmp(r.max_addr, r.min_addr, 4 * static_cast<size_t>(words)) < 0;
    if (reversed)
        out.push_back({warning_kind::reversed_addresses,
                       "address range " + range_text(r) +
                           " is reversed: the kernel wraps it round and picks addresses outside it"});
    else if (wraps)
        out.push_back({warning_kind::wrapping_word,
                       "address range " + range_text(r) +
                           ": a 32-bit word of the upper end is below the lower end's, so the "
                           "kernel wraps that word and picks addresses outside the range"});
    else
        out.push_back({warning_kind::below_lower_end,
                       "address range " + range_text(r) +
                           ": after the first 32-bit word in which the ends differ, the kernel "
                           "may pick any bits, so it picks addresses below " +
                           address_text(r.min_addr, r.family)});
}

// What kind of destination an address is, when it is one that no
// connection can usefully be sent to.
void check_destination(const unsigned char (&addr)[16], uint16_t family, std::vector<warning> &out)
{
    auto add = [&](warning_kind kind, std::string_view what, std::string_view result) {
        out.push_back({kind, "destination " + address_text(addr, family) + " is " +
                                 std::string(what) + ": " + std::string(result)});
    };
    if (family == 2) {
        const uint32_t a = word_at(addr, 0);
        if ((a >> 24) == 127)
            add(warning_kind::loopback_destination, "a loopback address",
                "the kernel drops packets from other hosts sent to it, unless the incoming "
                "interface has route_localnet set");
        else if (a == 0)
            add(warning_kind::unspecified_destination, "the unspecified address",
                "the kernel drops packets sent to it");
        else if (a == 0xffffffffu)
            add(warning_kind::broadcast_destination, "the broadcast address",
                "the kernel delivers the packets as a local broadcast, where no connection "
                "can be made");
        else if ((a >> 28) == 0xe)
            add(warning_kind::multicast_destination, "a multicast address",
                "the kernel routes the packets as multicast, where no connection can be made");
        return;
    }
    static constexpr unsigned char zero[16] = {};
    static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(addr, zero, 15) == 0 && addr[15] == 1)
        add(warning_kind::loopback_destination, "the loopback address",
            "the kernel drops packets from other hosts sent to it");
    else if (std::memcmp(addr, zero, 16) == 0)
        add(warning_kind::unspecified_destination, "the unspecified address",
            "the kernel drops packets sent to it");
    else if (addr[0] == 0xff)
        add(warning_kind::multicast_destination, "a multicast address",
            "the kernel routes the packets as multicast, where no connection can be made");
    else if (std::memcmp(addr, mapped, 12) == 0)
        add(warning_kind::mapped_destination, "an IPv4-mapped address",
            "the packets stay IPv6, and the kernel does not route them to IPv4");
}

void check_addresses(const target_descriptor &target, const stored_record &r,
                     std::vector<warning> &out)
{
    if (!r.has(map_addrs))
        return;
    if (!is_dnat(target)) {
        out.push_back({warning_kind::redirect_addresses,
                       "REDIRECT ignores the stored addresses: the kernel sends the packets to "
                       "the local host"});
        return;
    }
    check_address_order(r, out);
    check_destination(r.min_addr, r.family, out);
    if (!r.single_address())
        check_destination(r.max_addr, r.family, out);
    for (const auto *addr : {&r.min_addr, &r.max_addr}) {
        if (r.ipv4_rest_set(*addr)) {
            out.push_back({warning_kind::ipv4_rest,
                           "address " + address_text(*addr, 2) +
                               " has bytes past its first 4 that are not zero: the kernel "
                               "ignores them"});
            if (std::memcmp(r.min_addr, r.max_addr, 16) == 0)
                break;
        }
    }
}

void check_ports(const rule_facts &facts, const stored_record &r, std::vector<warning> &out)
{
    if (!r.has(ports_set))
        return;
    if (facts.protocol == protocol_icmp)
        out.push_back({warning_kind::icmp_ports,
                       "ports with protocol icmp: the kernel maps the ICMP query identifier into "
                       "them, not a port"});
    if (r.max_port < r.min_port) {
        out.push_back({warning_kind::reversed_ports,
                       "port range " + std::to_string(r.min_port) + "-" +
                           std::to_string(r.max_port) +
                           " is reversed: the kernel wraps it round and may pick any port"});
    } else if (facts.protocol != protocol_icmp && r.min_port == 0) {
        if (r.max_port == 0)
            out.push_back({warning_kind::port_zero,
                           "port 0: the kernel rewrites packets to port 0, which no service can "
                           "listen on"});
        else
            out.push_back({warning_kind::port_zero,
                           "port range " + ports_text(r) +
                               " includes port 0: the kernel may rewrite packets to port 0, "
                               "which no service can listen on"});
    }
    if (!r.has(port_shift))
        return;
    if (r.layout != record_layout::full) {
        out.push_back({warning_kind::shift_without_base,
                       "shifted port map in a layout without a base port: the kernel shifts "
                       "from base port 0"});
        return;
    }
    if (r.max_port < r.min_port || r.base_port == 0)
        return;
    // Port base + k goes to lower + k: the ports past lower + (65535 - base)
    // would need an original port above 65535.
    const uint32_t span = r.max_port - r.min_port;
    if (r.base_port + span <= 65535)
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
    out.push_back({warning_kind::shift_out_of_reach,
                   "shifted port map " + std::to_string(r.min_port) + "-" +
                       std::to_string(r.max_port) + "/" + std::to_string(r.base_port) +
                       ": the kernel maps ports " + from + " onto " + reached + "; " + missed +
                       (first_missed == r.max_port ? " would need a port" : " would need ports") +
                       " above 65535"});
}

} // namespace

void find_warnings(const rule_facts &facts, std::vector<warning> &out)
{
    stored_record r;
    if (facts.target == nullptr || !decode_record(*facts.target, facts.data, r))
        return;

    if (r.layout == record_layout::range_set && r.range_count != 1)
        out.push_back({warning_kind::range_count,
                       "range count " + std::to_string(r.range_count) +
                           ": the kernel refuses the rule, it takes exactly one range"});

    check_addresses(*facts.target, r, out);
    check_ports(facts, r, out);

    // The final check stores random only with a destination or ports, and
    // those options always store addresses or ports: only a record with
    // neither can have lost a --random.
    if (!r.has(map_addrs | ports_set) && !facts.options.empty() &&
        option_given(*facts.target, facts.options, "random") &&
        !option_given(*facts.target, facts.options, "to-destination") &&
        !option_given(*facts.target, facts.options, "to-ports")) {
        const std::string_view option = is_dnat(*facts.target) ? "--to-destination" : "--to-ports";
        out.push_back({warning_kind::random_unused,
                       "--random without " + std::string(option) +
                           " has no effect: it is not stored, so the kernel chooses ports as "
                           "usual"});
    }
    if (r.has(persistent) && (!r.has(map_addrs) || r.single_address()))
        out.push_back({warning_kind::persistent_unused,
                       "persistent without an address range has no effect: the kernel has "
                       "only one address to choose"});
}

bool option_given(const target_descriptor &target, std::span<const std::string_view> words,
                  std::string_view name)
{
    for (size_t i = 0; i < words.size(); ++i) {
        std::string_view word = words[i];
        if (!word.starts_with("--"))
            continue;
        word.remove_prefix(2);
        const size_t equals = word.find('=');
        const bool inline_value = equals != std::string_view::npos;
        if (inline_value)
            word = word.substr(0, equals);
        // Named as the host names it: whole, or by a unique beginning.
        const quarn::name_match match = quarn::match_option(target, word);
        if (match.index == match.none)
            continue;
        const option_entry &entry = target.option_table[match.index];
        if (entry.name == name)
            return true;
        if (!inline_value && entry.kind == KIND_TEXT)
            ++i;  // its argument, whatever it looks like
    }
    return false;
}

namespace {

bool converts(int family, const std::string &text)
{
    unsigned char bytes[16];
    return inet_pton(family, text.c_str(), bytes) == 1;
}

// The address texts of a destination: inside brackets; before the only
// colon; or the whole text. A dash separates the two ends of a range.
void address_pieces(std::string_view text, std::vector<std::string> &pieces)
{
    std::string_view part = text;
    if (const size_t open = text.find('['); open != std::string_view::npos) {
        part = text.substr(open + 1);
        part = part.substr(0, part.find(']'));
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        part = text.substr(0, text.find(':'));
    }
    const size_t dash = part.find('-');
    pieces.emplace_back(part.substr(0, dash));
    if (dash != std::string_view::npos)
        pieces.emplace_back(part.substr(dash + 1));
}

} // namespace

std::string other_family_note(uint16_t family, std::span<const std::string_view> words,
                              std::string_view error)
{
    if (!error.starts_with("Bad IP address") && error != "Invalid address format")
        return {};
    const int own = family == 10 ? AF_INET6 : AF_INET;
    const int other = family == 10 ? AF_INET : AF_INET6;
    std::vector<std::string> pieces;
    for (std::string_view word : words) {
        if (word.starts_with("--")) {
            const size_t equals = word.find('=');
            if (equals == std::string_view::npos)
                continue;
            word.remove_prefix(equals + 1);
        }
        address_pieces(word, pieces);
    }
    for (const std::string &piece : pieces) {
        if (piece.empty() || converts(own, piece) || !converts(other, piece))
            continue;
        if (family == 10)
            return piece + " is an IPv4 address, and -6 makes this an IPv6 rule: leave out -6 "
                           "(or give -4) for IPv4";
        return piece + " is an IPv6 address, and this is an IPv4 rule: give -6 for IPv6";
    }
    return {};
}

} // namespace quarn_cli
