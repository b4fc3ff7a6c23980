// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Matching a word to one of a list of names: the option names of a
// descriptor's table (build_rule), and any host's own options, so that
// every option is matched alike. A name written whole wins; else a word
// that begins exactly one name names it; a word that begins several is
// ambiguous. For a word that names none, the closest name is the hint.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host_internal.hpp"

namespace quarn::detail {

namespace {

constexpr std::size_t none = name_match::none;

// The names are reached through name_at(i), i < count, so that an option
// table is matched where it lies, without a list of its names being made.
template <typename NameAt>
name_match match_in(std::size_t count, NameAt name_at, std::string_view word)
{
    name_match match;
    if (word.empty())
        return match;
    for (std::size_t i = 0; i < count; ++i) {
        if (name_at(i) == word) {
            match.index = i;
            return match;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view name = name_at(i);
        if (!name.starts_with(word))
            continue;
        if (match.index == none) {
            match.index = i;
            continue;
        }
        // A name listed twice (two tables merged) is still one name.
        const auto same = [&](std::size_t k) { return name_at(k) == name; };
        if (same(match.index) || std::any_of(match.ambiguous.begin(), match.ambiguous.end(), same))
            continue;
        if (match.ambiguous.empty())
            match.ambiguous.push_back(match.index);
        match.ambiguous.push_back(i);
    }
    if (!match.ambiguous.empty())
        match.index = none;
    return match;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Edit distance with neighbour swaps, letter case aside: a letter added,
// left out or swapped with the next costs 1, a wrong letter 2. Gives up
// (returns limit + 1) once every path costs more than limit.
unsigned slip_distance(std::string_view a, std::string_view b, unsigned limit)
{
    const std::size_t n = a.size(), m = b.size();
    if ((n > m ? n - m : m - n) > limit)
        return limit + 1;
    // Three rows of the table: two back (for swaps), one back, this one.
    std::vector<unsigned> before(m + 1), previous(m + 1), row(m + 1);
    for (std::size_t j = 0; j <= m; ++j)
        previous[j] = static_cast<unsigned>(j);
    for (std::size_t i = 1; i <= n; ++i) {
        row[0] = static_cast<unsigned>(i);
        unsigned best = row[0];
        for (std::size_t j = 1; j <= m; ++j) {
            const bool same = lower(a[i - 1]) == lower(b[j - 1]);
            unsigned cost = std::min({previous[j] + 1, row[j - 1] + 1,
                                      previous[j - 1] + (same ? 0u : 2u)});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1]))
                cost = std::min(cost, before[j - 2] + 1);
            row[j] = cost;
            best = std::min(best, cost);
        }
        if (best > limit)
            return limit + 1;
        before.swap(previous);
        previous.swap(row);
    }
    return previous[m];
}

template <typename NameAt>
std::size_t closest_in(std::size_t count, NameAt name_at, std::string_view word)
{
    std::size_t closest = none;
    unsigned closest_distance = 0;
    if (word.empty())
        return none;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view known = name_at(i);
        if (known.empty())
            continue;
        const unsigned limit = known.size() >= 6 ? 2 : 1;
        const unsigned distance = slip_distance(word, known, limit);
        if (distance <= limit && (closest == none || distance < closest_distance)) {
            closest = i;
            closest_distance = distance;
        }
    }
    return closest;
}

std::size_t table_size(const option_entry *table)
{
    std::size_t count = 0;
    while (table != nullptr && table[count].name != nullptr)
        ++count;
    return count;
}

} // namespace

name_match match_name(std::span<const std::string_view> names, std::string_view word)
{
    return match_in(names.size(), [&](std::size_t i) { return names[i]; }, word);
}

std::size_t closest_name(std::span<const std::string_view> names, std::string_view word)
{
    return closest_in(names.size(), [&](std::size_t i) { return names[i]; }, word);
}

