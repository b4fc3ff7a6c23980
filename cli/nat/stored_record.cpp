// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "nat/stored_record.hpp"

#include <arpa/inet.h>
#include <cstring>

#include "address_text.h"
#include "nat_range.h"

namespace quarn_cli {

namespace {

bool all_zero(const unsigned char *bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

} // namespace

bool stored_record::single_address() const
{
    return std::memcmp(min_addr, max_addr, family == 10 ? 16 : 4) == 0;
}

bool stored_record::ipv4_rest_set(const unsigned char (&addr)[16]) const
{
    return family == 2 && !all_zero(addr + 4, 12);
}

bool is_nat_registration(quarn::registration target)
{
    // Asked for every rule of a rule set: the answer for the last target
    // is kept (registrations never change once loaded).
    static quarn::registration last = nullptr;
    static bool last_answer = false;
    if (target == last)
        return last_answer;
    const std::string_view file = target.plugin();
    constexpr std::string_view nat = "/libqn_DNAT.so";
    last = target;
    last_answer = file.empty() || file == nat.substr(1) || file.ends_with(nat);
    return last_answer;
}

bool decode_record(quarn::registration target, std::span<const unsigned char> data,
                   stored_record &record)
{
    record = stored_record{};
    if (data.size() != target.data_size() || !is_nat_registration(target))
        return false;
    record.family = target.family() == 10 ? 10 : 2;
    switch (data.size()) {
    case sizeof(ipv4_range_set): {
        ipv4_range_set stored;
        std::memcpy(&stored, data.data(), sizeof stored);
        record.layout = record_layout::range_set;
        record.family = 2;  // the layout holds IPv4 addresses only
        record.range_count = stored.range_count;
        record.flags = stored.flags;
        std::memcpy(record.min_addr, &stored.min_ip, 4);
        std::memcpy(record.max_addr, &stored.max_ip, 4);
        record.min_port = ntohs(stored.min_port);
        record.max_port = ntohs(stored.max_port);
        return true;
    }
    case sizeof(nat_range_basic):
    case sizeof(nat_range): {
        nat_range stored{};
        std::memcpy(&stored, data.data(), data.size());
        record.layout = data.size() == sizeof(nat_range) ? record_layout::full : record_layout::basic;
        record.flags = stored.flags;
        std::memcpy(record.min_addr, stored.min_addr, 16);
        std::memcpy(record.max_addr, stored.max_addr, 16);
        record.min_port = ntohs(stored.min_port);
        record.max_port = ntohs(stored.max_port);
        record.base_port = ntohs(stored.base_port);
        return true;
    }
    default:
        return false;
    }
}

std::string address_text(const unsigned char (&addr)[16], uint16_t family)
{
    // The plug-in's formatter: the text inet_ntop gives.
    char text[ADDRESS_TEXT_SIZE];
    const char *end = write_address(family == 10 ? 10 : 2, addr, text, sizeof text);
    return end != nullptr ? std::string(text, static_cast<size_t>(end - text)) : std::string();
}

} // namespace quarn_cli
