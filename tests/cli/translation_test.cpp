// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The translation end to end, read back by a checker of the successor
// language's dnat and redirect statements: every rule of a table over the
// six registrations either translates into a statement of that grammar
// which means what the stored record says, or is declined (exit status 1),
// and its listing and save form are as they always were. (The
// --to-destination texts that would lose what stands outside the brackets,
// refused in one rule and in a rule set, are data:
// tests/cli/cases/translation.cases.)
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli_rules.hpp"
#include "harness.hpp"

namespace {

using namespace quarn_test;

// ---- the grammar ----
//
//   dnat to ADDR[:PORTS] [FLAGS]     ADDR: A or A-B, IPv4 dotted or IPv6
//   dnat to :PORTS [FLAGS]                 text; IPv6 in brackets when ports
//   redirect [to :PORTS] [FLAGS]           follow, each address of a range
//                                          in its own: [A]-[B]:PORTS
//   PORTS: P or P-Q, 0 to 65535, never decreasing (nor is an address range)
//   FLAGS: random, fully-random, persistent, joined by commas

// A statement taken apart.
struct statement {
    std::string verb;  // "dnat" or "redirect"
    bool addresses = false;
    unsigned char low[16] = {}, high[16] = {};
    bool ports = false;
    unsigned low_port = 0, high_port = 0;
    std::set<std::string> flags;
};

bool read_port(std::string_view text, unsigned &port)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != text.npos)
        return false;
    port = static_cast<unsigned>(std::stoul(std::string(text)));
    return port <= 65535;
}

// P or P-Q; "" or what is wrong.
std::string read_ports(std::string_view text, statement &s)
{
    const size_t dash = text.find('-');
    if (!read_port(text.substr(0, dash), s.low_port))
        return "bad port in \"" + std::string(text) + "\"";
    s.high_port = s.low_port;
    if (dash != text.npos && !read_port(text.substr(dash + 1), s.high_port))
        return "bad upper port in \"" + std::string(text) + "\"";
    if (s.high_port < s.low_port)
        return "port range of no size: " + std::string(text);
    s.ports = true;
    return "";
}

std::string read_address(std::string_view text, int family, unsigned char (&into)[16])
{
    if (inet_pton(family == 10 ? AF_INET6 : AF_INET, std::string(text).c_str(), into) != 1)
        return "not an address of the rule's family: \"" + std::string(text) + "\"";
    return "";
}

// A or A-B, each already out of its brackets.
std::string read_addresses(std::string_view low, std::string_view high, int family, statement &s)
{
    std::string wrong = read_address(low, family, s.low);
    if (wrong.empty() && !high.empty())
        wrong = read_address(high, family, s.high);
    else if (wrong.empty())
        std::memcpy(s.high, s.low, sizeof s.high);
    if (!wrong.empty())
        return wrong;
    if (std::memcmp(s.high, s.low, family == 10 ? 16 : 4) < 0)
        return "address range of no size";
    s.addresses = true;
    return "";
}

// What follows "to".
std::string read_target(std::string_view text, int family, statement &s)
{
    // A port never begins with a colon: "::1" is an address.
    if (text.starts_with(':') && !text.starts_with("::"))
        return read_ports(text.substr(1), s);
    if (s.verb == "redirect")
        return "redirect takes ports only";
    if (text.starts_with('[')) {
        if (family != 10)
            return "brackets in an IPv4 rule";
        const size_t close = text.find(']');
        if (close == text.npos)
            return "unclosed bracket";
        const std::string_view low = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1), high;
        if (rest.starts_with("-[")) {
            const size_t end = rest.find(']');
            if (end == rest.npos)
                return "unclosed bracket";
            high = rest.substr(2, end - 2);
            rest = rest.substr(end + 1);
        }
        if (!rest.starts_with(':'))
            return "brackets without ports";
        const std::string wrong = read_addresses(low, high, family, s);
        return wrong.empty() ? read_ports(rest.substr(1), s) : wrong;
    }
    // Without brackets: an IPv4 address part may have ports after a colon;
    // an IPv6 one is all address.
    const size_t colon = family == 10 ? text.npos : text.find(':');
    const std::string_view part = text.substr(0, colon);
    const size_t dash = part.find('-');
    const std::string wrong = read_addresses(
        part.substr(0, dash), dash == part.npos ? std::string_view() : part.substr(dash + 1),
        family, s);
    if (!wrong.empty() || colon == text.npos)
        return wrong;
    return read_ports(text.substr(colon + 1), s);
}

