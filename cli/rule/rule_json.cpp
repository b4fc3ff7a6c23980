// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule/rule_json.hpp"

#include <nlohmann/json.hpp>

#include "rule/hex_data.hpp"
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

std::string hex(std::span<const unsigned char> bytes)
{
    std::string text;
    append_hex(bytes, text);
    return text;
}

json record_object(const target_descriptor &target, std::span<const unsigned char> data)
{
    stored_record r;
    if (!decode_record(target, data, r))
        return nullptr;
    json record = json::object();
    record["layout"] = layout_name(r.layout);
    if (r.layout == record_layout::range_set)
        record["range_count"] = r.range_count;
    json flags = json::array();
    for (const auto &f : flag_names)
        if (r.has(f.bit))
            flags.push_back(f.name);
    record["flags"] = std::move(flags);
    record["other_flags"] = r.flags & ~named_flags;
    record["min_addr"] = address_text(r.min_addr, r.family);
    record["max_addr"] = address_text(r.max_addr, r.family);
    if (r.layout == record_layout::full && r.ipv4_rest_set(r.min_addr))
        record["min_addr_rest"] = hex(std::span(r.min_addr).subspan(4));
    if (r.layout == record_layout::full && r.ipv4_rest_set(r.max_addr))
        record["max_addr_rest"] = hex(std::span(r.max_addr).subspan(4));
    record["min_port"] = r.min_port;
    record["max_port"] = r.max_port;
    if (r.layout == record_layout::full)
        record["base_port"] = r.base_port;
    return record;
}

} // namespace

void append_json(const json_rule &rule, std::string &out)
{
    const target_descriptor &target = *rule.target;
    json object = json::object();
    object["target"] = target.target_name != nullptr ? target.target_name : "";
    object["family"] = quarn::family_name(target.family);
    object["revision"] = target.revision;
    object["size"] = target.data_size;
    object["protocol"] = rule.protocol;
    object["data"] = hex(rule.data);
    object["record"] = record_object(target, rule.data);
    object["list"] = rule.list;
    object["save"] = rule.save;
    object["xlate"] = rule.xlate != nullptr ? json(*rule.xlate) : json(nullptr);
    json warnings = json::array();
    for (const warning &w : rule.warnings)
        warnings.push_back(w.message);
    object["warnings"] = std::move(warnings);
    // Text that is not UTF-8 (it can only come from a plug-in) is replaced,
    // never a reason to fail.
    out += object.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace quarn_cli
