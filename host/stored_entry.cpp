// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The stored target entry (32-byte header, data at 32) that print, save and
// translate callbacks read, made from a rule's data.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host_internal.hpp"

namespace {

// A target_entry in 8-byte words, kept and reused between calls.
std::vector<std::uint64_t> &entry_store()
{
    static std::vector<std::uint64_t> words;
    return words;
}

} // namespace

namespace quarn::detail {

const target_entry *make_entry(std::span<const unsigned char> data)
{
    std::vector<std::uint64_t> &words = entry_store();
    const std::size_t count = (sizeof(target_entry) + data.size() + 7) / 8;
    if (words.size() != count) {
        words.assign(count, 0);
    } else {
        // The same size as the last entry: only the header and the padding
        // after the data need clearing, the data is written over.
        std::memset(words.data(), 0, sizeof(target_entry));
        words.back() = 0;
    }
    auto *bytes = reinterpret_cast<unsigned char *>(words.data());
    if (!data.empty())
        std::memcpy(bytes + sizeof(target_entry), data.data(), data.size());
    return reinterpret_cast<const target_entry *>(bytes);
}

outcome check_stored(const target_descriptor &target, std::span<const unsigned char> data)
{
    if (!data_size_fits(target))
        return {false, HOST_FAULT, data_size_fault(target)};
    if (data.size() != target.data_size)
        return refuse("stored data of target " + describe(target) + " has "
                      + std::to_string(data.size()) + " bytes, not "
                      + std::to_string(target.data_size));
    return {};
}

} // namespace quarn::detail
