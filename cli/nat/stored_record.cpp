// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "nat/stored_record.hpp"

#include <arpa/inet.h>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "address_text.h"
#include "nat/option_words.hpp"
#include "nat_range.h"

namespace quarn_cli {

namespace {

// A field of a stored record, in the byte order it is stored in.
template <typename T> T field_at(const unsigned char *bytes, size_t offset)
{
    // The record is a plain byte span with no promise of alignment, so the value is copied out
    // with memcpy rather than read through a cast pointer.
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

} // namespace

namespace {

// A ring of the last eight answers. A slot whose target is still null has not been filled yet, and
// reading_of hands out references into this array, so a slot's content changes when the ring comes
// round to it again.
record_reading kept_readings[8];
size_t next_reading = 0;

// Asks the host for target's answers, in place of the oldest kept.
[[gnu::noinline]] const record_reading &read_registration(quarn::registration target)
{
    const std::string_view file = target.plugin();
    constexpr std::string_view nat = "/libqn_DNAT.so";
    record_reading &a = kept_readings[next_reading];
    // Steps to the slot to overwrite next, going from 7 back to 0.
    next_reading = (next_reading + 1) % std::size(kept_readings);
    a.target = target;
    // An empty name or the bare file name counts, and otherwise the path must end in the slash and
    // the name, so "/x/libqn_DNAT.so" matches but "/x/mylibqn_DNAT.so" does not.
    a.nat = file.empty() || file == nat.substr(1) || file.ends_with(nat);
    a.data_size = target.data_size();
    a.family = target.family();
    a.takes_destination = has_option(target, "to-destination");
    return a;
}

} // namespace

const record_reading &reading_of(quarn::registration target)
{
    // Unfilled slots hold a null target, so a null one must not be searched for: it would match
    // such a slot and return its default values.
    if (target != nullptr)
        for (const record_reading &a : kept_readings)
            if (a.target == target)
                return a;
    return read_registration(target);
}

bool decode_record(quarn::registration target, std::span<const unsigned char> data,
                   stored_record &record)
{
    return decode_record(reading_of(target), data, record);
}

bool decode_record(const record_reading &reading, std::span<const unsigned char> data,
                   stored_record &record)
{
    const unsigned char *const bytes = data.data();
    // Checked before any field is read, as the offsets below rely on the size. On refusal the
    // record is reset, so nothing from an earlier decode stays in it.
    if (data.size() != reading.data_size || !reading.nat) {
        record = stored_record{};
        return false;
    }
    switch (data.size()) {
    case sizeof(ipv4_range_set):
        record.layout = record_layout::range_set;
        record.family = 2;  // the layout holds IPv4 addresses only
        record.range_count = field_at<uint32_t>(bytes, offsetof(ipv4_range_set, range_count));
        record.flags = field_at<uint32_t>(bytes, offsetof(ipv4_range_set, flags));
        // Only 4 bytes of each address are stored here. The other 12 are cleared because the
        // caller may reuse a record, and ipv4_rest_set would report leftovers in them.
        std::memset(record.min_addr, 0, sizeof record.min_addr);
        std::memset(record.max_addr, 0, sizeof record.max_addr);
        std::memcpy(record.min_addr, bytes + offsetof(ipv4_range_set, min_ip), 4);
        std::memcpy(record.max_addr, bytes + offsetof(ipv4_range_set, max_ip), 4);
        // Ports are stored in network byte order: the bytes 1f 90 become 8080.
        record.min_port = ntohs(field_at<uint16_t>(bytes, offsetof(ipv4_range_set, min_port)));
        record.max_port = ntohs(field_at<uint16_t>(bytes, offsetof(ipv4_range_set, max_port)));
        record.base_port = 0;
        return true;
    case sizeof(nat_range_basic):
    case sizeof(nat_range):
        // The two layouts agree up to the base port, which the 40 bytes lack.
        static_assert(offsetof(nat_range_basic, max_port) == offsetof(nat_range, max_port));
        record.layout = data.size() == sizeof(nat_range) ? record_layout::full : record_layout::basic;
        // Any registration family other than 10 is read as IPv4.
        record.family = reading.family == 10 ? 10 : 2;
        record.range_count = 0;
        record.flags = field_at<uint32_t>(bytes, offsetof(nat_range, flags));
        // All 16 bytes are kept for IPv4 too, so that ipv4_rest_set can look at bytes 4-15.
        std::memcpy(record.min_addr, bytes + offsetof(nat_range, min_addr), 16);
        std::memcpy(record.max_addr, bytes + offsetof(nat_range, max_addr), 16);
        record.min_port = ntohs(field_at<uint16_t>(bytes, offsetof(nat_range, min_port)));
        record.max_port = ntohs(field_at<uint16_t>(bytes, offsetof(nat_range, max_port)));
        // The layout is tested first because in a 40-byte record this read would go past the end.
        record.base_port = record.layout == record_layout::full
                               ? ntohs(field_at<uint16_t>(bytes, offsetof(nat_range, base_port)))
                               : 0;
        return true;
    default:
        record = stored_record{};
        return false;
    }
}

std::string address_text(const unsigned char (&addr)[16], uint16_t family)
{
    // The plug-in's formatter: the text inet_ntop gives.
    char text[ADDRESS_TEXT_SIZE];
    // The length comes from the returned end pointer, not from a terminator; a null one gives an
    // empty string.
    const char *end = write_address(family == 10 ? 10 : 2, addr, text, sizeof text);
    return end != nullptr ? std::string(text, static_cast<size_t>(end - text)) : std::string();
}

} // namespace quarn_cli
