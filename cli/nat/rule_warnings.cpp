// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "nat/rule_warnings.hpp"

#include <arpa/inet.h>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <optional>

#include "address_text.h"
#include "nat/stored_record.hpp"
#include "nat_range.h"
#include <quarn/host.hpp>

namespace quarn_cli {

namespace {

// ---- what the kernel does with the ports of a protocol ----

// How the kernel reads the port fields for a rule's protocol: as ports (the
// port protocols), as the ICMP query identifier, both (protocol 0 matches
// every protocol), or in no way known here.
enum class port_use { ports, icmp_identifier, both, unknown };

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

port_use port_use_of(uint16_t protocol)
{
    if (protocol == 0)
        return port_use::both;
    const kernel_protocol *p = kernel_protocol_of(protocol);
    return p != nullptr ? p->use : port_use::unknown;
}

// ---- the rule as the checks see it ----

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

// The kind of destination an address is, when it is one that no
// connection can usefully be sent to, with what it is and what the kernel
// does.
struct destination_class {
    warning_kind kind;
    const char *what;
    const char *result;
};

std::optional<warning_kind> address_order(const stored_record &r);
std::optional<destination_class> classify_destination(const unsigned char (&addr)[16],
                                                      uint16_t family);

struct rule_view {
    const rule_facts &facts;
    const stored_record &r;
    // The target rewrites the destination (its table has --to-destination),
    // as against one that takes ports only (--to-ports).
    bool takes_destination;
    // Found once for all the kinds they serve, when the rule maps its
    // destination: the order kind of the address range, and the kind of
    // destination of each end (the second only when it differs).
    std::optional<warning_kind> order;
    std::optional<destination_class> destination[2];

    bool maps_destination() const { return takes_destination && r.has(RANGE_MAP_ADDRS); }
};

// A check appends the findings of its kind (it is told the kind, so that
// one check can serve several kinds).
using check_fn = void (*)(const rule_view &v, warning_kind kind, std::vector<warning> &out);

uint32_t word_at(const unsigned char (&addr)[16], int index)
{
    uint32_t word = 0;
    std::memcpy(&word, addr + 4 * index, 4);
    return ntohl(word);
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

// An address field as text (address_text), kept on the stack.
class address_words {
public:
    address_words(const unsigned char (&addr)[16], uint16_t family)
    {
        const char *end = write_address(family == 10 ? 10 : 2, addr, text_, sizeof text_);
        length_ = end != nullptr ? static_cast<size_t>(end - text_) : 0;
    }
    operator std::string_view() const { return {text_, length_}; }

private:
    char text_[ADDRESS_TEXT_SIZE];
    size_t length_;
};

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

// ---- the checks, in the order of the catalogue ----

void check_range_count(const rule_view &v, warning_kind kind, std::vector<warning> &out)
{
    if (v.r.layout == record_layout::range_set && v.r.range_count != 1)
        out.push_back({kind, "range count " + std::to_string(v.r.range_count) +
                                 ": the kernel refuses the rule, it takes exactly one range"});
}

// The kernel's REDIRECT rule check fails (EINVAL) for a record with the
// map-addresses flag, in both families.
void check_redirect_addresses(const rule_view &v, warning_kind kind, std::vector<warning> &out)
{
    if (v.r.has(RANGE_MAP_ADDRS) && !v.takes_destination)
        out.push_back({kind, std::string(v.facts.target.name()) +
                                 " with the map_addrs flag: the kernel refuses the rule, it "
                                 "takes no addresses"});
}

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
    if (std::memcmp(r.max_addr, r.min_addr, 4 * static_cast<size_t>(words)) < 0)
        return warning_kind::reversed_addresses;
    if (wraps)
        return warning_kind::wrapping_word;
    if (below)
        return warning_kind::below_lower_end;
    return std::nullopt;
}

void check_address_order(const rule_view &v, warning_kind kind, std::vector<warning> &out)
{
    if (!v.maps_destination() || v.order != kind)
        return;
    const address_words min(v.r.min_addr, v.r.family), max(v.r.max_addr, v.r.family);
    switch (kind) {
    case warning_kind::reversed_addresses:
        out.push_back({kind, words({"address range ", min, "-", max,
                                    " is reversed: the kernel wraps it round and picks "
                                    "addresses outside it"})});
        break;
    case warning_kind::wrapping_word:
        out.push_back({kind, words({"address range ", min, "-", max,
                                    ": a 32-bit word of the upper end is below the lower "
                                    "end's, so the kernel wraps that word and picks addresses "
                                    "outside the range"})});
        break;
    default:
        out.push_back({kind, words({"address range ", min, "-", max,
                                    ": after the first 32-bit word in which the ends differ, "
                                    "the kernel may pick any bits, so it picks addresses below ",
                                    min})});
        break;
    }
}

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
    static constexpr unsigned char zero[16] = {};
    static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(addr, zero, 15) == 0 && addr[15] == 1)
        return c{warning_kind::loopback_destination, "the loopback address",
                 "the kernel drops packets from other hosts sent to it"};
    if (std::memcmp(addr, zero, 16) == 0)
        return c{warning_kind::unspecified_destination, "the unspecified address",
                 unspecified_result};
    if (addr[0] == 0xff)
        return c{warning_kind::multicast_destination, "a multicast address", multicast_result};
    if (std::memcmp(addr, mapped, 12) == 0)
        return c{warning_kind::mapped_destination, "an IPv4-mapped address",
                 "the packets stay IPv6, and the kernel does not route them to IPv4"};
    return std::nullopt;
}