std::string read_flags(std::string_view text, statement &s)
{
    static const std::set<std::string> words = {"random", "fully-random", "persistent"};
    for (;;) {
        const size_t comma = text.find(',');
        const std::string word(text.substr(0, comma));
        if (words.count(word) == 0 || !s.flags.insert(word).second)
            return "bad flag word \"" + word + "\"";
        if (comma == text.npos)
            return "";
        text.remove_prefix(comma + 1);
    }
}

// Reads text as the grammar has it, for a rule of family 2 or 10: "" when
// it is a statement (then in s), else what is wrong.
std::string read_statement(const std::string &text, int family, statement &s)
{
    const std::vector<std::string> words = split(text);
    std::string joined;
    for (const std::string &w : words)
        joined += (joined.empty() ? "" : " ") + w;
    if (joined != text)
        return "blanks other than one space between words";
    size_t at = 0;
    if (words.empty() || (words[0] != "dnat" && words[0] != "redirect"))
        return "neither dnat nor redirect";
    s.verb = words[at++];
    if (at < words.size() && words[at] == "to") {
        if (++at == words.size())
            return "nothing after \"to\"";
        if (std::string wrong = read_target(words[at++], family, s); !wrong.empty())
            return wrong;
    } else if (s.verb == "dnat") {
        return "dnat without \"to\"";
    }
    if (at < words.size())
        if (std::string wrong = read_flags(words[at++], s); !wrong.empty())
            return wrong;
    return at == words.size() ? "" : "words after the flags";
}

TEST(TranslationGrammar, TheCheckerRefusesWhatTheLanguageRefuses)
{
    const struct {
        const char *text;
        int family;
        bool good;
    } cases[] = {
        {"dnat to 10.0.0.1", 2, true},
        {"dnat to 10.0.0.1-10.0.0.9:80-90 random,persistent", 2, true},
        {"dnat to :80 fully-random", 10, true},
        {"dnat to ::1", 10, true},
        {"dnat to [::1]:80", 10, true},
        {"dnat to ::1:80", 2, false},
        {"dnat to [2001:db8::1]:80", 10, true},
        {"dnat to [2001:db8::1]-[2001:db8::9]:80-90", 10, true},
        {"dnat to 2001:db8::1-2001:db8::9", 10, true},
        {"redirect", 2, true},
        {"redirect random,fully-random", 10, true},
        {"redirect to :80-90", 2, true},
        {"dnat to [2001:db8::1-2001:db8::9]:80", 10, false},
        {"dnat to [2001:db8::1]", 10, false},
        {"dnat to 10.0.0.9-10.0.0.1", 2, false},
        {"dnat to 2001:db8::9-2001:db8::1", 10, false},
        {"dnat to 10.0.0.1:90-80", 2, false},
        {"dnat to 10.0.0.1:80-90/100", 2, false},
        {"dnat", 2, false},
        {"dnat random", 2, false},
        {"dnat to 2001:db8::1", 2, false},
        {"redirect to 10.0.0.1:80", 2, false},
        {"redirect to :80 random persistent", 2, false},
        {"dnat to 10.0.0.1 random,random", 2, false},
        {"dnat  to 10.0.0.1", 2, false},
    };
    for (const auto &c : cases) {
        statement s;
        EXPECT_EQ(read_statement(c.text, c.family, s).empty(), c.good) << c.text;
    }
}

// ---- the table ----

