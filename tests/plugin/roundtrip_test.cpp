// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Save text is the options as a user types them: for many seeded random
// rules that the parse callbacks accept, on every descriptor, the save text
// split into words and parsed again gives the same target data, byte for byte.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "descriptor_calls.hpp"

namespace {

// The three values that select one descriptor in fixture::descriptor; family 2 means IPv4 and 10
// means IPv6.
struct descriptor_case {
    const char *target;
    uint16_t family;
    int revision;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// descriptor_case; without it a failing parameter prints as raw bytes.
void PrintTo(const descriptor_case &c, std::ostream *out)
{
    *out << c.target << " family " << c.family << " revision " << c.revision;
}

// Random option words for one rule that the parse callbacks accept.
class rule_maker {
public:
    // Only revision 2 may get a base port after the port range, because the other layouts have no
    // field to store it.
    rule_maker(const descriptor_case &c, uint32_t seed)
        : redirect_(std::string_view(c.target) == "REDIRECT"),
          family_(c.family),
          shift_allowed_(c.revision == 2),
          random_(seed)
    {
    }

    // Fills words and returns the protocol of the rule.
    uint16_t make(std::vector<std::string> &words)
    {
        // Each option keeps its words in one inner vector, so the shuffle moves whole options and
        // never parts a value from its option name.
        std::vector<std::vector<std::string>> options;
        bool ports = false;
        if (redirect_) {
            // One time in five REDIRECT gets no port option, so a rule may have no words at all;
            // its save text is then empty and must parse back too.
            if (chance(4, 5)) {
                options.push_back({"--to-ports", port_text(false)});
                ports = true;
            }
        } else {
            // --to-destination is mandatory for DNAT.
            options.push_back({"--to-destination", destination_text(ports)});
            if (chance(1, 3))
                options.push_back({"--persistent"});
        }
        if (chance(1, 3))
            options.push_back({"--random"});
        // The order of the options does not matter.
        std::shuffle(options.begin(), options.end(), random_);
        words.clear();
        for (const auto &option : options)
            words.insert(words.end(), option.begin(), option.end());
        return protocol(ports);
    }

private:
    // True in about `in` of `of` draws: chance(1, 3) draws 1, 2 or 3 and holds only for 1.
    bool chance(unsigned in, unsigned of)
    {
        return std::uniform_int_distribution<unsigned>(1, of)(random_) <= in;
    }

    unsigned number(unsigned low, unsigned high)
    {
        return std::uniform_int_distribution<unsigned>(low, high)(random_);
    }

    // A rule with ports draws only from the shorter table. The index bounds 4 and 7 are the last
    // elements of the two arrays and must change with them.
    uint16_t protocol(bool ports)
    {
        static const uint16_t with_ports[] = {1, 6, 17, 33, 132};
        static const uint16_t any[] = {0, 1, 6, 17, 47, 50, 132, 255};
        return ports ? with_ports[number(0, 4)] : any[number(0, 7)];
    }

    // Ports near the edges and anywhere in between.
    unsigned port(unsigned low)
    {
        // low must not exceed 65535. The min and max keep each draw's bounds in order: for low
        // 65530, cases 1 and 2 both draw from 65530 to 65535.
        switch (number(0, 3)) {
        case 0: return low;
        case 1: return number(low, std::min(low + 10, 65535u));
        case 2: return number(std::max(low, 65525u), 65535);
        default: return number(low, 65535);
        }
    }

    std::string port_text(bool shift_ok)
    {
        // These names must be in the table that install_services sets up, or the parse would not
        // know them.
        static const char *const services[] = {"ssh", "smtp", "domain", "http", "https"};
        if (chance(1, 10))
            return services[number(0, 4)];
        unsigned first = port(0);
        if (chance(1, 3))
            return std::to_string(first);
        // The upper port is drawn with the first as its lower bound, so a range never runs
        // backwards, though both ends may be equal, as in 80-80.
        std::string text = std::to_string(first) + "-" + std::to_string(port(first));
        // A base port is added only here, after the single-port return, because it needs a range.
        // A numeric one starts from 1, never 0.
        if (shift_ok && chance(1, 2)) {
            if (chance(1, 8))
                text += "/" + std::string(services[number(0, 4)]);
            else
                text += "/" + std::to_string(port(1));
        }
        return text;
    }

    std::string ipv4_text()
    {
        unsigned char bytes[4];
        // About one byte in eight is forced to 0 and one in eight to 255; the rest are uniform.
        for (auto &b : bytes)
            b = static_cast<unsigned char>(chance(1, 4) ? (chance(1, 2) ? 0 : 255) : number(0, 255));
        char text[16];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
        return text;
    }

