// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The catalogue: one row per kind, its stable name and the check that says
// it, in the order in which a rule's findings are reported; and the run of
// the checks on a rule.
#include "warnings/catalogue.hpp"

#include <iterator>

#include "warnings/rule_view.hpp"

namespace quarn_cli {

namespace {

struct catalogue_row {
    warning_kind kind;
    std::string_view name;
    // The check that makes its message (the checks look, all of a file's
    // in one call, in look_at_*: rule_view.hpp). nullptr for the note,
    // which other_family_note() gives, and for unused-allow, which a rule
    // set's line gives. A check that serves several kinds is on their rows.
    say_fn check;
    std::string_view help;  // what it means, in a line (the SARIF rule's description)
    bool note = false;
};

constexpr catalogue_row catalogue[] = {
    {warning_kind::range_count, "range-count", check_range_count<saying>, "a 20-byte record whose range count is not 1: the kernel refuses the rule"},
    {warning_kind::redirect_addresses, "redirect-addresses", check_redirect_addresses<saying>, "REDIRECT with the map_addrs flag: the kernel refuses the rule"},
    {warning_kind::reversed_addresses, "reversed-addresses", check_address_order<saying>, "an address range whose upper end is below its lower end: the kernel picks addresses outside it"},
    {warning_kind::wrapping_word, "wrapping-word", check_address_order<saying>, "a 32-bit word of the upper end below the lower end's: the kernel picks addresses outside the range"},
    {warning_kind::below_lower_end, "below-lower-end", check_address_order<saying>, "bits set in the lower end after the first word in which the ends differ: the kernel picks addresses below it"},
    {warning_kind::loopback_destination, "loopback-destination", check_destination<saying>, "a loopback destination: the kernel drops packets from other hosts sent to it"},
    {warning_kind::unspecified_destination, "unspecified-destination", check_destination<saying>, "the unspecified address as destination: the kernel drops the packets"},
    {warning_kind::multicast_destination, "multicast-destination", check_destination<saying>, "a multicast destination: no connection can be made"},
    {warning_kind::broadcast_destination, "broadcast-destination", check_destination<saying>, "the broadcast address as destination: no connection can be made"},
    {warning_kind::mapped_destination, "mapped-destination", check_destination<saying>, "an IPv4-mapped destination in an IPv6 rule: the packets stay IPv6"},
    {warning_kind::ipv4_rest, "ipv4-rest-bytes", check_ipv4_rest<saying>, "bytes past the first 4 of an IPv4 address field that are not zero: the kernel ignores them"},
    {warning_kind::icmp_ports, "icmp-ports", check_icmp_ports<saying>, "ports with protocol icmp: the kernel maps the ICMP query identifier into them"},
    {warning_kind::reversed_ports, "reversed-ports", check_reversed_ports<saying>, "a port range whose upper end is below its lower end"},
    {warning_kind::port_zero, "port-zero", check_port_zero<saying>, "port 0 in the ports: the kernel may rewrite packets to port 0"},
    {warning_kind::shift_without_base, "shift-without-base", check_shift_without_base<saying>, "a shifted port map in a layout without a base port: the kernel shifts from base port 0"},
    {warning_kind::shift_out_of_reach, "shift-out-of-reach", check_shift_out_of_reach<saying>, "a shifted port map whose ports would need a base port above 65535"},
    {warning_kind::base_port_zero, "base-port-zero", check_base_port_zero<saying>, "a shifted port map with base port 0, whose save text does not read back"},
    {warning_kind::random_unused, "random-not-stored", check_random_unused<saying>, "--random without --to-destination or --to-ports: it is not stored"},
    {warning_kind::random_without_ports, "random-without-ports", check_random_without_ports<saying>, "--random without ports on a destination rewrite: no effect for the port protocols"},
    {warning_kind::persistent_unused, "persistent-one-address", check_persistent_unused<saying>, "--persistent without an address range: no effect"},
    {warning_kind::flags_not_shown, "flags-not-shown", check_flags_not_shown<saying>, "stored flag bits that the listing and the save form do not show"},
    {warning_kind::unbracketed_port, "unbracketed-port", check_unbracketed_port<saying>, "an IPv6 address without brackets whose last group reads as a port: the original port is kept"},
    {warning_kind::service_protocol, "service-protocol", check_service_protocol<saying>, "a service name defined only for another protocol than the rule's: its port is taken all the same"},
    {warning_kind::unused_allow, "unused-allow", nullptr, "a rule-set line's \"# quarn: allow\" names a warning that the line does not raise"},
    {warning_kind::other_family, "other-family", nullptr, "a note after a refusal: the address is of the other family", true},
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

std::string_view warning_help(warning_kind kind)
{
    return catalogue[static_cast<size_t>(kind)].help;
}

bool is_note(warning_kind kind)
{
    return catalogue[static_cast<size_t>(kind)].note;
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

namespace {

// Makes the message of said, a finding on r (view) that has none, with its
// check: the same test runs again, and only that finding's message is made.
void say_one(const rule_view &view, warning &said)
{
    const catalogue_row &row = catalogue[static_cast<size_t>(said.kind)];
    if (!said.message.empty() || row.check == nullptr)
        return;
    saying out(said);
    row.check(view, row.kind, out);
}

// Calls with(view) with the view of the rule of facts, its record decoded
// and uses the storage of its option uses; nothing for a rule without a
// registration or for data of a size that matches no layout.
template <typename With>
void on_rule_view(const rule_facts &facts, std::vector<target_option_use> &uses, With &&with)
{
    if (facts.target == nullptr)
        return;
    const record_reading &reading = reading_of(facts.target);
    stored_record r;
    if (!decode_record(reading, facts.data, r))
        return;
    rule_view view(facts, r, reading.takes_destination, uses);
    with(view);
}

} // namespace

void look_for_warnings(const rule_facts &facts, std::vector<warning> &out)
{
    // The option uses are found once a rule, into storage kept from rule to rule.
    static std::vector<target_option_use> uses;
    on_rule_view(facts, uses, [&](rule_view &view) {
        looking found(out);
        look_at_addresses(view, found);
        look_at_ports(view, found);
        look_at_flags(view, found);
        look_at_words(view, found);
    });
}

void say_warnings(const rule_facts &facts, std::span<warning> found)
{
    bool any = false;
    for (const warning &w : found)
        any = any || (w.message.empty() && catalogue[static_cast<size_t>(w.kind)].check != nullptr);
    if (!any)
        return;
    std::vector<target_option_use> uses;
    on_rule_view(facts, uses, [&](rule_view &view) {
        find_address_kinds(view);
        for (warning &w : found)
            say_one(view, w);
    });
}

void find_warnings(const rule_facts &facts, std::vector<warning> &out)
{
    const size_t first = out.size();
    look_for_warnings(facts, out);
    say_warnings(facts, std::span(out).subspan(first));
}

} // namespace quarn_cli