struct translation_case {
    const char *rule;     // the rule's words, as on a rule-set line
    const char *list;     // its listing and save form, as they always were
    const char *save;
    bool declined;        // no translation: exit status 1
};

const translation_case cases[] = {
    // DNAT IPv4 revision 0 (20 bytes)
    {"-r 0 -p tcp -j DNAT --to-destination 10.0.0.1", "DNAT to:10.0.0.1",
     "-p tcp -r 0 -j DNAT --to-destination 10.0.0.1", false},
    {"-r 0 -p tcp -j DNAT --to-destination 10.0.0.1-10.0.0.9:80-90 --random --persistent",
     "DNAT to:10.0.0.1-10.0.0.9:80-90 random persistent",
     "-p tcp -r 0 -j DNAT --to-destination 10.0.0.1-10.0.0.9:80-90 --random --persistent", false},
    {"-r 0 -p udp -j DNAT --to-destination 10.0.0.9-10.0.0.1:53", "DNAT to:10.0.0.9-10.0.0.1:53",
     "-p udp -r 0 -j DNAT --to-destination 10.0.0.9-10.0.0.1:53", true},
    {"-r 0 -p tcp -j DNAT --to-destination 10.0.0.1-10.0.0.1:80", "DNAT to:10.0.0.1:80",
     "-p tcp -r 0 -j DNAT --to-destination 10.0.0.1:80", false},
    {"-r 0 -p tcp -j DNAT --data 01000000 00000000 00000000 00000000 00000000", "DNAT",
     "-p tcp -r 0 -j DNAT", true},
    {"-r 0 -p tcp -j DNAT --data 01000000 03000000 0a000001 0a000001 005a0050",
     "DNAT to:10.0.0.1:90-80", "-p tcp -r 0 -j DNAT --to-destination 10.0.0.1:90-80", true},
    {"-r 0 -p tcp -j DNAT --data 01000000 13000000 0a000001 0a000001 00500050",
     "DNAT to:10.0.0.1:80", "-p tcp -r 0 -j DNAT --to-destination 10.0.0.1:80", false},
    // DNAT IPv4 revision 2 (44 bytes)
    {"-p tcp -j DNAT --to-destination :80", "DNAT to::80", "-p tcp -j DNAT --to-destination :80",
     false},
    {"-p tcp -j DNAT --to-destination 10.0.0.1:80-90/100", "DNAT to:10.0.0.1:80-90/100",
     "-p tcp -j DNAT --to-destination 10.0.0.1:80-90/100", true},
    {"-j DNAT --to-destination 10.0.1.0-10.0.0.255", "DNAT to:10.0.1.0-10.0.0.255",
     "-j DNAT --to-destination 10.0.1.0-10.0.0.255", true},
    {"-p tcp -j DNAT --data 17000000 0a000001000000000000000000000000 "
     "0a000009000000000000000000000000 0050005a 00000000",
     "DNAT to:10.0.0.1-10.0.0.9:80-90 random",
     "-p tcp -j DNAT --to-destination 10.0.0.1-10.0.0.9:80-90 --random", false},
    {"-p tcp -j DNAT --data 0c000000 00000000000000000000000000000000 "
     "00000000000000000000000000000000 00000000 00000000",
     "DNAT random persistent", "-p tcp -j DNAT --random --persistent", true},
    // DNAT IPv6 revision 1 (40 bytes)
    {"-6 -r 1 -p tcp -j DNAT --to-destination [2001:db8:2::3-2001:db8:2::5]:7200-7202",
     "DNAT to:[2001:db8:2::3-2001:db8:2::5]:7200-7202",
     "-6 -p tcp -r 1 -j DNAT --to-destination [2001:db8:2::3-2001:db8:2::5]:7200-7202", false},
    {"-6 -r 1 -j DNAT --to-destination 2001:db8::1-2001:db8::9", "DNAT to:2001:db8::1-2001:db8::9",
     "-6 -r 1 -j DNAT --to-destination 2001:db8::1-2001:db8::9", false},
    {"-6 -r 1 -p tcp -j DNAT --to-destination [2001:db8::1]:80 --persistent",
     "DNAT to:[2001:db8::1]:80 persistent",
     "-6 -p tcp -r 1 -j DNAT --to-destination [2001:db8::1]:80 --persistent", false},
    {"-6 -r 1 -p tcp -j DNAT --to-destination [2001:db8::9-2001:db8::1]:80",
     "DNAT to:[2001:db8::9-2001:db8::1]:80",
     "-6 -p tcp -r 1 -j DNAT --to-destination [2001:db8::9-2001:db8::1]:80", true},
    {"-6 -r 1 -p tcp -j DNAT --data 02000000 00000000000000000000000000000000 "
     "00000000000000000000000000000000 00000000",
     "DNAT to::0", "-6 -p tcp -r 1 -j DNAT --to-destination :0", false},
    // DNAT IPv6 revision 2 (44 bytes): ordered as 128-bit numbers, though a
    // later word of the upper end is below the lower end's; then reversed.
    {"-6 -p tcp -j DNAT --to-destination [2001:db8:0:1::9-2001:db8:0:2::1]:80 --random",
     "DNAT to:[2001:db8:0:1::9-2001:db8:0:2::1]:80 random",
     "-6 -p tcp -j DNAT --to-destination [2001:db8:0:1::9-2001:db8:0:2::1]:80 --random", false},
    {"-6 -j DNAT --to-destination 2001:db8:0:2::1-2001:db8:0:1::9",
     "DNAT to:2001:db8:0:2::1-2001:db8:0:1::9",
     "-6 -j DNAT --to-destination 2001:db8:0:2::1-2001:db8:0:1::9", true},
    {"-6 -p tcp -j DNAT --to-destination []:80", "DNAT to::80",
     "-6 -p tcp -j DNAT --to-destination :80", false},
    {"-6 -j DNAT --to-destination ::ffff:10.0.0.1", "DNAT to:::ffff:10.0.0.1",
     "-6 -j DNAT --to-destination ::ffff:10.0.0.1", false},
    {"-6 -p tcp -j DNAT --to-destination [2001:db8::1]:80-90/100",
     "DNAT to:[2001:db8::1]:80-90/100", "-6 -p tcp -j DNAT --to-destination [2001:db8::1]:80-90/100",
     true},
    {"-6 -p tcp -j DNAT --data 1b000000 20010db8000200000000000000000003 "
     "20010db8000200000000000000000005 1c201c22 00000000",
     "DNAT to:[2001:db8:2::3-2001:db8:2::5]:7200-7202 persistent",
     "-6 -p tcp -j DNAT --to-destination [2001:db8:2::3-2001:db8:2::5]:7200-7202 --persistent",
     false},
    // REDIRECT IPv4 (20 bytes)
    {"-p tcp -j REDIRECT", "REDIRECT", "-p tcp -j REDIRECT", false},
    {"-p tcp -j REDIRECT --to-ports 8080-8090 --random", "REDIRECT redir ports 8080-8090 random",
     "-p tcp -j REDIRECT --to-ports 8080-8090 --random", false},
    {"-p tcp -j REDIRECT --data 01000000 03000000 0a000001 0a000001 00500050",
     "REDIRECT redir ports 10.0.0.1:80", "-p tcp -j REDIRECT --to-ports 10.0.0.1:80", true},
    {"-p tcp -j REDIRECT --data 01000000 16000000 00000000 00000000 0050005a",
     "REDIRECT redir ports 80-90 random", "-p tcp -j REDIRECT --to-ports 80-90 --random", false},
    {"-p tcp -j REDIRECT --data 01000000 02000000 00000000 00000000 005a0050",
     "REDIRECT redir ports 90-80", "-p tcp -j REDIRECT --to-ports 90-80", true},
    // REDIRECT IPv6 (40 bytes)
    {"-6 -p udp -j REDIRECT --to-ports 5353", "REDIRECT redir ports 5353",
     "-6 -p udp -j REDIRECT --to-ports 5353", false},
    {"-6 -p tcp -j REDIRECT --data 03000000 20010db8000000000000000000000001 "
     "20010db8000000000000000000000001 00500050",
     "REDIRECT redir ports 32.1.13.184:80", "-6 -p tcp -j REDIRECT --to-ports 32.1.13.184:80", true},
    {"-6 -p tcp -j REDIRECT --data 14000000 00000000000000000000000000000000 "
     "00000000000000000000000000000000 00000000",
     "REDIRECT random", "-6 -p tcp -j REDIRECT --random", false},
};

