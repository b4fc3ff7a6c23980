// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The encoding of answers across a child's pipe, and the values and rules
// that --check-plugin tries.
#include "check_plugin/check_table.hpp"

#include "sys/messages.hpp"

namespace quarn_cli::plugin_checks {

// ---- encoding across the pipe: one record a line, fields hex ----

std::string hex(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(std::string_view text)
{
    std::string out;
    auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(value(text[i]) << 4 | value(text[i + 1]));
    return out;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// How a failure is replayed: "-p 6 -j DNAT --to-destination '10.0.0.1'".
std::string shown_rule(const registration_row &target, const rule_words &rule)
{
    std::string text = "-p " + std::to_string(rule.protocol) + (target.family == 10 ? " -6" : "")
                       + " -r " + std::to_string(target.revision) + " -j " + target.name;
    for (const std::string &word : rule.words) {
        std::string printable;
        append_printable(word, printable);
        text += " '" + printable + "'";
    }
    return text;
}

std::string shown_data(std::string_view bytes)
{
    return "--data " + hex(bytes);
}

bool one_clean_line(std::string_view text, bool tab_allowed)
{
    for (unsigned char c : text)
        if ((c < 0x20 && !(tab_allowed && c == '\t')) || c == 0x7f)
            return false;
    return true;
}

// Help text: no control character but tab and newline.
bool help_characters(std::string_view text)
{
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f)
            return false;
    return true;
}

// The words of a save text, as a shell would split it (no quoting).
std::vector<std::string> save_words(std::string_view text)
{
    std::vector<std::string> words;
    for (std::string_view part : split(text, ' '))
        if (!part.empty())
            words.emplace_back(part);
    return words;
}

// ---- the values a user types ----

std::vector<std::string> typed_values()
{
    return {
        // numbers
        "0", "1", "80", "65535", "65536", "4294967295", "4294967296", "-1", "007", "1e3", " 1",
        // addresses and ranges
        "10.0.0.1", "10.0.0.1-10.0.0.9", "10.0.0.9-10.0.0.1", "255.255.255.255", "0.0.0.0",
        "2001:db8::1", "[2001:db8::1]", "2001:db8::1-2001:db8::9", "::", "::ffff:10.0.0.1",
        "1.2.3.4.5", "10.0.0.1-", "-10.0.0.1", "[", "]", "[]",
        // with ports
        "10.0.0.1:80", "10.0.0.1:80-90", "10.0.0.1:80-90/100", "10.0.0.1-10.0.0.9:1-65535",
        "[2001:db8::1]:80", "[2001:db8::1]:80-90/100", ":80", "10.0.0.1:", ":",
        // ports and services
        "80-90", "90-80", "80-90/100", "80-90/0", "0-0", "http", "https", "http-https", "nosuchservice",
        // empty, very long, hostile
        "", std::string(4096, 'a'), std::string(600, '1'), std::string(300, ':'),
        "%s%s%s%n", "\x1b[31m", "a\nb", "--", "-", "\xff\xfe", "10.0.0.1\t", "'\"\\",
    };
}

// The rules tried for a registration: every option alone with every value,
// each flag alone, and all flags together; protocols TCP and none.
std::vector<rule_words> first_rules(const registration_row &target)
{
    std::vector<rule_words> rules;
    std::vector<std::string> flags;
    for (const option_row &option : target.options) {
        if (!option.argument) {
            flags.push_back("--" + option.name);
            continue;
        }
        for (const std::string &value : typed_values())
            for (uint16_t protocol : {uint16_t{6}, uint16_t{0}})
                rules.push_back({protocol, {"--" + option.name, value}});
    }
    for (const std::string &flag : flags)
        rules.push_back({6, {flag}});
    if (!flags.empty())
        rules.push_back({6, flags});
    rules.push_back({6, {}});
    return rules;
}

// For the rules accepted first: each again with each flag, and with all of
// them, so that flags are tried where they take effect.
std::vector<rule_words> flag_rules(const registration_row &target, const std::vector<rule_words> &accepted)
{
    std::vector<std::string> flags;
    for (const option_row &option : target.options)
        if (!option.argument)
            flags.push_back("--" + option.name);
    std::vector<rule_words> rules;
    if (flags.empty())
        return rules;
    size_t taken = 0;
    for (const rule_words &rule : accepted) {
        if (rule.words.empty() || rule.words.front().size() < 3 || rule.words.size() != 2)
            continue;
        if (++taken > 8)
            break;
        for (const std::string &flag : flags) {
            rule_words with = rule;
            with.words.push_back(flag);
            rules.push_back(with);
        }
        rule_words all = rule;
        all.words.insert(all.words.end(), flags.begin(), flags.end());
        rules.push_back(all);
    }
    return rules;
}

} // namespace quarn_cli::plugin_checks
