// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The JSON of a rule written in one stream, member by member, each text
// escaped as it is written: no document is built.
#include "rule/rule_json.hpp"

#include <array>
#include <charconv>
#include <cstring>

#include "address_text.h"
#include "rule/hex_data.hpp"
#include <quarn/host.hpp>
#include "rule/rule_numbers.hpp"
#include "nat/stored_record.hpp"

namespace quarn_cli {

namespace {

const char *layout_name(record_layout layout)
{
    switch (layout) {
    case record_layout::range_set:
        return "ipv4_range_set";
    case record_layout::basic:
        return "nat_range_basic";
    case record_layout::full:
        break;
    }
    return "nat_range";
}

// Whether text begins with a well-formed UTF-8 sequence (no overlong form,
// no surrogate, nothing past U+10FFFF); length: its bytes, or else those
// of the longest start of one that is there (at least 1), which becomes
// one U+FFFD.
bool utf8_sequence(std::string_view text, size_t &length)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    size_t needed = 0;
    unsigned char low = 0x80, high = 0xbf;  // the second byte's range
    length = 1;
    if (lead < 0x80)
        return true;
    if (lead >= 0xc2 && lead <= 0xdf) {
        needed = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        needed = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        needed = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return false;
    }
    for (; length < needed && length < text.size(); ++length) {
        const unsigned char next = byte(length);
        if (length == 1 ? next < low || next > high : next < 0x80 || next > 0xbf)
            return false;
    }
    return length == needed;
}

// The bytes of a string that need a second look: all but printable ASCII
// other than the quote and the backslash.
constexpr std::array<bool, 256> needs_care = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
    return table;
}();

// Whether one of the 8 bytes of block is one that needs_care: below 0x20,
// from 0x80 up, the quote or the backslash. (A borrow can only flag a
// byte when a lower one is flagged too. A byte that equals neither the
// quote nor the backslash sets a high bit in x - ones only from 0x80 up,
// which block's own high bit flags already, so x needs no mask of ~x.)
bool has_byte_to_escape(uint64_t block)
{
    constexpr uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    const auto zero_or_high = [&](uint64_t x) { return x - ones; };
    return ((block - 0x20 * ones) | block | zero_or_high(block ^ ('"' * ones)) |
            zero_or_high(block ^ ('\\' * ones))) & highs;
}

// Writes one JSON object member by member, straight into the output: room
// is made first (the most a piece can take), the bytes are written in
// place, and the output is cut to what was written when the writer is
// done. Each text is read once, as it is escaped.
class json_writer {
public:
    explicit json_writer(std::string &out) : out_(out)
    {
        grow(out.size(), ROOM);  // a rule's object is mostly well under this
    }
    ~json_writer() { out_.resize(static_cast<size_t>(at_ - out_.data())); }
    json_writer(const json_writer &) = delete;
    json_writer &operator=(const json_writer &) = delete;

    void open()
    {
        *room(1) = '{';
        ++at_;
        first_ = true;
    }
    void close()
    {
        *room(1) = '}';
        ++at_;
        first_ = false;
    }

    // "key": followed by the value the next call writes; name is one of
    // our own keys, plain ASCII. A literal's length is known here, so its
    // copy is a few moves.
    template <std::size_t N>
    json_writer &key(const char (&name)[N])
    {
        return key(std::string_view(name, N - 1));
    }
    json_writer &key(std::string_view name)
    {
        char *p = room(name.size() + 4);
        if (!first_)
            *p++ = ',';
        first_ = false;
        *p++ = '"';
        std::memcpy(p, name.data(), name.size());
        p += name.size();
        *p++ = '"';
        *p++ = ':';
        done(p);
        return *this;
    }

    void null() { literal("null"); }
    void literal(std::string_view text)
    {
        std::memcpy(room(text.size()), text.data(), text.size());
        at_ += text.size();
    }
    void number(uint64_t value)
    {
        char *p = room(20);
        done(std::to_chars(p, p + 20, value).ptr);
    }

    // One of our own names, plain ASCII that needs no escape, as a string.
    void name(std::string_view text)
    {
        char *p = room(text.size() + 2);
        *p++ = '"';
        std::memcpy(p, text.data(), text.size());
        p += text.size();
        *p++ = '"';
        done(p);
    }

