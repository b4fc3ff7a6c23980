// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Fuzzer 2: listing, save and translation of arbitrary stored data.
//
// Input: byte 0 chooses the descriptor (registration index, modulo 6),
// byte 1 is the int handed to the print callback, and the next data_size
// bytes are the stored data (missing bytes are zero): any flags, any
// addresses and ports. Nothing may crash or read past the data; the
// formatter's text must fit its buffer; and every output must be the
// range text with the target's prefix and flag words around it, the range
// taken from the stored bytes by their offsets (the translation declined
// where the successor language has no words for the record). The command's JSON of the
// stored bytes must parse, hold every stored field (the range it describes
// renders to the same listing), and carry the texts and the warnings; byte 1
// is also the rule's protocol for the warnings.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz_common.hpp"
#include "nat_range.h"
#include "nat_render.h"
#include "descriptor_calls.hpp"
#include "rule/rule_json.hpp"
#include "nat/stored_record.hpp"
#include "warnings/catalogue.hpp"
#include "warnings/other_family.hpp"

namespace {

std::string describe(const target_descriptor &target, std::span<const unsigned char> data)
{
    return std::string(target.target_name) + " family " + std::to_string(target.family)
           + " revision " + std::to_string(target.revision) + "\ndata: " + fuzz::hex(data);
}

// The 44-byte working form of the stored data, built from its offsets.
nat_range working_range(std::span<const unsigned char> data)
{
    const fuzz::range_view view = fuzz::read_stored(data);
    nat_range range{};
    range.flags = view.flags;
    std::memcpy(range.min_addr, view.min_addr, 16);
    std::memcpy(range.max_addr, view.max_addr, 16);
    range.min_port = view.min_port;
    range.max_port = view.max_port;
    range.base_port = view.base_port;
    range.padding = view.padding;
    return range;
}

// format_range's text, checked against its buffer.
std::string range_text_of(const nat_range &range, int family, const target_descriptor &target,
                          std::span<const unsigned char> data)
{
    const char *text = format_range(range, family);
    if (text != range_text)
        fuzz::broken("format_range did not return range_text", describe(target, data));
    const std::size_t length = strnlen(text, RANGE_TEXT_SIZE);
    if (length >= RANGE_TEXT_SIZE - 1)
        fuzz::broken("range text of " + std::to_string(length) + " characters, the widest is 111",
                     describe(target, data));
    const bool empty = (range.flags & (RANGE_MAP_ADDRS | RANGE_PORTS_SET)) == 0;
    if (empty != (length == 0))
        fuzz::broken("range text \"" + std::string(text, length) + "\" for flags "
                         + std::to_string(range.flags),
                     describe(target, data));
    return std::string(text, length);
}

// The range as the translation writes it: the formatter's text, but for an
// IPv6 address range with ports, whose addresses are bracketed one by one,
// "[A]-[B]:P", built here from the stored fields.
std::string translated_range(const nat_range &range, int family, bool dnat,
                             const std::string &text)
{
    const uint32_t both = RANGE_MAP_ADDRS | RANGE_PORTS_SET;
    if (!dnat || family != 10 || (range.flags & both) != both
        || std::memcmp(range.min_addr, range.max_addr, 16) == 0)
        return text;
    char low[INET6_ADDRSTRLEN], high[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, range.min_addr, low, sizeof low);
    inet_ntop(AF_INET6, range.max_addr, high, sizeof high);
    std::string ports = ":" + std::to_string(ntohs(range.min_port));
    if (range.max_port != range.min_port)
        ports += "-" + std::to_string(ntohs(range.max_port));
    return "[" + std::string(low) + "]-[" + high + "]" + ports;
}

struct expected_output {
    std::string listing;
    std::string save;
    int translated = 1;
    std::string translation;
};

expected_output expect(const target_descriptor &target, const nat_range &range,
                       std::span<const unsigned char> data)
{
    expected_output out;
    const bool dnat = fuzz::is_dnat(target);
    const bool random = (range.flags & RANGE_RANDOM) != 0;
    const bool persistent = (range.flags & RANGE_PERSISTENT) != 0;

    // REDIRECT formats with family 2 on both descriptors; its listing and
    // save drop the colon before the ports, its translation keeps it.
    const std::string text = range_text_of(range, dnat ? target.family : 2, target, data);
    if (!text.empty()) {
        const std::string shown = !dnat && text.front() == ':' ? text.substr(1) : text;
        out.listing = (dnat ? " to:" : " redir ports ") + shown;
        out.save = (dnat ? " --to-destination " : " --to-ports ") + shown;
    }
    // Listing and save write the words of both flags for either target.
    if (random) {
        out.listing += " random";
        out.save += " --random";
    }
    if (persistent) {
        out.listing += " persistent";
        out.save += " --persistent";
    }

    if (!fuzz::translatable(target, fuzz::read_stored(data))) {
        out.translated = 0;
        return out;
    }
    out.translation = dnat ? "dnat" : "redirect";
    if (!text.empty())
        out.translation += " to " + translated_range(range, target.family, dnat, text);
    const char *separator = " ";
    auto flag = [&](uint32_t bit, const char *word) {
        if ((range.flags & bit) != 0) {
            out.translation += separator;
            out.translation += word;
            separator = ",";
        }
    };
    flag(RANGE_RANDOM, "random");
    flag(RANGE_RANDOM_FULLY, "fully-random");
    if (dnat)  // REDIRECT has no persistent word
        flag(RANGE_PERSISTENT, "persistent");
    return out;
}

void compare(const target_descriptor &target, std::span<const unsigned char> data,
             const char *what, const std::string &got, const std::string &want)
{
    if (got != want)
        fuzz::broken(std::string(what) + ": \"" + got + "\", not \"" + want + "\"",
                     describe(target, data));
}

// The callbacks called directly on an entry of exactly 32 + data_size
// bytes, so that a read past the data is caught to the byte.
void call_directly(const target_descriptor &target, std::span<const unsigned char> data,
                   int numeric, const expected_output &want)
{
    static std::FILE *sink = std::fopen("/dev/null", "w");
    static qn_xlate_buffer *buffer = quarn::xlate_buffer_new();
    if (sink == nullptr || buffer == nullptr)
        fuzz::broken("cannot set up the direct calls", "");

    std::unique_ptr<unsigned char[]> bytes(new unsigned char[sizeof(target_entry) + data.size()]);
    std::memset(bytes.get(), 0, sizeof(target_entry));
    std::memcpy(bytes.get() + sizeof(target_entry), data.data(), data.size());
    const auto *entry = reinterpret_cast<const target_entry *>(bytes.get());

    std::FILE *program_stdout = stdout;
    stdout = sink;
    quarn::outcome printed = quarn::run_guarded([&] {
        target.print_fn(nullptr, entry, numeric);
        target.save_fn(nullptr, entry);
    });
    std::fflush(sink);
    stdout = program_stdout;
    if (!printed.ok)
        fuzz::broken("a print or save callback failed: " + printed.message, describe(target, data));

    quarn::xlate_buffer_clear(buffer);
    xlate_params params{};
    params.target = entry;
    int result = -1;
    quarn::outcome translated =
        quarn::run_guarded([&] { result = target.translate_fn(buffer, &params); });
    if (!translated.ok)
        fuzz::broken("a translate callback failed: " + translated.message, describe(target, data));
    if (result != want.translated)
        fuzz::broken("translate result " + std::to_string(result), describe(target, data));
    compare(target, data, "direct translation", std::string(quarn::xlate_buffer_text(buffer)),
            want.translation);
}

// An address member of the JSON record back into a 16-byte field: the text
// in the family the record is read in, and for IPv4 the bytes 4-15 that the
// "_rest" member holds in the 44-byte layout (null in the others).
bool address_back(const nlohmann::json &record, const std::string &name, int family,
                  unsigned char (&field)[16])
{
    std::memset(field, 0, sizeof field);
    const auto text = record.find(name);
    if (text == record.end() || !text->is_string()
        || inet_pton(family == 10 ? AF_INET6 : AF_INET, text->get<std::string>().c_str(), field) != 1)
        return false;
    const auto rest = record.find(name + "_rest");
    if (rest == record.end())
        return false;
    if (rest->is_null())
        return true;
    const std::string hex = rest->get<std::string>();
    if (family != 2 || hex.size() != 12 * 2)
        return false;
    for (int i = 0; i < 12; ++i)
        field[4 + i] = static_cast<unsigned char>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return true;
}

std::string without_blanks(std::string text)
{
    std::erase(text, ' ');
    return text;
}

void check_json(const target_descriptor &target, std::span<const unsigned char> data,
                uint16_t protocol, const nat_range &range, const std::string &listing,
                const std::string &saved, const quarn::translation &translated)
{
    std::vector<quarn_cli::warning> warnings;
    quarn_cli::rule_facts facts;
    facts.target = quarn::registration_of(target);
    facts.data = data;
    facts.protocol = protocol;
    quarn_cli::find_warnings(facts, warnings);
    for (const quarn_cli::warning &w : warnings)
        if (w.message.empty() || w.message.find('\n') != std::string::npos)
            fuzz::broken("warning \"" + w.message + "\"", describe(target, data));

    const std::string list_line = target.target_name + listing;
    quarn_cli::json_rule rule;
    rule.target = quarn::registration_of(target);
    rule.data = data;
    rule.protocol = protocol;
    rule.list = list_line;
    rule.save = saved;
    rule.xlate = translated.result != 0 ? &translated.text : nullptr;
    rule.warnings = warnings;
    std::string text;
    quarn_cli::append_json(rule, text);
    const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    auto fail = [&](const std::string &what) {
        fuzz::broken("JSON " + what + ": " + text, describe(target, data));
    };
    if (!object.is_object() || text.find('\n') != std::string::npos)
        fail("that is not one object on one line");
    if (object.value("list", "") != list_line || object.value("save", "") != saved
        || object.value("data", "") != without_blanks(fuzz::hex(data))
        || object["xlate"] != (translated.result != 0 ? nlohmann::json(translated.text)
                                                      : nlohmann::json(nullptr))
        || object["warnings"].size() != warnings.size())
        fail("with other texts than the callbacks'");

    // The record gives back the stored fields...
    const nlohmann::json &record = object["record"];
    const fuzz::range_view view = fuzz::read_stored(data);
    nat_range back{};
    back.flags = record.value("other_flags", 0u);
    for (const nlohmann::json &name : record["flags"])
        for (const auto &f : quarn_cli::flag_names)
            if (name == f.name)
                back.flags |= f.bit;
    const int family = data.size() == 20 ? 2 : target.family;
    if (!address_back(record, "min_addr", family, back.min_addr)
        || !address_back(record, "max_addr", family, back.max_addr))
        fail("with addresses that do not read back");
    back.min_port = htons(record.value("min_port", uint16_t{0}));
    back.max_port = htons(record.value("max_port", uint16_t{0}));
    const bool full = data.size() == 44;
    back.base_port = htons(full ? record.value("base_port", uint16_t{0}) : uint16_t{0});
    if (back.flags != range.flags || std::memcmp(back.min_addr, range.min_addr, 16) != 0
        || std::memcmp(back.max_addr, range.max_addr, 16) != 0 || back.min_port != range.min_port
        || back.max_port != range.max_port || back.base_port != range.base_port
        || record["range_count"].is_null() != (data.size() != 20)
        || (data.size() == 20 && record["range_count"] != view.range_count)
        || record["base_port"].is_null() != !full
        || record["min_addr_rest"].is_null() != (!full || family != 2))
        fail("whose record is not the stored one");
    // ...so the listing made from them is the listing.
    back.padding = range.padding;
    if (expect(target, back, data).listing != listing)
        fail("whose record does not render to the listing");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    fuzz::setup();
    if (size < 2)
        return 0;
    const target_descriptor &target = fuzz::descriptor(bytes[0]);
    const int numeric = static_cast<signed char>(bytes[1]);
    std::vector<unsigned char> data(target.data_size, 0);
    std::memcpy(data.data(), bytes + 2, std::min(size - 2, data.size()));

    const nat_range range = working_range(data);
    const expected_output want = expect(target, range, data);

    std::string listing;
    quarn::outcome listed = quarn::list_rule(target, data, listing, numeric);
    if (!listed.ok)
        fuzz::broken("listing failed: " + listed.message, describe(target, data));
    compare(target, data, "listing", listing, want.listing);

    std::string saved;
    quarn::outcome save = quarn::save_rule(target, data, saved);
    if (!save.ok)
        fuzz::broken("save failed: " + save.message, describe(target, data));
    compare(target, data, "save", saved, want.save);

    quarn::translation translated;
    quarn::outcome xlate = quarn::translate_rule(target, data, translated);
    if (!xlate.ok)
        fuzz::broken("translation failed: " + xlate.message, describe(target, data));
    if (translated.result != want.translated)
        fuzz::broken("translate result " + std::to_string(translated.result), describe(target, data));
    compare(target, data, "translation", translated.text, want.translation);

    call_directly(target, data, numeric, want);
    check_json(target, data, bytes[1], range, listing, saved, translated);

    // The formatter on its own, for both families whatever the descriptor.
    range_text_of(range, 2, target, data);
    range_text_of(range, 10, target, data);
    return 0;
}
