// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The calls that write into the caller's memory: the same data, texts,
// statuses and messages as the calls that hand back heap blocks; the
// length always whole, nothing past the given size, a short buffer no
// failure; and on every failure (a refused rule, a callback that fails)
// nothing written to any buffer or data block.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host_test_support.hpp"
#include "quarn/host.h"

namespace {

using host_test::IPV4;
using host_test::IPV6;
using HostRuleBuffers = host_test::HostTest;

constexpr unsigned char FILL = 0xa5;  // what the caller's memory holds before a call

std::string take(char *text)
{
    std::string copy = text != nullptr ? text : "(null)";
    quarn_free(text);
    return copy;
}

bool untouched(const void *bytes, size_t size)
{
    const auto *p = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < size; ++i)
        if (p[i] != FILL)
            return false;
    return true;
}

// A buffer filled with FILL, with room to see what is written past size.
struct filled_buffer {
    std::array<char, 160> bytes;
    quarn_text_buffer c;
    explicit filled_buffer(size_t size)
    {
        bytes.fill(static_cast<char>(FILL));
        c = {size != 0 ? bytes.data() : nullptr, size, 12345};
    }
};

struct rule_case {
    const char *name;
    uint16_t family;
    int revision;
    uint16_t protocol;
    std::vector<const char *> words;
};

std::vector<quarn_word> c_words(const rule_case &rule)
{
    std::vector<quarn_word> words;
    for (const char *word : rule.words)
        words.push_back({word, std::strlen(word)});
    return words;
}

// Shown by its words, not its bytes (the padding between its fields is
// never written).
void PrintTo(const rule_case &rule, std::ostream *out)
{
    *out << rule.name << " family " << rule.family << " revision " << rule.revision
         << " protocol " << rule.protocol << ":";
    for (const char *word : rule.words)
        *out << " " << word;
}

class HostRuleTexts : public ::testing::TestWithParam<rule_case> {};

