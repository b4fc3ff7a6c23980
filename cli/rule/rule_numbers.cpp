// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule/rule_numbers.hpp"

#include <array>
#include <charconv>
#include <strings.h>

#include "nat/protocols.hpp"

namespace quarn_cli {

namespace {

// The command never sets a locale, so only ASCII letters fold.
bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    // Equal sizes are checked first, so strncasecmp needs no terminating NUL: it reads at most
    // a.size() bytes of either view, and "tc" does not pass for "tcp".
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

bool parse_small_number(std::string_view text, unsigned max, unsigned &value)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    // Every digit is read; more than 32 bits of them is out of range.
    uint32_t v = 0;
    const char *const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, v);
    // from_chars stops at the first non-digit, so "80x" leaves stop short of end and is refused,
    // and 4294967296 sets error instead of wrapping. value is written only after all these checks,
    // so the caller's number survives a refusal.
    if (error != std::errc{} || stop != end || v > max)
        return false;
    value = v;
    return true;
}

bool parse_protocol(std::string_view text, uint16_t &protocol)
{
    // Names are tried before numbers. An entry without word is passed over here and can be given
    // only by its number.
    for (const protocol_entry &p : protocols()) {
        if (p.word && equal_ignoring_case(text, p.name)) {
            protocol = p.number;
            return true;
        }
    }
    unsigned value = 0;
    if (!parse_small_number(text, 255, value))
        return false;
    protocol = static_cast<uint16_t>(value);
    return true;
}

std::string_view protocol_name(uint16_t protocol)
{
    const protocol_entry *p = find_protocol(protocol);
    return p != nullptr && p->word ? p->name : std::string_view();
}

std::string protocol_text(uint16_t protocol)
{
    const std::string_view name = protocol_name(protocol);
    return !name.empty() ? std::string(name) : std::to_string(protocol);
}

std::string protocol_words()
{
    std::string words;
    // words is empty only before the first name, so no blank leads the list.
    for (const protocol_entry &p : protocols())
        if (p.word)
            words += (words.empty() ? "" : " ") + std::string(p.name);
    return words;
}

} // namespace quarn_cli