void check_destination(const rule_view &v, warning_kind kind, std::vector<warning> &out)
{
    if (!v.maps_destination())
        return;
    const unsigned char (*const ends[2])[16] = {&v.r.min_addr, &v.r.max_addr};
    for (int i = 0; i < 2; ++i) {
        const std::optional<destination_class> &c = v.destination[i];
        if (c && c->kind == kind)
            out.push_back({kind, words({"destination ", address_words(*ends[i], v.r.family),
                                        " is ", c->what, ": ", c->result})});
    }
}

// The kernel reads only the first 4 bytes of an IPv4 address field, in the
// 44-byte layout also when the two fields are equal.
void check_ipv4_rest(const rule_view &v, warning_kind kind, std::vector<warning> &out)
{
    if (!v.maps_destination())
        return;
    for (const auto *addr : {&v.r.min_addr, &v.r.max_addr}) {
        if (v.r.ipv4_rest_set(*addr))
            out.push_back({kind, "address " + address_text(*addr, 2) +
                                     " has bytes past its first 4 that are not zero: the kernel "
                                     "ignores them"});
        if (std::memcmp(v.r.min_addr, v.r.max_addr, 16) == 0)
            break;
    }
}

void check_icmp_ports(const rule_view &v, warning_kind kind, std::vector<warning> &out)
{
    if (!v.r.has(RANGE_PORTS_SET) || port_use_of(v.facts.protocol) != port_use::icmp_identifier)
        return;
    out.push_back({kind, std::string("ports with protocol ") +
                             kernel_protocol_of(v.facts.protocol)->name +
                             ": the kernel maps the ICMP query identifier into them, not a port"});
}

// Current kernels swap the ends of a reversed range for the port protocols
// (the 3.x series, at least, took the size without the swap and wrapped
// round); the ICMP identifier's size is taken without a swap, so there it
// wraps.
void check_reversed_ports(const rule_view &v, warning_kind kind, std::vector<warning> &out)
{
    if (!v.r.has(RANGE_PORTS_SET) || v.r.max_port >= v.r.min_port)
        return;
    const std::string swapped = std::to_string(v.r.max_port) + "-" + std::to_string(v.r.min_port);
    std::string text = "port range " + reversed_ports_text(v.r) + " is reversed: ";
    switch (port_use_of(v.facts.protocol)) {
    case port_use::ports:
        text += "current kernels swap its ends and take " + swapped +
                ", older ones (3.x at least) wrap it round and may pick ports outside it";
        break;
    case port_use::icmp_identifier:
        text += "the kernel wraps it round for the ICMP query identifier and may pick "
                "identifiers outside it";
        break;
    case port_use::both:
        text += "for tcp, udp, udplite, sctp and dccp current kernels swap its ends and take " +
                swapped +
                " (older ones, 3.x at least, wrap it round); for the ICMP query identifier the "
                "kernel wraps it round and may pick identifiers outside it";
        break;
    case port_use::unknown:
        text += "its upper end is below its lower end";
        break;
    }
    out.push_back({kind, text});
}