// What the JSON record of a rule says, against the statement: addresses,
// ports and flag words. REDIRECT's statement has no persistent word.
void expect_same_meaning(const nlohmann::json &rule, const statement &s)
{
    const nlohmann::json &record = rule.at("record");
    const int family = rule.at("family").get<int>();
    std::set<std::string> flags;
    for (const nlohmann::json &f : record.at("flags"))
        flags.insert(f.get<std::string>());
    const bool dnat = rule.at("target") == "DNAT";
    EXPECT_EQ(s.verb, dnat ? "dnat" : "redirect");
    EXPECT_EQ(s.addresses, flags.count("map_addrs") == 1);
    if (s.addresses) {
        statement record_addresses;
        ASSERT_EQ(read_addresses(record.at("min_addr").get<std::string>(),
                                 record.at("max_addr").get<std::string>(), family,
                                 record_addresses),
                  "");
        EXPECT_EQ(std::memcmp(s.low, record_addresses.low, 16), 0);
        EXPECT_EQ(std::memcmp(s.high, record_addresses.high, 16), 0);
    }
    EXPECT_EQ(s.ports, flags.count("ports_set") == 1);
    if (s.ports) {
        EXPECT_EQ(s.low_port, record.at("min_port").get<unsigned>());
        EXPECT_EQ(s.high_port, record.at("max_port").get<unsigned>());
    }
    EXPECT_EQ(s.flags.count("random"), flags.count("random"));
    EXPECT_EQ(s.flags.count("fully-random"), (record.at("other_flags").get<unsigned>() & 0x10) >> 4);
    if (dnat) {
        EXPECT_EQ(s.flags.count("persistent"), flags.count("persistent"));
    }
}