    // A string, escaped as JSON asks: the quote, the backslash and the
    // control characters; bytes that are not UTF-8 become U+FFFD. Each
    // byte takes at most 6 in the output, so there is always room to copy
    // a block of 8 plain bytes whole.
    void string(std::string_view text)
    {
        static constexpr char digits[] = "0123456789abcdef";
        char *p = room(6 * text.size() + 2);
        *p++ = '"';
        const char *at = text.data();
        const char *const end = text.data() + text.size();
        while (at != end) {
            // Eight plain bytes at a time, copied as they are read; then
            // byte by byte.
            for (uint64_t block; end - at >= 8; at += 8, p += 8) {
                std::memcpy(&block, at, sizeof block);
                if (has_byte_to_escape(block))
                    break;
                std::memcpy(p, &block, sizeof block);
            }
            if (at == end)
                break;
            // Fewer than eight bytes left of a text of eight or more: its
            // last eight, when all are plain, are copied whole. Those of
            // them before at are plain, so they were copied as they are
            // since the last escape, and the copy writes them again where
            // they are.
            if (end - at < 8 && text.size() >= 8) {
                uint64_t block;
                std::memcpy(&block, end - 8, sizeof block);
                if (!has_byte_to_escape(block)) {
                    const auto left = end - at;
                    std::memcpy(p + left - 8, &block, sizeof block);
                    p += left;
                    break;
                }
            }
            const auto c = static_cast<unsigned char>(*at);
            if (!needs_care[c]) {
                *p++ = *at++;
                continue;
            }
            size_t length = 1;
            if (c >= 0x80 && utf8_sequence(std::string_view(at, static_cast<size_t>(end - at)), length)) {
                std::memcpy(p, at, length);
                p += length;
                at += length;
                continue;
            }
            const auto two = [&](char second) {
                *p++ = '\\';
                *p++ = second;
            };
            switch (c) {
            case '"': two('"'); break;
            case '\\': two('\\'); break;
            case '\b': two('b'); break;
            case '\f': two('f'); break;
            case '\n': two('n'); break;
            case '\r': two('r'); break;
            case '\t': two('t'); break;
            default:
                if (c < 0x20) {
                    const char escape[6] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 15]};
                    std::memcpy(p, escape, sizeof escape);
                    p += sizeof escape;
                } else {
                    std::memcpy(p, "\xef\xbf\xbd", 3);  // U+FFFD for bytes that are not UTF-8
                    p += 3;
                }
            }
            at += length;
        }
        *p++ = '"';
        done(p);
    }

    // The address as a string, from the plug-in's formatter.
    void address(const unsigned char (&addr)[16], uint16_t family)
    {
        char *p = room(ADDRESS_TEXT_SIZE + 2);
        *p++ = '"';
        char *end = write_address(family == 10 ? 10 : 2, addr, p, ADDRESS_TEXT_SIZE);
        if (end == nullptr)
            end = p;
        *end++ = '"';
        done(end);
    }

    // The bytes as a string of hex digits, two a byte.
    void hex(std::span<const unsigned char> bytes, bool blanks)
    {
        const size_t length = hex_length(bytes.size(), blanks);
        char *p = room(length + 2);
        *p++ = '"';
        p = write_hex(bytes, p, length, blanks);
        *p++ = '"';
        done(p);
    }

private:
    // Room for size more bytes at the end of what is written.
    char *room(size_t size)
    {
        if (static_cast<size_t>(end_ - at_) < size)
            grow(static_cast<size_t>(at_ - out_.data()), size + ROOM);
        return at_;
    }
    void done(char *end) { at_ = end; }
    // The output resized to what is written (used bytes) and more bytes
    // after it; the pointers into it made again.
    void grow(size_t used, size_t more)
    {
        out_.resize(used + more);
        at_ = out_.data() + used;
        end_ = out_.data() + out_.size();
    }

    static constexpr size_t ROOM = 1536;
    std::string &out_;
    char *at_ = nullptr;   // the end of what is written, in out_
    char *end_ = nullptr;  // the end of out_
    bool first_ = true;
};

void write_record(json_writer &json, quarn::registration target, std::span<const unsigned char> data)
{
    stored_record r;
    if (!decode_record(target, data, r)) {
        json.null();
        return;
    }
    json.open();
    const bool range_set = r.layout == record_layout::range_set;
    const bool full = r.layout == record_layout::full;
    json.key("layout").name(layout_name(r.layout));
    if (range_set)
        json.key("range_count").number(r.range_count);
    else
        json.key("range_count").null();
    json.key("flags").literal("[");
    bool first = true;
    for (const auto &f : flag_names) {
        if (!r.has(f.bit))
            continue;
        if (!first)
            json.literal(",");
        first = false;
        json.name(f.name);
    }
    json.literal("]");
    json.key("other_flags").number(r.flags & ~named_flags);
    json.key("min_addr").address(r.min_addr, r.family);
    json.key("max_addr").address(r.max_addr, r.family);
    // Bytes 4-15 of an IPv4 address field: only the 44-byte layout stores
    // IPv4 addresses in 16 bytes.
    auto rest = [&](const char *key, const unsigned char (&addr)[16]) {
        if (full && r.family == 2)
            json.key(key).hex(std::span(addr).subspan(4), false);
        else
            json.key(key).null();
    };
    rest("min_addr_rest", r.min_addr);
    rest("max_addr_rest", r.max_addr);
    json.key("min_port").number(r.min_port);
    json.key("max_port").number(r.max_port);
    if (full)
        json.key("base_port").number(r.base_port);
    else
        json.key("base_port").null();
    json.close();
}


} // namespace

void append_json(const json_rule &rule, std::string &out)
{
    const quarn::registration target = rule.target;
    json_writer json(out);
    json.open();
    json.key("schema_version").number(json_schema_version);
    if (rule.file.empty())
        json.key("file").null();
    else
        json.key("file").string(rule.file);
    if (rule.line == 0)
        json.key("line").null();
    else
        json.key("line").number(rule.line);
    json.key("target").string(target.name());
    json.key("family").number(target.family());
    json.key("family_name").string(quarn::family_name(target.family()));
    json.key("revision").number(target.revision());
    json.key("size").number(target.data_size());
    json.key("protocol").number(rule.protocol);
    // The name that -p takes for the protocol, or null for a number without one.
    if (const std::string_view protocol = protocol_name(rule.protocol); protocol.empty())
        json.key("protocol_name").null();
    else
        json.key("protocol_name").name(protocol);
    json.key("data").hex(rule.data, false);
    write_record(json.key("record"), target, rule.data);
    json.key("list").string(rule.list);
    json.key("save").string(rule.save);
    if (rule.xlate != nullptr)
        json.key("xlate").string(*rule.xlate);
    else
        json.key("xlate").null();
    json.key("warnings").literal("[");
    for (size_t i = 0; i < rule.warnings.size(); ++i) {
        if (i != 0)
            json.literal(",");
        json.open();
        json.key("name").name(warning_name(rule.warnings[i].kind));
        json.key("message").string(rule.warnings[i].message);
        json.close();
    }
    json.literal("]");
    json.close();
}

} // namespace quarn_cli
