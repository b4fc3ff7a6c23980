// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The JSON of a rule written in one stream, member by member, each text
// escaped as it is written: no document is built.
#include "rule/rule_json.hpp"

#include <array>
#include <charconv>
#include <cstring>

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

// Writes one JSON object member by member.
class json_writer {
public:
    explicit json_writer(std::string &out) : out_(out) {}

    void open() { out_ += '{'; first_ = true; }
    void close() { out_ += '}'; first_ = false; }

    // "key": followed by the value the next call writes; name is one of
    // our own keys, plain ASCII and short.
    json_writer &key(std::string_view name)
    {
        char piece[40];
        size_t n = 0;
        if (!first_)
            piece[n++] = ',';
        first_ = false;
        piece[n++] = '"';
        name = name.substr(0, sizeof piece - 4);
        std::memcpy(piece + n, name.data(), name.size());
        n += name.size();
        piece[n++] = '"';
        piece[n++] = ':';
        out_.append(piece, n);
        return *this;
    }

    void null() { out_ += "null"; }
    void number(uint64_t value)
    {
        char digits[20];
        out_.append(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
    }

    // A string, escaped as JSON asks: the quote, the backslash and the
    // control characters; bytes that are not UTF-8 become U+FFFD.
    void string(std::string_view text)
    {
        static constexpr char digits[] = "0123456789abcdef";
        out_ += '"';
        size_t plain = 0;  // the start of the bytes not yet written
        for (size_t i = 0; i < text.size();) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (!needs_care[c]) {
                ++i;
                continue;
            }
            size_t length = 1;
            if (c >= 0x80 && utf8_sequence(text.substr(i), length)) {
                i += length;
                continue;
            }
            out_.append(text.data() + plain, i - plain);
            switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            default:
                if (c < 0x20) {
                    const char escape[6] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 15]};
                    out_.append(escape, sizeof escape);
                } else {
                    out_ += "\xef\xbf\xbd";  // U+FFFD for bytes that are not UTF-8
                }
            }
            i += length;
            plain = i;
        }
        out_.append(text.data() + plain, text.size() - plain);
        out_ += '"';
    }

    // A string written straight from a formatter: address text, hex.
    std::string &raw() { return out_; }

private:
    std::string &out_;
    bool first_ = true;
};

void write_address(json_writer &json, const unsigned char (&address)[16], uint16_t family)
{
    json.string(address_text(address, family));
}

// The bytes as one string of hex digits, two a byte.
void write_hex(json_writer &json, std::span<const unsigned char> bytes, bool blanks)
{
    std::string &out = json.raw();
    out += '"';
    append_hex(bytes, out, blanks);
    out += '"';
}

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
    json.key("layout").string(layout_name(r.layout));
    if (range_set)
        json.key("range_count").number(r.range_count);
    else
        json.key("range_count").null();
    std::string &out = json.key("flags").raw();
    out += '[';
    bool first = true;
    for (const auto &f : flag_names) {
        if (!r.has(f.bit))
            continue;
        if (!first)
            out += ',';
        first = false;
        json.string(f.name);
    }
    out += ']';
    json.key("other_flags").number(r.flags & ~named_flags);
    write_address(json.key("min_addr"), r.min_addr, r.family);
    write_address(json.key("max_addr"), r.max_addr, r.family);
    // Bytes 4-15 of an IPv4 address field: only the 44-byte layout stores
    // IPv4 addresses in 16 bytes.
    auto rest = [&](const char *key, const unsigned char (&addr)[16]) {
        if (full && r.family == 2)
            write_hex(json.key(key), std::span(addr).subspan(4), false);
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
    out.reserve(out.size() + 1024);  // a rule's object is well under this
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
    const std::string protocol = protocol_text(rule.protocol);
    if (protocol == std::to_string(rule.protocol))
        json.key("protocol_name").null();
    else
        json.key("protocol_name").string(protocol);
    write_hex(json.key("data"), rule.data, false);
    write_record(json.key("record"), target, rule.data);
    json.key("list").string(rule.list);
    json.key("save").string(rule.save);
    if (rule.xlate != nullptr)
        json.key("xlate").string(*rule.xlate);
    else
        json.key("xlate").null();
    std::string &list = json.key("warnings").raw();
    list += '[';
    for (size_t i = 0; i < rule.warnings.size(); ++i) {
        if (i != 0)
            list += ',';
        json.open();
        json.key("name").string(warning_name(rule.warnings[i].kind));
        json.key("message").string(rule.warnings[i].message);
        json.close();
    }
    list += ']';
    json.close();
}

} // namespace quarn_cli