TEST(Translation, IsAStatementOfTheGrammarOrDeclinedForEveryRegistration)
{
    for (const translation_case &c : cases) {
        SCOPED_TRACE(c.rule);
        const run_result r = quarn(with(split(c.rule), {"-w", "-o", "json"}));
        ASSERT_EQ(r.status, c.declined ? 1 : 0) << r.err;
        const nlohmann::json rule = nlohmann::json::parse(r.out);
        EXPECT_EQ(rule.at("list"), c.list);
        EXPECT_EQ(rule.at("save"), c.save);
        if (c.declined) {
            EXPECT_TRUE(rule.at("xlate").is_null()) << rule.at("xlate");
            continue;
        }
        const std::string xlate = rule.at("xlate").get<std::string>();
        statement s;
        EXPECT_EQ(read_statement(xlate, rule.at("family").get<int>(), s), "") << xlate;
        expect_same_meaning(rule, s);
        // The one-rule translation line says the same.
        const run_result line = quarn(with(split(c.rule), {"-w", "-o", "xlate"}));
        EXPECT_EQ(line.out, xlate + "\n");
    }
}

TEST(Translation, DeclinedRulesOfARuleSetAreCommentsOfTheirLines)
{
    std::string rules, expected;
    for (const translation_case &c : cases) {
        rules += std::string(c.rule) + "\n";
        const run_result one = quarn(with(split(c.rule), {"-w", "-o", "xlate"}));
        expected += c.declined ? "# " + std::string(c.rule) + "\n" : one.out;
    }
    const std::string path = write_file("translations.txt", rules);
    for (const char *jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const run_result r = quarn({"-w", "-f", path, "--jobs", jobs});
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
    }
}

} // namespace