namespace {

// A word's length and first bytes (up to 8) as one number: what tells two
// option names apart before any comparison of text.
std::uint64_t name_key(const char *text, std::size_t length)
{
    std::uint64_t key = 0;
    if (length >= sizeof key) {
        std::memcpy(&key, text, sizeof key);
    } else {
        for (std::size_t i = 0; i < length; ++i)
            key = key << 8 | static_cast<unsigned char>(text[i]);
    }
    return key ^ (std::uint64_t{length} * 0x9e3779b97f4a7c15u);
}

// The keys of an option table's names, made once per table and kept (the
// tables of registrations stay put; a table met again at the same place is
// checked against its names before a key of it is trusted).
struct table_keys {
    const option_entry *table = nullptr;
    std::size_t count = 0;
    std::uint64_t keys[16] = {};
};

const table_keys *keys_of(const option_entry *table)
{
    static table_keys kept[32];
    static std::size_t next = 0, last = 0;
    if (kept[last].table == table && table != nullptr)
        return &kept[last];
    for (std::size_t i = 0; i < std::size(kept); ++i)
        if (kept[i].table == table && table != nullptr) {
            last = i;
            return &kept[i];
        }
    const std::size_t count = table_size(table);
    if (table == nullptr || count > std::size(kept[0].keys))
        return nullptr;
    last = next;
    table_keys &made = kept[next];
    next = (next + 1) % std::size(kept);
    made.table = table;
    made.count = count;
    for (std::size_t i = 0; i < count; ++i)
        made.keys[i] = name_key(table[i].name, std::strlen(table[i].name));
    return &made;
}

} // namespace

std::size_t exact_option(const target_descriptor &target, std::string_view name)
{
    const table_keys *k = keys_of(target.option_table);
    if (k == nullptr || name.empty())
        return none;
    const std::uint64_t key = name_key(name.data(), name.size());
    for (std::size_t i = 0; i < k->count; ++i) {
        if (k->keys[i] != key)
            continue;
        // The row must still be the name: the rows before it still there,
        // and its text the word's.
        for (std::size_t j = 0; j < i; ++j)
            if (target.option_table[j].name == nullptr)
                return none;
        const char *row = target.option_table[i].name;
        if (row != nullptr && std::memcmp(row, name.data(), name.size()) == 0 &&
            row[name.size()] == '\0')
            return i;
        return none;
    }
    return none;
}

name_match match_option(const target_descriptor &target, std::string_view name)
{
    const option_entry *table = target.option_table;
    const auto name_at = [&](std::size_t i) { return std::string_view(table[i].name); };
    return match_in(table_size(table), name_at, name);
}


std::string ambiguous_option_message(const target_descriptor &target, std::string_view word,
                                     const name_match &match)
{
    std::string message = "option \"" + std::string(word) + "\" for target " +
                          std::string(display_name(target)) + " is ambiguous:";
    for (std::size_t i = 0; i < match.ambiguous.size(); ++i) {
        message += i == 0 ? " \"--" : ", \"--";
        message += target.option_table[match.ambiguous[i]].name;
        message += '"';
    }
    return message;
}

void add_option_hint(const target_descriptor &target, std::string_view word, std::string &message)
{
    // The name as it would be written: without its dashes (one or two)
    // and without a value after "=".
    std::string_view name = word.substr(0, word.find('='));
    for (int dash = 0; dash < 2 && name.starts_with('-'); ++dash)
        name.remove_prefix(1);
    // A name that is right, with "=VALUE" after it, is refused for the "=".
    if (word.find('=') != std::string_view::npos && match_option(target, name).index != none)
        return;
    const option_entry *table = target.option_table;
    const std::size_t closest = closest_in(
        table_size(table), [&](std::size_t i) { return std::string_view(table[i].name); }, name);
    if (closest == none)
        return;
    message += "; did you mean \"--";
    message += table[closest].name;
    message += "\"?";
}

} // namespace quarn::detail