// One call gives the data and the three texts of the heap-block calls, and
// a refused rule their status and message with nothing written.
TEST_P(HostRuleTexts, OneCallGivesWhatTheSeparateCallsGive)
{
    const rule_case &rule = GetParam();
    const quarn_registration *target =
        quarn::registration_of(*fixture::descriptor(rule.name, rule.family, rule.revision)).handle();
    const size_t size = quarn_registration_data_size(target);
    unsigned char *expected = nullptr;
    char *message = nullptr;
    const int expected_status = quarn_build_rule(target, rule.protocol, rule.words.data(),
                                                 rule.words.size(), &expected, &message);
    const std::string expected_message = take(message);

    std::vector<quarn_word> words = c_words(rule);
    std::vector<unsigned char> data(size, FILL);
    filled_buffer list(100), save(100), xlate(100);
    int translated = -1;
    const int status = quarn_build_and_render(target, rule.protocol, words.data(), words.size(),
                                              data.data(), size, 0, &list.c, &save.c, &xlate.c,
                                              &translated, &message);
    ASSERT_EQ(status, expected_status);
    if (status != QUARN_OK) {
        EXPECT_EQ(take(message), expected_message);
        EXPECT_TRUE(untouched(data.data(), size));
        for (const filled_buffer *buffer : {&list, &save, &xlate}) {
            EXPECT_TRUE(untouched(buffer->bytes.data(), buffer->bytes.size()));
            EXPECT_EQ(buffer->c.length, 0u);
        }
        EXPECT_EQ(translated, 0);
        return;
    }
    EXPECT_EQ(message, nullptr);
    ASSERT_EQ(fixture::hex(data), fixture::hex(std::span(expected, size)));
    char *text = nullptr;
    ASSERT_EQ(quarn_list_rule(target, expected, size, 0, &text, &message), QUARN_OK);
    EXPECT_EQ(std::string(list.bytes.data()), take(text));
    EXPECT_EQ(list.c.length, std::strlen(list.bytes.data()));
    ASSERT_EQ(quarn_save_rule(target, expected, size, &text, &message), QUARN_OK);
    EXPECT_EQ(std::string(save.bytes.data()), take(text));
    int expected_translated = -1;
    ASSERT_EQ(quarn_translate_rule(target, expected, size, &expected_translated, &text, &message),
              QUARN_OK);
    EXPECT_EQ(translated, expected_translated);
    EXPECT_EQ(std::string(xlate.bytes.data()), take(text));
    quarn_free(expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, HostRuleTexts,
    ::testing::Values(
        rule_case{"DNAT", IPV4, 2, 6, {"--to-destination", "10.0.0.1:80-90", "--random"}},
        rule_case{"DNAT", IPV4, 0, 17, {"--to-destination", "10.0.0.1-10.0.0.9:53"}},
        rule_case{"DNAT", IPV6, 1, 6, {"--to-destination", "[2001:db8::1]:8080", "--persistent"}},
        // Accepted, and declined by the translation: 0 and the empty text.
        rule_case{"DNAT", IPV6, 2, 6, {"--to-destination", "[2001:db8::1]:80-90/100"}},
        rule_case{"REDIRECT", IPV6, 0, 17, {"--to-ports", "5353"}},
        // Refused by the plug-in, and by the host.
        rule_case{"DNAT", IPV4, 2, 0, {"--to-destination", "10.0.0.1:80"}},
        rule_case{"REDIRECT", IPV4, 0, 6, {"--to-ports", "90-80"}},
        rule_case{"DNAT", IPV4, 2, 6, {"--random", "--random"}},
        rule_case{"REDIRECT", IPV4, 0, 6, {"8080"}}));

// Each call writing into a buffer, as one function of the buffer.
struct text_call {
    const char *name;
    int (*call)(const quarn_registration *, const unsigned char *, size_t, quarn_text_buffer *);
};

const text_call text_calls[] = {
    {"list", [](const quarn_registration *t, const unsigned char *d, size_t n, quarn_text_buffer *b) {
         return quarn_list_rule_to(t, d, n, 0, b, nullptr);
     }},
    {"save", [](const quarn_registration *t, const unsigned char *d, size_t n, quarn_text_buffer *b) {
         return quarn_save_rule_to(t, d, n, b, nullptr);
     }},
    {"xlate", [](const quarn_registration *t, const unsigned char *d, size_t n, quarn_text_buffer *b) {
         return quarn_translate_rule_to(t, d, n, nullptr, b, nullptr);
     }},
    {"one call", [](const quarn_registration *t, const unsigned char *, size_t n, quarn_text_buffer *b) {
         static const quarn_word words[] = {{"--to-destination", 16}, {"10.0.0.1-10.0.0.9:80-90", 23}};
         unsigned char data[64];
         return quarn_build_and_render(t, 6, words, 2, data, n, 0, nullptr, b, nullptr, nullptr,
                                       nullptr);
     }},
};

// The size of the buffer against the text's length: none, short by one,
// an exact fit (the text and its NUL), and room to spare.
TEST_F(HostRuleBuffers, ShortBuffersAreCutAsSnprintfCutsAndSaySo)
{
    const target_descriptor *descriptor = fixture::descriptor("DNAT", IPV4, 2);
    const quarn_registration *target = quarn::registration_of(*descriptor).handle();
    const fixture::built rule =
        fixture::build(*descriptor, 6, std::vector<std::string_view>{"--to-destination", "10.0.0.1-10.0.0.9:80-90"});
    ASSERT_TRUE(rule.result.ok);
    for (const text_call &c : text_calls) {
        filled_buffer whole(150);
        ASSERT_EQ(c.call(target, rule.data.data(), rule.data.size(), &whole.c), QUARN_OK) << c.name;
        const std::string text(whole.bytes.data());
        ASSERT_EQ(whole.c.length, text.size()) << c.name;
        ASSERT_GT(text.size(), 10u) << c.name;
        for (size_t size : {size_t{0}, size_t{1}, text.size(), text.size() + 1, text.size() + 2}) {
            filled_buffer buffer(size);
            SCOPED_TRACE(std::string(c.name) + ", size " + std::to_string(size));
            ASSERT_EQ(c.call(target, rule.data.data(), rule.data.size(), &buffer.c), QUARN_OK);
            EXPECT_EQ(buffer.c.length, text.size());
            const size_t kept = size == 0 ? 0 : std::min(size - 1, text.size());
            EXPECT_EQ(std::string(buffer.bytes.data(), kept), text.substr(0, kept));
            if (size != 0) {
                EXPECT_EQ(buffer.bytes[kept], '\0');
            }
            const size_t end = size == 0 ? 0 : kept + 1;
            EXPECT_TRUE(untouched(buffer.bytes.data() + end, buffer.bytes.size() - end));
        }
    }
}

// A print callback that writes, then fails.
void print_then_fail(const void *, const target_entry *, int)
{
    std::printf(" half");
    qn_params->fatal_error(BAD_PARAMETER, "print failed after writing");
}

// A callback that fails, and a misused call, write nothing to the caller's
// memory and give the failure's status and message.
TEST_F(HostRuleBuffers, FailuresWriteNothing)
{
    target_descriptor failing = *fixture::descriptor("DNAT", IPV4, 2);
    failing.print_fn = print_then_fail;
    const quarn_registration *target = quarn::registration_of(failing).handle();
    const quarn_word words[] = {{"--to-destination", 16}, {"10.0.0.1", 8}};
    std::vector<unsigned char> data(failing.data_size, FILL);
    filled_buffer list(100), xlate(100);
    char *message = nullptr;
    EXPECT_EQ(quarn_build_and_render(target, 6, words, 2, data.data(), data.size(), 0, &list.c,
                                     nullptr, &xlate.c, nullptr, &message),
              QUARN_BAD_INPUT);
    EXPECT_EQ(take(message), "print failed after writing");
    EXPECT_TRUE(untouched(data.data(), data.size()));
    EXPECT_TRUE(untouched(list.bytes.data(), list.bytes.size()));
    EXPECT_TRUE(untouched(xlate.bytes.data(), xlate.bytes.size()));
    EXPECT_EQ(list.c.length, 0u);

    const fixture::built rule = fixture::build(*fixture::descriptor("DNAT", IPV4, 2), 6,
                                               std::vector<std::string_view>{"--to-destination", "10.0.0.1"});
    EXPECT_EQ(quarn_list_rule_to(target, rule.data.data(), rule.data.size(), 0, &list.c, &message),
              QUARN_BAD_INPUT);
    EXPECT_EQ(take(message), "print failed after writing");
    EXPECT_TRUE(untouched(list.bytes.data(), list.bytes.size()));

    // A parse callback that fails mid-rule.
    target_descriptor probe = host_test::probe_target(IPV4, host_test::failing_parse,
                                                      host_test::probe_final_check);
    const quarn_word bad[] = {{"--word", 6}, {"bad", 3}};
    std::vector<unsigned char> probe_data(probe.data_size, FILL);
    EXPECT_EQ(quarn_build_and_render(quarn::registration_of(probe).handle(), 6, bad, 2,
                                     probe_data.data(), probe_data.size(), 0, &list.c, nullptr,
                                     nullptr, nullptr, &message),
              QUARN_BAD_INPUT);
    EXPECT_EQ(take(message), "bad word \"bad\"");
    EXPECT_TRUE(untouched(probe_data.data(), probe_data.size()));
    EXPECT_TRUE(untouched(list.bytes.data(), list.bytes.size()));

    // Stored data of the wrong size, and a buffer without room.
    EXPECT_EQ(quarn_save_rule_to(target, rule.data.data(), rule.data.size() - 1, &list.c, &message),
              QUARN_BAD_INPUT);
    EXPECT_NE(take(message).find("has 43 bytes, not 44"), std::string::npos);
    quarn_text_buffer no_room{nullptr, 10, 0};
    EXPECT_EQ(quarn_translate_rule_to(target, rule.data.data(), rule.data.size(), nullptr,
                                      &no_room, &message),
              QUARN_HOST_FAULT);
    EXPECT_EQ(take(message), "quarn_translate_rule_to: no target, data or buffer");
    EXPECT_EQ(quarn_list_rule_to(target, rule.data.data(), rule.data.size(), 0, nullptr, &message),
              QUARN_HOST_FAULT);
    take(message);
    EXPECT_TRUE(untouched(list.bytes.data(), list.bytes.size()));
}

} // namespace
