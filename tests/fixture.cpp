// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The fixture host: the real plug-in, loaded once through the host library.
#include "fixture.hpp"
#include "rule/hex_data.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace fixture {

namespace {

// Loads the plug-in on first use; the message of a failed load, or empty.
const std::string &load_once()
{
    // A static local runs its initializer once, even with several threads calling, so a failed
    // load is not retried: later calls return the same stored message.
    static const std::string error = [] {
        install_services();
        std::string message;
        // An empty string means success to the callers, so a failure that comes without a message
        // is given one here.
        if (!quarn::load_plugins(QUARN_TEST_PLUGIN_DIR, message))
            return message.empty() ? std::string("loading failed") : message;
        return std::string();
    }();
    return error;
}

} // namespace

void install_services()
{
    test_support::install_services();
}

// ADD_FAILURE records the failure but lets the test run on, so a caller must check for nullptr
// before using the result.
const target_descriptor *descriptor(std::string_view name, uint16_t family, int revision)
{
    if (const std::string &error = load_once(); !error.empty()) {
        ADD_FAILURE() << "plug-in not loaded from " << QUARN_TEST_PLUGIN_DIR << ": " << error;
        return nullptr;
    }
    std::string error;
    const target_descriptor *target =
        quarn::descriptor_of(quarn::find_target(name, family, revision, error));
    if (target == nullptr)
        ADD_FAILURE() << error;
    return target;
}

target_descriptor test_target(const char *name, uint16_t family, std::size_t data_size)
{
    target_descriptor target{};
    target.version_text = QUARN_VERSION_TEXT;
    target.target_name = name;
    target.family = family;
    target.data_size = data_size;
    target.second_size = data_size;
    return target;
}

built build(std::string_view name, uint16_t family, int revision, uint16_t protocol,
            std::initializer_list<std::string_view> words)
{
    const target_descriptor *target = descriptor(name, family, revision);
    // With no descriptor there is no data_size to go by, so the data stays empty here instead of
    // zero-filled.
    if (target == nullptr)
        return {{false, BAD_PARAMETER, "no such target"}, {}};
    // The span only points at the list's array, which lives until the caller's full expression
    // ends, long enough for this call.
    return build(*target, protocol, std::span<const std::string_view>(words.begin(), words.size()));
}

built build(const target_descriptor &target, uint16_t protocol,
            std::span<const std::string_view> words)
{
    // A test may pass its own target without ever calling descriptor(), so the setup is triggered
    // here too.
    load_once();
    built result;
    result.data.assign(target.data_size, 0);
    result.result = quarn::build_rule(target, protocol, words, result.data);
    return result;
}

std::string hex(std::span<const unsigned char> bytes)
{
    return test_support::hex(bytes);
}

std::vector<unsigned char> unhex(std::string_view text)
{
    std::vector<unsigned char> bytes;
    // The first digit of a pair waits here for the second; -1 means none is waiting.
    int high = -1;
    for (char c : text) {
        // Spaces are skipped even inside a pair, so "0 a" gives the same byte as "0a".
        if (c == ' ')
            continue;
        const int digit = quarn_cli::hex_digit_value(c);
        if (digit < 0) {
            ADD_FAILURE() << "not a hex digit in \"" << text << "\"";
            // Bytes completed before the bad character are still returned; a waiting digit is
            // dropped.
            return bytes;
        }
        if (high < 0) {
            high = digit;
        } else {
            // For "c0", high is 12 and digit 0, so 12 << 4 | 0 gives 192.
            bytes.push_back(static_cast<unsigned char>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0)
        ADD_FAILURE() << "odd number of hex digits in \"" << text << "\"";
    return bytes;
}

} // namespace fixture
