// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "nat/stored_record.hpp"

#include <arpa/inet.h>
#include <cstring>
#include <iterator>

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

namespace {

// What the records of a registration are read with.
struct registration_answer {
    quarn::registration target = nullptr;
    bool nat = false;
    size_t data_size = 0;
    uint16_t family = 0;
};

// Asked for every rule of a rule set, whose lines name a few registrations
// in turn: the answers for the last few are kept (registrations never
// change once loaded).
const registration_answer &answer_for(quarn::registration target)
{
    static registration_answer kept[8];
    static size_t next = 0;
    for (const registration_answer &a : kept)
        if (a.target == target && target != nullptr)
            return a;
    const std::string_view file = target.plugin();
    constexpr std::string_view nat = "/libqn_DNAT.so";
    registration_answer &a = kept[next];
    next = (next + 1) % std::size(kept);
    a.target = target;
    a.nat = file.empty() || file == nat.substr(1) || file.ends_with(nat);
    a.data_size = target.data_size();
    a.family = target.family();
    return a;
}

} // namespace

bool is_nat_registration(quarn::registration target)
{
    return answer_for(target).nat;
}

bool decode_record(quarn::registration target, std::span<const unsigned char> data,
                   stored_record &record)
{
    record = stored_record{};
    const registration_answer &answer = answer_for(target);
    if (data.size() != answer.data_size || !answer.nat)
        return false;
    record.family = answer.family == 10 ? 10 : 2;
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