    // Groups of zeros, all-ones and random values in the canonical short
    // form, the full eight-group form, or with a dotted IPv4 tail.
    std::string ipv6_text()
    {
        unsigned short groups[8];
        // Drawn once per address, so addresses differ in how many zero groups they have: 0 forces
        // none, 4 forces about four in five. This gives inet_ntop runs of zeros to shorten.
        unsigned zero_odds = number(0, 4);
        for (auto &g : groups) {
            if (number(0, 4) < zero_odds)
                g = 0;
            else
                g = static_cast<unsigned short>(chance(1, 6) ? 0xffff : number(0, 0xffff));
        }
        if (chance(1, 6)) {  // ::ffff:a.b.c.d
            for (int i = 0; i < 5; ++i)
                groups[i] = 0;
            groups[5] = 0xffff;
        }
        char text[64];
        switch (number(0, 2)) {
        case 0: {
            unsigned char bytes[16];
            for (int i = 0; i < 8; ++i) {
                // High byte first, as inet_ntop expects network order: group 0x2001 becomes bytes
                // 0x20, 0x01.
                bytes[2 * i] = static_cast<unsigned char>(groups[i] >> 8);
                bytes[2 * i + 1] = static_cast<unsigned char>(groups[i]);
            }
            // EXPECT rather than ASSERT, since a fatal assertion returns without a value and
            // cannot be used in a function that returns a string.
            EXPECT_NE(inet_ntop(AF_INET6, bytes, text, sizeof text), nullptr);
            break;
        }
        case 1:
            std::snprintf(text, sizeof text, "%x:%x:%x:%x:%x:%x:%x:%x", groups[0], groups[1],
                          groups[2], groups[3], groups[4], groups[5], groups[6], groups[7]);
            break;
        default:
            // The last two groups become four decimal bytes: 0x0a00 and 0x0001 end the text with
            // 10.0.0.1.
            std::snprintf(text, sizeof text, "%04x:%04x:%04x:%04x:%04x:%04x:%u.%u.%u.%u",
                          groups[0], groups[1], groups[2], groups[3], groups[4], groups[5],
                          groups[6] >> 8, groups[6] & 0xffu, groups[7] >> 8, groups[7] & 0xffu);
        }
        return text;
    }

    std::string address_text()
    {
        return family_ == 10 ? ipv6_text() : ipv4_text();
    }

    // An address, an address range, ports, or both; sets ports when the
    // text has a port part.
    std::string destination_text(bool &ports)
    {
        bool address = chance(3, 4);
        // Without an address ports are forced, so the text is never empty.
        ports = !address || chance(1, 2);
        std::string text;
        if (address) {
            text = address_text();
            // The second address is independent, so it may be lower than the first. One time in
            // five it repeats the first, a range that save text shortens to a single address.
            if (chance(1, 2))
                text += "-" + (chance(1, 5) ? text : address_text());
        }
        // With ports, brackets must separate the address colons from the port colon, and they
        // enclose a whole range. Without ports they are optional, and save text leaves them out.
        if (family_ == 10 && address && (ports || chance(1, 4)))
            text = "[" + text + "]";
        if (ports)
            text += ":" + port_text(shift_allowed_);
        return text;
    }

    bool redirect_;
    uint16_t family_;
    bool shift_allowed_;
    // Every draw advances this one generator, so adding or reordering draws changes the rule that
    // a seed gives.
    std::mt19937 random_;
};

std::vector<std::string> split_words(const std::string &text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    // Extraction skips whitespace, so the leading space of save text yields no empty word, and
    // empty text yields no words.
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

fixture::built build_words(const target_descriptor &target, uint16_t protocol,
                           const std::vector<std::string> &words)
{
    // The views point into words, which must outlive the build call; a temporary passed by the
    // caller lasts until the end of its full expression.
    std::vector<std::string_view> views(words.begin(), words.end());
    return fixture::build(target, protocol, views);
}

std::string joined(const std::vector<std::string> &words)
{
    std::string text;
    for (const auto &w : words)
        text += (text.empty() ? "" : " ") + w;
    return text;
}

class RoundTripTest : public testing::TestWithParam<descriptor_case> {};

TEST_P(RoundTripTest, SaveTextParsesBackToTheSameBytes)
{
    const descriptor_case &c = GetParam();
    const target_descriptor *target = fixture::descriptor(c.target, c.family, c.revision);
    ASSERT_NE(target, nullptr);

    constexpr int RULES = 3000;
    int failures = 0;
    // Only byte mismatches count towards the limit of five; a failed ASSERT ends the run for this
    // descriptor at once.
    for (int seed = 1; seed <= RULES && failures < 5; ++seed) {
        // Unsigned arithmetic wraps modulo 2^32: seed 2 with family 2, revision 0 gives 1013904226
        // + 2 = 1013904228.
        rule_maker maker(c, static_cast<uint32_t>(seed) * 2654435761u + c.family + c.revision);
        std::vector<std::string> words;
        uint16_t protocol = maker.make(words);
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", protocol " << protocol << ": "
                                        << joined(words));

        fixture::built first = build_words(*target, protocol, words);
        // A refusal here means rule_maker wrote something outside the accepted grammar, so there
        // is no save text to judge.
        ASSERT_TRUE(first.result.ok) << first.result.message;

        std::string save;
        ASSERT_TRUE(quarn::save_rule(*target, first.data, save).ok);
        // The protocol is passed again because save text holds only the target's own options.
        fixture::built again = build_words(*target, protocol, split_words(save));
        ASSERT_TRUE(again.result.ok) << "save text:" << save << "\n" << again.result.message;

        if (again.data != first.data) {
            ++failures;
            ADD_FAILURE() << "save text:" << save << "\n  first: " << fixture::hex(first.data)
                          << "\n  again: " << fixture::hex(again.data);
        }
    }
}

const descriptor_case descriptors[] = {
    {"DNAT", 2, 0}, {"REDIRECT", 2, 0}, {"DNAT", 10, 1},
    {"REDIRECT", 10, 0}, {"DNAT", 2, 2}, {"DNAT", 10, 2},
};
INSTANTIATE_TEST_SUITE_P(AllDescriptors, RoundTripTest, testing::ValuesIn(descriptors),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique; {"DNAT", 10, 1} becomes DNAT_ipv6_v1.
                             return std::string(info.param.target) + "_ipv" +
                                    (info.param.family == 2 ? "4" : "6") + "_v" +
                                    std::to_string(info.param.revision);
                         });

} // namespace
