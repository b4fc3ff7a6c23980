// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Fuzzer 1: building rules through the host.
//
// Input: byte 0 chooses the descriptor (registration index, modulo 6),
// byte 1 the rule's protocol (below 0x80: TCP, UDP, SCTP, DCCP, ICMP, 0,
// 47 or 262 by the value modulo 8; from 0x80 on: the value less 0x80), and
// the rest is the target's words, one per line, at most eight (four
// options with their arguments). The seeds read "<digit><digit>words...".
//
// An accepted rule must give a record that keeps every invariant of the
// stored layouts, render through list, save and translate, and come back
// byte for byte from its own save text. A refused rule must fail with
// status 2 and a message and leave the caller's data alone; what its
// callbacks allocated must not leak (the leak checker runs per input).
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_common.hpp"
#include "nat_range.h"
#include "descriptor_calls.hpp"

namespace {

constexpr std::size_t max_words = 8;
constexpr unsigned char untouched = 0xa5;

uint16_t protocol_for(unsigned char selector)
{
    static const uint16_t table[8] = {6, 17, 132, 33, 1, 0, 47, 262};
    return selector < 0x80 ? table[selector % 8] : static_cast<uint16_t>(selector - 0x80);
}

struct rule_case {
    const target_descriptor *target = nullptr;
    uint16_t protocol = 0;
    std::vector<std::string_view> words;
};

std::string describe(const rule_case &rule, std::span<const unsigned char> data)
{
    std::string text = std::string(rule.target->target_name) + " family "
                       + std::to_string(rule.target->family) + " revision "
                       + std::to_string(rule.target->revision) + " protocol "
                       + std::to_string(rule.protocol) + "\nwords:";
    for (std::string_view word : rule.words) {
        text += " \"";
        text += word;
        text += '"';
    }
    text += "\ndata: " + fuzz::hex(data);
    return text;
}

bool all_zero(const unsigned char *bytes, std::size_t size)
{
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

// Whether an accepted rule has option ("--random"): a word names it as the
// host matches names, whole or by a unique beginning; an argument is
// passed over, whatever it looks like.
bool given(const rule_case &rule, std::string_view option)
{
    for (std::size_t i = 0; i < rule.words.size(); ++i) {
        const std::string_view word = rule.words[i];
        const quarn::name_match match =
            word.starts_with("--") ? quarn::match_option(*rule.target, word.substr(2))
                                   : quarn::name_match{};
        if (match.index == match.none)
            continue;
        const option_entry &entry = rule.target->option_table[match.index];
        if (option.substr(2) == entry.name)
            return true;
        if (entry.kind == KIND_TEXT)
            ++i;
    }
    return false;
}

// The words of the plug-in's save text: each written after one space.
std::vector<std::string_view> save_words(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > at)
            words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// Listing and save text: words, each after exactly one space, no newline.
void check_word_text(const rule_case &rule, std::span<const unsigned char> data,
                     std::string_view what, std::string_view text)
{
    if (text.empty())
        return;
    if (text.front() != ' ' || text.back() == ' ' || text.find("  ") != std::string_view::npos
        || text.find('\n') != std::string_view::npos)
        fuzz::broken(std::string(what) + " text is not words after single spaces",
                     describe(rule, data) + "\ntext: \"" + std::string(text) + "\"");
}

void check_record(const rule_case &rule, std::span<const unsigned char> data)
{
    const target_descriptor &target = *rule.target;
    auto fail = [&](std::string_view what) { fuzz::broken(what, describe(rule, data)); };

    if (data.size() != target.data_size)
        fail("accepted data has the wrong size");
    const fuzz::range_view range = fuzz::read_stored(data);
    const bool wide = data.size() == sizeof(nat_range);

    uint32_t known = RANGE_MAP_ADDRS | RANGE_PORTS_SET | RANGE_RANDOM | RANGE_PERSISTENT;
    if (wide)
        known |= RANGE_PORT_SHIFT;  // the older layouts refuse a shifted port map
    if ((range.flags & ~known) != 0)
        fail("a flag bit that parsing never sets");
    if (data.size() == sizeof(ipv4_range_set) && range.range_count != 1)
        fail("20-byte layout with range_count other than 1");

    if ((range.flags & RANGE_MAP_ADDRS) == 0
        && !(all_zero(range.min_addr, 16) && all_zero(range.max_addr, 16)))
        fail("addresses set without RANGE_MAP_ADDRS");
    if ((range.flags & RANGE_PORTS_SET) == 0 && (range.min_port != 0 || range.max_port != 0))
        fail("ports set without RANGE_PORTS_SET");
    if ((range.flags & RANGE_PORT_SHIFT) == 0 && range.base_port != 0)
        fail("base_port set without RANGE_PORT_SHIFT");
    if (range.padding != 0)
        fail("padding not zero");
    if (ntohs(range.max_port) < ntohs(range.min_port))
        fail("max_port below min_port");
    if (target.family == 2 && wide
        && !(all_zero(range.min_addr + 4, 12) && all_zero(range.max_addr + 4, 12)))
        fail("IPv4 address with bytes 4-15 not zero");

    if (!fuzz::is_dnat(target) && (range.flags & (RANGE_MAP_ADDRS | RANGE_PERSISTENT)) != 0)
        fail("REDIRECT record with an address or the persistent flag");

    const bool to_dest = given(rule, "--to-destination");
    const bool to_ports = given(rule, "--to-ports");
    const bool random = given(rule, "--random");
    if (((range.flags & RANGE_RANDOM) != 0) != (random && (to_dest || to_ports)))
        fail("RANGE_RANDOM does not follow --random with a destination or ports");
    if (((range.flags & RANGE_PERSISTENT) != 0) != given(rule, "--persistent"))
        fail("RANGE_PERSISTENT does not follow --persistent");
    if (to_ports && (range.flags & RANGE_PORTS_SET) == 0)
        fail("--to-ports without RANGE_PORTS_SET");
    if (to_dest && (range.flags & (RANGE_MAP_ADDRS | RANGE_PORTS_SET)) == 0)
        fail("--to-destination that set neither addresses nor ports");
}

void check_rendering(const rule_case &rule, std::span<const unsigned char> data)
{
    const target_descriptor &target = *rule.target;
    std::string listing;
    quarn::outcome listed = quarn::list_rule(target, data, listing);
    if (!listed.ok)
        fuzz::broken("listing failed: " + listed.message, describe(rule, data));
    check_word_text(rule, data, "listing", listing);

    std::string saved;
    quarn::outcome save = quarn::save_rule(target, data, saved);
    if (!save.ok)
        fuzz::broken("save failed: " + save.message, describe(rule, data));
    check_word_text(rule, data, "save", saved);

    quarn::translation translated;
    quarn::outcome xlate = quarn::translate_rule(target, data, translated);
    if (!xlate.ok)
        fuzz::broken("translation failed: " + xlate.message, describe(rule, data));
    const bool dnat = fuzz::is_dnat(target);
    if (!fuzz::translatable(target, fuzz::read_stored(data))) {
        if (translated.result != 0 || !translated.text.empty())
            fuzz::broken("translated: \"" + translated.text + "\"", describe(rule, data));
    } else if (translated.result != 1
               || !translated.text.starts_with(dnat ? "dnat" : "redirect")) {
        fuzz::broken("translation: \"" + translated.text + "\"", describe(rule, data));
    }

    // The save text, read back on the same descriptor and protocol, must
    // give the same record.
    std::vector<std::string_view> words = save_words(saved);
    std::vector<unsigned char> again(target.data_size, untouched);
    quarn::outcome rebuilt = quarn::build_rule(target, rule.protocol, words, again);
    if (!rebuilt.ok)
        fuzz::broken("save text refused: " + rebuilt.message,
                     describe(rule, data) + "\nsave text: \"" + saved + "\"");
    if (again.size() != data.size() || !std::equal(again.begin(), again.end(), data.begin()))
        fuzz::broken("save text gives other data",
                     describe(rule, data) + "\nsave text: \"" + saved + "\"\nread back: "
                         + fuzz::hex(again));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    fuzz::setup();
    if (size < 2)
        return 0;
    rule_case rule;
    rule.target = &fuzz::descriptor(bytes[0]);
    rule.protocol = protocol_for(bytes[1]);
    std::string_view rest(reinterpret_cast<const char *>(bytes) + 2, size - 2);
    while (!rest.empty() && rule.words.size() < max_words) {
        std::size_t end = rest.find('\n');
        rule.words.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }

    // The caller's data, which a refused rule must leave as it was.
    std::vector<unsigned char> data(rule.target->data_size, untouched);
    quarn::outcome built = quarn::build_rule(*rule.target, rule.protocol, rule.words, data);
    if (!built.ok) {
        if (built.status != BAD_PARAMETER || built.message.empty())
            fuzz::broken("refusal with status " + std::to_string(built.status) + " and message \""
                             + built.message + "\"",
                         describe(rule, data));
        if (data.size() != rule.target->data_size
            || std::any_of(data.begin(), data.end(), [](unsigned char b) { return b != untouched; }))
            fuzz::broken("a refused rule changed the caller's data", describe(rule, data));
        return 0;
    }
    check_record(rule, data);
    check_rendering(rule, data);
    return 0;
}