void check_port_zero(const rule_view &v, warning_kind kind, std::vector<warning> &out)
{
    const stored_record &r = v.r;
    if (!r.has(RANGE_PORTS_SET) || r.max_port < r.min_port || r.min_port != 0 ||
        port_use_of(v.facts.protocol) == port_use::icmp_identifier)
        return;
    if (r.max_port == 0)
        out.push_back({kind, "port 0: the kernel rewrites packets to port 0, which no service "
                             "can listen on"});
    else
        out.push_back({kind, "port range " + ports_text(r) +
                                 " includes port 0: the kernel may rewrite packets to port 0, "
                                 "which no service can listen on"});
}

bool shifts(const stored_record &r)
{
    return r.has(RANGE_PORTS_SET) && r.has(RANGE_PORT_SHIFT);
}

std::string shift_text(const stored_record &r)
{
    return "shifted port map " + reversed_ports_text(r) + "/" + std::to_string(r.base_port);
}

void check_shift_without_base(const rule_view &v, warning_kind kind, std::vector<warning> &out)
{
    if (shifts(v.r) && v.r.layout != record_layout::full)
        out.push_back({kind, "shifted port map in a layout without a base port: the kernel "
                             "shifts from base port 0"});
}

void check_shift_out_of_reach(const rule_view &v, warning_kind kind, std::vector<warning> &out)
{
    const stored_record &r = v.r;
    if (!shifts(r) || r.layout != record_layout::full || r.max_port < r.min_port ||
        r.base_port == 0)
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
    out.push_back({kind, shift_text(r) + ": the kernel maps ports " + from + " onto " + reached +
                             "; " + missed +
                             (first_missed == r.max_port ? " would need a port" : " would need ports") +
                             " above 65535"});
}

// The plug-in reads a base port as a number from 1 to 65535, or a service
// name: a service on port 0 stores base port 0, and the save text "/0"
// does not read back.
void check_base_port_zero(const rule_view &v, warning_kind kind, std::vector<warning> &out)
{
    if (shifts(v.r) && v.r.layout == record_layout::full && v.r.base_port == 0)
        out.push_back({kind, shift_text(v.r) + " has base port 0: its save text does not read "
                                               "back (a base port is read as 1 to 65535)"});
}

// The final check stores random only with a destination or ports, and
// those options always store addresses or ports: only a record with
// neither can have lost a --random.
void check_random_unused(const rule_view &v, warning_kind kind, std::vector<warning> &out)
{
    const rule_facts &f = v.facts;
    if (v.r.has(RANGE_MAP_ADDRS | RANGE_PORTS_SET) || f.options.empty() ||
        !option_given(f.target, f.options, "random") ||
        option_given(f.target, f.options, "to-destination") ||
        option_given(f.target, f.options, "to-ports"))
        return;
    const std::string_view option = v.takes_destination ? "--to-destination" : "--to-ports";
    out.push_back({kind, "--random without " + std::string(option) +
                             " has no effect: it is not stored, so the kernel chooses ports as "
                             "usual"});
}

// A destination rewrite without ports never changes the port, so for the
// port protocols the random flag has no effect; the ICMP identifier is
// still chosen at random (also for protocol 0, which matches ICMP).
void check_random_without_ports(const rule_view &v, warning_kind kind, std::vector<warning> &out)
{
    if (!v.takes_destination || !v.r.has(RANGE_RANDOM) || v.r.has(RANGE_PORTS_SET) ||
        port_use_of(v.facts.protocol) != port_use::ports)
        return;
    out.push_back({kind, std::string("--random without ports has no effect with protocol ") +
                             kernel_protocol_of(v.facts.protocol)->name +
                             ": a destination rewrite without ports never changes the port"});
}

void check_persistent_unused(const rule_view &v, warning_kind kind, std::vector<warning> &out)
{
    if (v.r.has(RANGE_PERSISTENT) && (!v.r.has(RANGE_MAP_ADDRS) || v.r.single_address()))
        out.push_back({kind, "persistent without an address range has no effect: the kernel has "
                             "only one address to choose"});
}

// ---- the catalogue ----

struct catalogue_row {
    warning_kind kind;
    std::string_view name;
    check_fn check;  // nullptr for the note, which other_family_note() gives
};

