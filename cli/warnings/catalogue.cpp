// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The catalogue: one row per kind, its stable name and its check, in the
// order in which a rule's findings are reported.
#include "warnings/catalogue.hpp"

#include <iterator>

#include "warnings/rule_view.hpp"

namespace quarn_cli {

namespace {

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
    {warning_kind::flags_not_shown, "flags-not-shown", check_flags_not_shown},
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

} // namespace quarn_cli
