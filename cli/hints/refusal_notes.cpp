// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "hints/refusal_notes.hpp"

#include <charconv>
#include <vector>

#include <quarn/host.hpp>

#include "hints/target_hint.hpp"
#include "nat/option_words.hpp"
#include "warnings/other_family.hpp"
#include "nat_range.h"

namespace quarn_cli {

namespace {

// The rule's words with one of them changed, or one put before another:
// the texts are kept here, the views point into them.
class mended_words {
public:
    // The words are copied because a changed word needs storage of its own, and the rule's own
    // words must stay as they are for the next attempt.
    explicit mended_words(std::span<const std::string_view> words) : texts_(words.begin(), words.end()) {}

    void replace(size_t i, std::string text) { texts_[i] = std::move(text); }
    void insert(size_t i, std::string text) { texts_.insert(texts_.begin() + static_cast<long>(i), std::move(text)); }

    // Whether the target builds the words with protocol.
    bool build(quarn::registration target, uint16_t protocol)
    {
        // The views are made afresh for each build, since replace and insert can move the strings
        // that earlier views pointed to. The built data is thrown away: the notes need to know
        // just whether the build succeeds.
        views_.assign(texts_.begin(), texts_.end());
        std::vector<unsigned char> data;
        return quarn::build_rule(target, protocol, views_, data).ok;
    }

private:
    std::vector<std::string> texts_;
    std::vector<std::string_view> views_;
};

// The word of use's value with its value replaced by value.
std::string with_value(std::span<const std::string_view> words, const target_option_use &use,
                       std::string_view value)
{
    // A value that is a word of its own is replaced whole. An inline one keeps its word up to and
    // including the first "=": "--to-ports=90-80" with "80-90" becomes "--to-ports=80-90".
    if (!use.inline_value)
        return std::string(value);
    const std::string_view word = words[use.word];
    return std::string(word.substr(0, word.find('=') + 1)) + std::string(value);
}

// What the finders below share. Each finder looks for one kind of mistake and adds at most one
// note, mostly after a trial build has shown that the mended words work. It refers to the rule and
// to the caller's list of notes, so it must not outlive them.
struct refusal {
    const rule_spec &rule;
    quarn::registration target;
    std::span<const std::string_view> words;
    std::vector<target_option_use> uses;
    std::vector<rule_note> &notes;

