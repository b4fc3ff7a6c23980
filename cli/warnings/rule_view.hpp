// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The rule as the checks see it: the decoded record and what is found once
// for several checks; the pieces their messages are made of; and the
// checks, one a kind or a few kinds, as the catalogue names them. Inside
// cli/warnings/ only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "address_text.h"
#include "nat/option_words.hpp"
#include "nat/protocols.hpp"
#include "nat/stored_record.hpp"
#include "warnings/warning.hpp"

namespace quarn_cli {

// The protocol's name, for a protocol whose port use is known and not both
// (port_use_of, nat/protocols.hpp).
const char *kernel_protocol_name(uint16_t protocol);

// The kind of destination an address is, when it is one that no
// connection can usefully be sent to, with what it is and what the kernel
// does.
struct destination_class {
    warning_kind kind;
    const char *what;
    const char *result;
};

struct rule_view {
    // uses: where the target's options among the rule's words are kept
    // once they are asked for (uses()).
    rule_view(const rule_facts &facts, const stored_record &r, bool takes_destination,
              std::vector<target_option_use> &uses)
        : facts(facts), r(r), takes_destination(takes_destination),
          port_fields(port_use_of(facts.protocol)), uses_(uses)
    {
    }

    const rule_facts &facts;
    const stored_record &r;
    // The target rewrites the destination (its table has --to-destination),
    // as against one that takes ports only (--to-ports).
    bool takes_destination;
    // How the kernel reads the port fields for the rule's protocol.
    port_use port_fields;
    // Found once for all the kinds they serve, when the rule maps its
    // destination: the order kind of the address range, and the kind of
    // destination of each end (the second only when it differs).
    std::optional<warning_kind> order;
    std::optional<destination_class> destination[2];

    bool maps_destination() const { return takes_destination && r.has(RANGE_MAP_ADDRS); }

    // The target's options among the rule's words (option_uses), found
    // once for the checks that read them.
    std::span<const target_option_use> uses() const
    {
        if (facts.uses_given)
            return facts.uses;
        if (!uses_found_) {
            option_uses(facts.target, facts.options, uses_);
            uses_found_ = true;
        }
        return uses_;
    }
    // Whether the rule's words give the option of that name.
    bool given(std::string_view name) const;

private:
    std::vector<target_option_use> &uses_;
    mutable bool uses_found_ = false;
};

// Where a check puts what it finds. While the checks look (looking), each
// finding is kept with its kind and which of the kind's findings it is, and
// no message is made; when one finding is said (saying), its check runs
// again and makes the message of that one only. So the test of a finding
// and its message stay side by side, and a check, a template on the two,
// reads:
//     if (found_it && out.found(kind))
//         out.say("message");
// Looking, found() is false, so the compiler leaves the message out of the
// checks that look, and the checks of a file look in one call (look_at_*).
class looking {
public:
    explicit looking(std::vector<warning> &found) : found_(found) {}

    // The finding of kind numbered which among the check's findings of
    // that kind: kept; its message is not wanted now.
    bool found(warning_kind kind, unsigned which = 0)
    {
        found_.push_back({kind, {}, which});
        return false;
    }
    void say(const std::string &) {}

private:
    std::vector<warning> &found_;
};

class saying {
public:
    // Saying said, a finding made while looking.
    explicit saying(warning &said) : said_(said) {}

    // Whether the finding of kind numbered which is the one said: its
    // message is wanted now, and the check then gives it to say().
    bool found(warning_kind kind, unsigned which = 0) const
    {
        return said_.kind == kind && said_.which == which;
    }
    void say(std::string message) { said_.message = std::move(message); }

private:
    warning &said_;
};

// The check that makes the message of a finding of kind in out (a check
// that serves several kinds makes any of theirs, whichever it is told).
using say_fn = void (*)(const rule_view &v, warning_kind kind, saying &out);

// A message made of its pieces in one allocation.
std::string words(std::initializer_list<std::string_view> pieces);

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

// "80" or "80-90"; "90-80" whatever the order.
std::string ports_text(const stored_record &r);
std::string reversed_ports_text(const stored_record &r);

// The checks of each file, one a kind or a few kinds (each is defined for
// looking and saying in its file): look_at_* runs them all, in the order of
// their kinds, which is that of the files' kinds one after the other:
// address_checks.cpp, port_checks.cpp, flag_checks.cpp, protocol_checks.cpp.
// What several checks look at is found first, in v (find_address_kinds;
// look_at_addresses finds it itself).
void find_address_kinds(rule_view &v);
void look_at_addresses(rule_view &v, looking &out);
void look_at_ports(const rule_view &v, looking &out);
void look_at_flags(const rule_view &v, looking &out);
void look_at_words(const rule_view &v, looking &out);

template <class Findings> void check_range_count(const rule_view &v, warning_kind kind, Findings &out);
template <class Findings> void check_redirect_addresses(const rule_view &v, warning_kind kind, Findings &out);
template <class Findings> void check_address_order(const rule_view &v, warning_kind kind, Findings &out);
template <class Findings> void check_destination(const rule_view &v, warning_kind kind, Findings &out);
template <class Findings> void check_ipv4_rest(const rule_view &v, warning_kind kind, Findings &out);
template <class Findings> void check_icmp_ports(const rule_view &v, warning_kind kind, Findings &out);
template <class Findings> void check_reversed_ports(const rule_view &v, warning_kind kind, Findings &out);
template <class Findings> void check_port_zero(const rule_view &v, warning_kind kind, Findings &out);
template <class Findings> void check_shift_without_base(const rule_view &v, warning_kind kind, Findings &out);
template <class Findings> void check_shift_out_of_reach(const rule_view &v, warning_kind kind, Findings &out);
template <class Findings> void check_base_port_zero(const rule_view &v, warning_kind kind, Findings &out);
template <class Findings> void check_random_unused(const rule_view &v, warning_kind kind, Findings &out);
template <class Findings> void check_random_without_ports(const rule_view &v, warning_kind kind, Findings &out);
template <class Findings> void check_persistent_unused(const rule_view &v, warning_kind kind, Findings &out);
template <class Findings> void check_flags_not_shown(const rule_view &v, warning_kind kind, Findings &out);
template <class Findings> void check_unbracketed_port(const rule_view &v, warning_kind kind, Findings &out);
template <class Findings> void check_service_protocol(const rule_view &v, warning_kind kind, Findings &out);

} // namespace quarn_cli
