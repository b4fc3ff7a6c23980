// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The C interface for host programs (<quarn/host.h>) against the C++ API it
// is built on: the same data, texts, statuses and messages for accepted and
// refused rules; the program's own choice about fatal errors kept; misuse
// refused without a crash.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fixture.hpp"
#include "quarn/host.h"

namespace {

// A text the C interface handed back, released when the test is done with it.
std::string take(char *text)
{
    std::string copy = text != nullptr ? text : "(null)";
    quarn_free(text);
    return copy;
}

struct c_rule_case {
    const char *name;
    uint16_t family;
    int revision;
    uint16_t protocol;
    std::vector<const char *> words;
};

// What a failing case shows (the record itself has padding bytes).
void PrintTo(const c_rule_case &rule, std::ostream *out)
{
    *out << rule.name << " family " << rule.family << " revision " << rule.revision
         << " protocol " << rule.protocol << ":";
    for (const char *word : rule.words)
        *out << " " << word;
}

class CHostRules : public ::testing::TestWithParam<c_rule_case> {};

// Every step through the C calls gives what the C++ calls give.
TEST_P(CHostRules, MatchTheCppApi)
{
    const c_rule_case &rule = GetParam();
    const target_descriptor *target = fixture::descriptor(rule.name, rule.family, rule.revision);
    ASSERT_NE(target, nullptr);
    char *message = reinterpret_cast<char *>(1);
    EXPECT_EQ(quarn_find_target(rule.name, rule.family, rule.revision, &message), target);
    EXPECT_EQ(message, nullptr);

    std::vector<std::string_view> words(rule.words.begin(), rule.words.end());
    const fixture::built expected = fixture::build(*target, rule.protocol, words);

    unsigned char *data = reinterpret_cast<unsigned char *>(1);
    const int status = quarn_build_rule(target, rule.protocol, rule.words.data(),
                                        rule.words.size(), &data, &message);
    if (!expected.result.ok) {
        EXPECT_EQ(status, expected.result.status);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(take(message), expected.result.message);
        return;
    }
    ASSERT_EQ(status, 0) << take(message);
    ASSERT_EQ(message, nullptr);
    ASSERT_NE(data, nullptr);
    const std::vector<unsigned char> bytes(data, data + target->data_size);
    quarn_free(data);
    EXPECT_EQ(fixture::hex(bytes), fixture::hex(expected.data));

    std::string text;
    char *c_text = nullptr;
    ASSERT_TRUE(quarn::list_rule(*target, bytes, text, 0).ok);
    EXPECT_EQ(quarn_list_rule(target, bytes.data(), bytes.size(), 0, &c_text, &message), 0);
    EXPECT_EQ(take(c_text), text);
    ASSERT_TRUE(quarn::save_rule(*target, bytes, text).ok);
    EXPECT_EQ(quarn_save_rule(target, bytes.data(), bytes.size(), &c_text, &message), 0);
    EXPECT_EQ(take(c_text), text);
    quarn::translation translation;
    ASSERT_TRUE(quarn::translate_rule(*target, bytes, translation).ok);
    int translated = -1;
    EXPECT_EQ(quarn_translate_rule(target, bytes.data(), bytes.size(), &translated, &c_text,
                                   &message),
              0);
    EXPECT_EQ(translated, translation.result);
    EXPECT_EQ(take(c_text), translation.text);
    ASSERT_TRUE(quarn::help_text(*target, text).ok);
    EXPECT_EQ(quarn_help_text(target, &c_text, &message), 0);
    EXPECT_EQ(take(c_text), text);
    EXPECT_EQ(message, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CHostRules,
    ::testing::Values(
        c_rule_case{"DNAT", 2, 2, 6, {"--to-destination", "10.0.0.1:80-90", "--random"}},
        c_rule_case{"DNAT", 2, 0, 17, {"--to-destination", "10.0.0.1-10.0.0.9:53"}},
        c_rule_case{"DNAT", 10, 1, 6, {"--to-destination", "[2001:db8::1]:8080", "--persistent"}},
        // Accepted, and no translation: 0 with nothing, not a failure.
        c_rule_case{"DNAT", 10, 2, 6, {"--to-destination", "[2001:db8::1]:80-90/100"}},
        c_rule_case{"REDIRECT", 10, 0, 17, {"--to-ports", "5353"}},
        c_rule_case{"REDIRECT", 2, 0, 6, {}},
        // Refused by the plug-in, and by the host.
        c_rule_case{"DNAT", 2, 2, 0, {"--to-destination", "10.0.0.1:80"}},
        c_rule_case{"DNAT", 10, 1, 6, {"--to-destination", "[2001:db8::1]:80-90/100"}},
        c_rule_case{"REDIRECT", 2, 0, 6, {"--to-ports", "90-80"}},
        c_rule_case{"DNAT", 2, 2, 6, {"--to-destination"}},
        c_rule_case{"DNAT", 2, 2, 6, {"--random", "--random"}},
        c_rule_case{"DNAT", 2, 2, 6, {"--random"}},
        c_rule_case{"REDIRECT", 2, 0, 6, {"--to-destination", "10.0.0.1"}},
        c_rule_case{"REDIRECT", 2, 0, 6, {"8080"}}));

TEST(CHostLookups, RegistrationsAndRefusedNames)
{
    ASSERT_NE(fixture::descriptor("DNAT", 2, 2), nullptr);  // loaded
    char *message = nullptr;
    EXPECT_EQ(quarn_load_plugins(QUARN_TEST_PLUGIN_DIR, &message), 0) << take(message);
    std::span<const target_descriptor *const> all = quarn::registrations();
    ASSERT_EQ(quarn_registration_count(), all.size());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(quarn_registration(i), all[i]);
    EXPECT_EQ(quarn_registration(all.size()), nullptr);

    const struct {
        const char *name;
        uint16_t family;
        int revision;
    } refused[] = {{"DNTA", 2, -1}, {"REDIRECT", 10, 2}, {"DNAT", 2, 1}, {"", 2, -1}};
    for (const auto &lookup : refused) {
        SCOPED_TRACE(lookup.name);
        std::string expected;
        ASSERT_EQ(quarn::find_target(lookup.name, lookup.family, lookup.revision, expected),
                  nullptr);
        EXPECT_EQ(quarn_find_target(lookup.name, lookup.family, lookup.revision, &message),
                  nullptr);
        EXPECT_EQ(take(message), expected);
        // No message wanted: the same answer.
        EXPECT_EQ(quarn_find_target(lookup.name, lookup.family, lookup.revision, nullptr),
                  nullptr);
    }

    EXPECT_EQ(quarn_load_plugins("/nonexistent-quarn-dir", &message), 2);
    EXPECT_EQ(take(message), "no plug-in found in /nonexistent-quarn-dir");
    EXPECT_EQ(take(quarn_default_plugin_path()), quarn::default_plugin_path());
}

// A program that lets fatal errors end it (the C++ default) still gets a
// status from the C calls, and keeps its choice afterwards.
TEST(CHostFatalErrors, CaughtForTheCallOnlyAndTheSettingKept)
{
    const target_descriptor *dnat = fixture::descriptor("DNAT", 2, 2);
    ASSERT_NE(dnat, nullptr);
    quarn::catch_fatal_errors(false);
    const char *const words[] = {"--to-destination", "10.0.0.1:99999"};
    unsigned char *data = nullptr;
    char *message = nullptr;
    const int status = quarn_build_rule(dnat, 6, words, 2, &data, &message);
    EXPECT_FALSE(quarn::catch_fatal_errors(true));  // still off, and back on for the fixture
    EXPECT_EQ(status, 2);
    EXPECT_EQ(data, nullptr);
    EXPECT_NE(take(message), "(null)");
}

// Null pointers and wrong sizes from the program: a status and a message,
// never a crash; a NULL message pointer is allowed everywhere.
TEST(CHostMisuse, RefusedWithAStatus)
{
    const target_descriptor *dnat = fixture::descriptor("DNAT", 2, 0);
    ASSERT_NE(dnat, nullptr);
    const char *const with_null[] = {"--to-destination", nullptr};
    const unsigned char stored[20] = {};
    unsigned char *data = nullptr;
    char *text = nullptr;
    char *message = nullptr;

    const struct {
        const char *what;
        int status;
        std::function<int(char **)> call;
        std::string message;
    } cases[] = {
        {"no target", 1,
         [&](char **m) { return quarn_build_rule(nullptr, 6, nullptr, 0, &data, m); },
         "quarn_build_rule: no target, data or words"},
        {"no data pointer", 1,
         [&](char **m) { return quarn_build_rule(dnat, 6, nullptr, 0, nullptr, m); },
         "quarn_build_rule: no target, data or words"},
        {"null word", 1,
         [&](char **m) { return quarn_build_rule(dnat, 6, with_null, 2, &data, m); },
         "quarn_build_rule: option word 1 is NULL"},
        {"no text pointer", 1,
         [&](char **m) { return quarn_list_rule(dnat, stored, 20, 0, nullptr, m); },
         "quarn_list_rule: no target, data or text"},
        {"no data", 1, [&](char **m) { return quarn_save_rule(dnat, nullptr, 20, &text, m); },
         "quarn_save_rule: no target, data or text"},
        {"short data", 2,
         [&](char **m) { return quarn_list_rule(dnat, stored, 19, 0, &text, m); },
         "stored data of target DNAT (IPv4, revision 0) has 19 bytes, not 20"},
        {"short data to translate", 2,
         [&](char **m) {
             return quarn_translate_rule(dnat, stored, 19, nullptr, &text, m);
         },
         "stored data of target DNAT (IPv4, revision 0) has 19 bytes, not 20"},
        {"no target for help", 1, [&](char **m) { return quarn_help_text(nullptr, &text, m); },
         "quarn_help_text: no target or text"},
        {"no name", 1,
         [&](char **m) { return quarn_find_target(nullptr, 2, -1, m) == nullptr ? 1 : 0; },
         "quarn_find_target: no target name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(&message), c.status);
        EXPECT_EQ(take(message), c.message);
        EXPECT_EQ(c.call(nullptr), c.status);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(text, nullptr);
    }
}

} // namespace
