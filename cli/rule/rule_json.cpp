// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule/rule_json.hpp"

#include <nlohmann/json.hpp>

#include "rule/hex_data.hpp"
#include "rule/rule_numbers.hpp"
#include "quarn_host.hpp"
#include "nat/stored_record.hpp"

namespace quarn_cli {

namespace {

using json = nlohmann::ordered_json;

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

// The bytes as one string of hex digits, two a byte.
std::string hex(std::span<const unsigned char> bytes)
{
    std::string text;
    append_hex(bytes, text, false);
    return text;
}

// Every key in every layout: a field the layout does not have is null.
json record_object(const target_descriptor &target, std::span<const unsigned char> data)
{
    stored_record r;
    if (!decode_record(target, data, r))
        return nullptr;
    const bool range_set = r.layout == record_layout::range_set;
    const bool full = r.layout == record_layout::full;
    // Bytes 4-15 of an IPv4 address field: only the 44-byte layout stores
    // IPv4 addresses in 16 bytes.
    auto rest = [&](const unsigned char (&addr)[16]) {
        return full && r.family == 2 ? json(hex(std::span(addr).subspan(4))) : json(nullptr);
    };
    json record = json::object();
    record["layout"] = layout_name(r.layout);
    record["range_count"] = range_set ? json(r.range_count) : json(nullptr);
    json flags = json::array();
    for (const auto &f : flag_names)
        if (r.has(f.bit))
            flags.push_back(f.name);
    record["flags"] = std::move(flags);
    record["other_flags"] = r.flags & ~named_flags;
    record["min_addr"] = address_text(r.min_addr, r.family);
    record["max_addr"] = address_text(r.max_addr, r.family);
    record["min_addr_rest"] = rest(r.min_addr);
    record["max_addr_rest"] = rest(r.max_addr);
    record["min_port"] = r.min_port;
    record["max_port"] = r.max_port;
    record["base_port"] = full ? json(r.base_port) : json(nullptr);
    return record;
}

// The name that -p takes for the protocol, or null for a number without one.
json protocol_name(uint16_t protocol)
{
    const std::string name = protocol_text(protocol);
    return name == std::to_string(protocol) ? json(nullptr) : json(name);
}

} // namespace

void append_json(const json_rule &rule, std::string &out)
{
    const target_descriptor &target = *rule.target;
    json object = json::object();
    object["schema_version"] = json_schema_version;
    object["file"] = rule.file.empty() ? json(nullptr) : json(rule.file);
    object["line"] = rule.line == 0 ? json(nullptr) : json(rule.line);
    object["target"] = target.target_name != nullptr ? target.target_name : "";
    object["family"] = target.family;
    object["family_name"] = quarn::family_name(target.family);
    object["revision"] = target.revision;
    object["size"] = target.data_size;
    object["protocol"] = rule.protocol;
    object["protocol_name"] = protocol_name(rule.protocol);
    object["data"] = hex(rule.data);
    object["record"] = record_object(target, rule.data);
    object["list"] = rule.list;
    object["save"] = rule.save;
    object["xlate"] = rule.xlate != nullptr ? json(*rule.xlate) : json(nullptr);
    json warnings = json::array();
    for (const warning &w : rule.warnings)
        warnings.push_back({{"name", warning_name(w.kind)}, {"message", w.message}});
    object["warnings"] = std::move(warnings);
    // Text that is not UTF-8 (it can only come from a plug-in) is replaced,
    // never a reason to fail.
    out += object.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace quarn_cli