    // These notes carry no warning name, so notes_to_say passes them on whatever the policy is.
    void add(std::string text) { notes.push_back({std::move(text), false, {}}); }
};

// Ports refused for the rule's protocol, which tcp would take.
void protocol_without_ports(refusal &r)
{
    // 6 is tcp's protocol number. A rule that has it already was refused for another reason;
    // otherwise the unchanged words are built with 6, and the protocol is blamed just when that
    // succeeds.
    if (r.rule.protocol == 6 || !mended_words(r.words).build(r.target, 6))
        return;
    r.add("ports need a protocol that has them: give -p tcp (or udp, sctp or dccp)");
}

// "--to-destination --random": the option took the next option as its value.
void value_missing(refusal &r)
{
    for (const target_option_use &use : r.uses) {
        // Only a value taken from the next word can be an option swallowed by mistake; one written
        // after "=" was attached on purpose.
        if (!use.has_value || use.inline_value || !use.value.starts_with("--"))
            continue;
        const quarn::name_match match = quarn::match_option(r.target, use.value.substr(2));
        if (match.index == match.none)
            continue;
        r.add("--" + std::string(use.option.name) + " took \"" + std::string(use.value) +
              "\" as its value: the option's value seems to be missing");
        return;
    }
}

// A number at the start of text, and where it ends; false when there is none.
bool leading_number(std::string_view text, unsigned &number, size_t &length)
{
    // from_chars stops at the first character that is not a digit, so "90-80" gives 90 and length
    // 2. It takes no sign or leading blank for an unsigned number, and one too large for the type
    // comes back as an error, hence false.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    length = static_cast<size_t>(end - text.data());
    return error == std::errc() && length > 0;
}

// "90-80": a reversed port range that the other way round builds.
void reversed_range(refusal &r)
{
    for (const target_option_use &use : r.uses) {
        const port_part ports = port_part_of(use.option.name, use.value, r.rule.family);
        unsigned low = 0, high = 0;
        size_t low_length = 0, high_length = 0;
        // low and high are the first and second number as written, so a reversed range has high
        // below low. For "90-80", low is 90 with length 2, the dash is at index 2 and high is 80.
        // Equal ends are not reversed. The length is checked before the dash is read, as a lone
        // number ends there.
        if (!use.has_value || !ports.found || !leading_number(ports.text, low, low_length) ||
            low_length >= ports.text.size() || ports.text[low_length] != '-' ||
            !leading_number(ports.text.substr(low_length + 1), high, high_length) || high >= low)
            continue;
        // Whatever follows the second number, such as the "/100" of a shifted map, is kept behind
        // the swapped range.
        const std::string_view rest = ports.text.substr(low_length + 1 + high_length);
        const std::string swapped = std::to_string(high) + "-" + std::to_string(low);
        mended_words mended(r.words);
        // The text before the ports is kept too: in a value "HOST:90-80" whose port text begins at
        // 5, the new value is "HOST:" and "80-90".
        mended.replace(use.value_word,
                       with_value(r.words, use,
                                  std::string(use.value.substr(0, ports.at)) + swapped +
                                      std::string(rest)));
        if (!mended.build(r.target, r.rule.protocol))
            continue;
        r.add("port range " + std::to_string(low) + "-" + std::to_string(high) +
              " is reversed: write " + swapped);
        return;
    }
}

// Whether text is a shifted port map as the plug-in reads one: P-U/B, U
// not below P, B wholly a number from 1 to 65535 or wholly a service name.
bool shifted_map_text(std::string_view text)
{
    unsigned low = 0, high = 0, base = 0;
    size_t low_length = 0, high_length = 0, base_length = 0;
    // When the number ends the text, substr gives an empty view, so "80" alone fails here.
    // Checking the upper end against 65535 bounds the lower one as well, since it is not above it.
    if (!leading_number(text, low, low_length) || text.substr(low_length, 1) != "-" ||
        !leading_number(text.substr(low_length + 1), high, high_length) || high < low ||
        high > 65535)
        return false;
    const std::string_view after = text.substr(low_length + 1 + high_length);
    if (!after.starts_with('/') || after.size() == 1)
        return false;
    const std::string_view base_text = after.substr(1);
    // A base that starts with a number must be a number to its end: "100x" is refused here and not
    // tried as a service name.
    if (leading_number(base_text, base, base_length))
        return base_length == base_text.size() && base >= 1 && base <= 65535;
    return quarn::service_port(std::string(base_text), nullptr) >= 0;
}

// "80-90/100" refused by a registration that stores no shifted port map.
void shift_not_stored(refusal &r)
{
    for (const target_option_use &use : r.uses) {
        const port_part ports = port_part_of(use.option.name, use.value, r.rule.family);
        const size_t slash = ports.text.find('/');
        // shifted_map_text accepts only text with a "/", so past this check slash is a real
        // position and can be used to cut the value.
        if (!use.has_value || !ports.found || !shifted_map_text(ports.text))
            continue;
        // The same rule without the shift: "80-90/100" has its slash at 5 and is tried as "80-90".
        // If that is refused too, the shift is not what stands in the way, and no note is given.
        mended_words unshifted(r.words);
        unshifted.replace(use.value_word,
                          with_value(r.words, use, use.value.substr(0, ports.at + slash)));
        if (!unshifted.build(r.target, r.rule.protocol))
            continue;
        // Another revision of the target and family that stores it.
        const std::string name(r.target.name());
        // The original words are tried on the other registrations of the same name and family; the
        // first that builds them is the revision recommended.
        for (quarn::registration d : quarn::registrations()) {
            if (d == r.target || d.name() != r.target.name() || d.family() != r.target.family() ||
                !mended_words(r.words).build(d, r.rule.protocol))
                continue;
            r.add("revision " + std::to_string(r.target.revision()) + " of " + name +
                  " stores no shifted port map, whatever the running kernel; revision " +
                  std::to_string(d.revision()) + " does (-r " + std::to_string(d.revision()) + ")");
            return;
        }
        r.add("no revision of " + name +
              " stores a shifted port map: this is not a limit of the running kernel");
        return;
    }
}

// "-j DNAT --to-ports 8080": an option of another target.
void other_targets_option(refusal &r)
{
    for (std::string_view word : r.words) {
        if (!word.starts_with("--"))
            continue;
        // The name lies between the dashes and a possible "=": in "--to-ports=8080" the "=" is at
        // 10, so 8 characters are taken.
        const std::string_view name = word.substr(2, word.find('=') == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : word.find('=') - 2);
        // A beginning shared by several of the target's own options is still the target's, so it
        // is passed over like a match.
        const quarn::name_match own = quarn::match_option(r.target, name);
        if (own.index != own.none || !own.ambiguous.empty())
            continue;
        // Registrations of the same name are skipped whatever their family or revision, since the
        // note sends the reader to a different target.
        for (quarn::registration d : quarn::registrations()) {
            if (d.name() == r.target.name())
                continue;
            const quarn::name_match theirs = quarn::match_option(d, name);
            if (theirs.index == theirs.none)
                continue;
            std::string note = "\"--" + std::string(d.option(theirs.index).name) +
                               "\" is an option of " + std::string(d.name()) + "; " +
                               std::string(r.target.name()) + "'s options are ";
            const std::vector<quarn::option_info> options = r.target.options();
            for (size_t i = 0; i < options.size(); ++i) {
                // Commas separate the names and "and" goes before the last: "--a, --b and --c".
                if (i > 0)
                    note += i + 1 == options.size() ? " and " : ", ";
                note += "--";
                note += options[i].name;
            }
            r.add(note);
            return;
        }
    }
}

// "-j DNAT 10.0.0.1:80": a bare value that an option of the target takes.
void bare_value(refusal &r)
{
    // Words already accounted for as an option or its value are marked, so that what remains
    // without a dash is a bare value.
    std::vector<bool> used(r.words.size(), false);
    for (const target_option_use &use : r.uses) {
        used[use.word] = true;
        used[use.value_word] = true;
    }
    for (size_t i = 0; i < r.words.size(); ++i) {
        if (used[i] || r.words[i].starts_with("-"))
            continue;
        for (const quarn::option_info &o : r.target.options()) {
            if (!o.takes_argument)
                continue;
            // Each attempt starts from a fresh copy, because insert leaves the previous option's
            // name in the words. The first option that builds is suggested, in the order the
            // target lists them.
            mended_words mended(r.words);
            mended.insert(i, "--" + std::string(o.name));
            if (!mended.build(r.target, r.rule.protocol))
                continue;
            r.add("did you mean \"--" + std::string(o.name) + " " + std::string(r.words[i]) + "\"?");
            return;
        }
        return;  // the first such word is the one refused
    }
}

// "[2001:db8::1]-[2001:db8::9]:80": the brackets hold the whole range.
void bracketed_ends(refusal &r)
{
    for (const target_option_use &use : r.uses) {
        const std::string_view value = use.value;
        const size_t join = value.find("]-[");
        if (!use.has_value || !value.starts_with('[') || join == std::string_view::npos)
            continue;
        const size_t close = value.find(']', join + 3);
        if (close == std::string_view::npos)
            continue;
        // Dropping the inner "]" and "[" leaves one pair around the range: "[A]-[B]:80" has join
        // at 2, so "[A", "-" and "B]:80" make "[A-B]:80". The check above makes sure that the
        // second bracket is closed.
        const std::string mended_value = std::string(value.substr(0, join)) + "-" +
                                         std::string(value.substr(join + 3));
        mended_words mended(r.words);
        mended.replace(use.value_word, with_value(r.words, use, mended_value));
        if (!mended.build(r.target, r.rule.protocol))
            continue;
        r.add("here a range is written [A-B]:P: --" + std::string(use.option.name) + " " +
              mended_value);
        return;
    }
}

} // namespace

void add_refusal_notes(const rule_spec &rule, rule_work &work)
{
    // Without a registration there are no options to match and nothing to build with, so only the
    // target's name can be looked at.
    if (work.target == nullptr) {
        std::string note = add_target_hint(rule.target, quarn::registrations(), work.error);
        if (!note.empty())
            work.notes.push_back({std::move(note), false, {}});
        return;
    }
    // The finders take it that the words were refused as they stand; for another kind of failure a
    // successful trial build would prove nothing.
    if (!work.options_refused)
        return;
    // This note comes first and ends the search even if the policy later drops it, since that is
    // decided in notes_to_say.
    std::string other = other_family_note(rule.target, rule.family, rule.protocol, rule.options);
    if (!other.empty()) {
        work.notes.push_back({std::move(other), true, warning_kind::other_family});
        return;
    }
    refusal r{rule, work.target, rule.options, option_uses(work.target, rule.options), work.notes};
    // The order decides which explanation is given when several would fit: the first finder to add
    // a note ends the loop. The test looks at the whole list, so work.notes has to be empty on
    // entry for the later finders to get their turn.
    for (void (*find)(refusal &) : {value_missing, protocol_without_ports, reversed_range,
                                    shift_not_stored, other_targets_option, bare_value,
                                    bracketed_ends}) {
        find(r);
        if (!work.notes.empty())
            return;
    }
}

std::vector<diagnostic_note> notes_to_say(const warning_policy &policy,
                                          std::span<const rule_note> notes, uint64_t allowed)
{
    std::vector<diagnostic_note> said;
    for (const rule_note &note : notes) {
        // Notes keep their order. An unnamed one is said with an empty name; a named one is left
        // out when the policy's action for its kind is drop, and otherwise carries its warning
        // name.
        if (!note.named)
            said.push_back({note.text, {}});
        else if (policy.action(note.kind, allowed) != warning_action::drop)
            said.push_back({note.text, warning_name(note.kind)});
    }
    return said;
}

} // namespace quarn_cli