constexpr catalogue_row catalogue[] = {
    {warning_kind::range_count, "range-count", check_range_count},
    {warning_kind::redirect_addresses, "redirect-addresses", check_redirect_addresses},
    {warning_kind::reversed_addresses, "reversed-addresses", check_address_order},
    {warning_kind::wrapping_word, "wrapping-word", check_address_order},
    {warning_kind::below_lower_end, "below-lower-end", check_address_order},
    {warning_kind::loopback_destination, "loopback-destination", check_destination},
    {warning_kind::unspecified_destination, "unspecified-destination", check_destination},
    {warning_kind::multicast_destination, "multicast-destination", check_destination},
    {warning_kind::broadcast_destination, "broadcast-destination", check_destination},
    {warning_kind::mapped_destination, "mapped-destination", check_destination},
    {warning_kind::ipv4_rest, "ipv4-rest-bytes", check_ipv4_rest},
    {warning_kind::icmp_ports, "icmp-ports", check_icmp_ports},
    {warning_kind::reversed_ports, "reversed-ports", check_reversed_ports},
    {warning_kind::port_zero, "port-zero", check_port_zero},
    {warning_kind::shift_without_base, "shift-without-base", check_shift_without_base},
    {warning_kind::shift_out_of_reach, "shift-out-of-reach", check_shift_out_of_reach},
    {warning_kind::base_port_zero, "base-port-zero", check_base_port_zero},
    {warning_kind::random_unused, "random-not-stored", check_random_unused},
    {warning_kind::random_without_ports, "random-without-ports", check_random_without_ports},
    {warning_kind::persistent_unused, "persistent-one-address", check_persistent_unused},
    {warning_kind::other_family, "other-family", nullptr},
};
static_assert(std::size(catalogue) == warning_kind_count, "one row per kind");

constexpr bool rows_in_kind_order()
{
    for (size_t i = 0; i < std::size(catalogue); ++i)
        if (static_cast<size_t>(catalogue[i].kind) != i)
            return false;
    return true;
}
static_assert(rows_in_kind_order(), "row i is kind i");

} // namespace

std::string_view warning_name(warning_kind kind)
{
    return catalogue[static_cast<size_t>(kind)].name;
}

bool is_note(warning_kind kind)
{
    return catalogue[static_cast<size_t>(kind)].check == nullptr;
}

bool find_warning_kind(std::string_view name, warning_kind &kind)
{
    for (const catalogue_row &row : catalogue) {
        if (row.name == name) {
            kind = row.kind;
            return true;
        }
    }
    return false;
}

void find_warnings(const rule_facts &facts, std::vector<warning> &out)
{
    stored_record r;
    if (facts.target == nullptr || !decode_record(facts.target, facts.data, r))
        return;
    // Asked again only when the registration changes.
    static quarn::registration last = nullptr;
    static bool takes_destination = false;
    if (facts.target != last) {
        takes_destination = has_option(facts.target, "to-destination");
        last = facts.target;
    }
    rule_view view{facts, r, takes_destination, {}, {}};
    if (view.maps_destination()) {
        view.order = address_order(r);
        view.destination[0] = classify_destination(r.min_addr, r.family);
        if (!r.single_address())
            view.destination[1] = classify_destination(r.max_addr, r.family);
    }
    for (const catalogue_row &row : catalogue)
        if (row.check != nullptr)
            row.check(view, row.kind, out);
}

bool option_given(quarn::registration target, std::span<const std::string_view> words,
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
        const quarn::option_info entry = target.option(match.index);
        if (entry.name == name)
            return true;
        if (!inline_value && entry.takes_argument)
            ++i;  // its argument, whatever it looks like
    }
    return false;
}

std::string other_family_note(std::string_view target, uint16_t family, uint16_t protocol,
                              std::span<const std::string_view> words)
{
    const uint16_t other = family == 10 ? 2 : 10;
    std::string error;
    const quarn::registration registration = quarn::find_target(target, other, -1, error);
    if (registration == nullptr)
        return {};
    std::vector<unsigned char> data;
    stored_record r;
    if (!quarn::build_rule(registration, protocol, words, data).ok ||
        !decode_record(registration, data, r) || !r.has(RANGE_MAP_ADDRS))
        return {};
    const std::string address = address_text(r.min_addr, r.family);
    if (family == 10)
        return address + " is an IPv4 address, and -6 makes this an IPv6 rule: leave out -6 (or "
                         "give -4) for IPv4";
    return address + " is an IPv6 address, and this is an IPv4 rule: give -6 for IPv6";
}

} // namespace quarn_cli
