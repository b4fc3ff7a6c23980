// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Building a rule's target data through a descriptor: matching the option
// words to its table, one parse call per option, then the final check.
// Every buffer here is kept and reused between calls, so that a long batch
// of rules does not allocate per rule.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host_internal.hpp"

namespace quarn::detail {

alignas(16) unsigned char rule_entry[RULE_ENTRY_SIZE];

} // namespace quarn::detail

namespace {

using quarn::detail::rule_entry;

// The host's option record: the plug-in's part first, the host's after it.
struct host_option_call {
    option_call call;
    const target_descriptor *target;  // the descriptor whose parse_fn gets call
};
static_assert(offsetof(host_option_call, call) == 0, "the plug-in's record comes first");

// Bytes after a rule's data, and what they hold until a callback writes
// there.
constexpr std::size_t GUARD_SIZE = 64;
constexpr unsigned char GUARD_BYTE = 0xa5;

// The guard bytes as they stand before the calls, for one comparison.
const std::array<unsigned char, GUARD_SIZE> &guard_pattern()
{
    static const std::array<unsigned char, GUARD_SIZE> bytes = [] {
        std::array<unsigned char, GUARD_SIZE> filled;
        filled.fill(GUARD_BYTE);
        return filled;
    }();
    return bytes;
}

std::vector<unsigned char> &scratch_data()
{
    static std::vector<unsigned char> bytes;
    return bytes;
}

// The NUL-terminated copies of the option arguments of one rule.
std::vector<char> &argument_store()
{
    static std::vector<char> text;
    return text;
}

std::uint32_t option_bit(const option_entry &entry)
{
    return entry.id < 32 ? std::uint32_t{1} << entry.id : 0;
}

// The host's refusals that build_rule finds while matching the words; each
// is reported after the parse calls of the options before it.
enum class refusal { none, unexpected_argument, unknown_option, ambiguous_option, needs_argument,
                     given_twice, missing_mandatory };

// The parse calls of one rule, matched before any is made, then made one
// after the other under one guard, followed by the final check.
struct rule_calls {
    const target_descriptor *target;
    std::vector<host_option_call> *options;  // the matched options, in order
    refusal stop;                            // what follows the last option, if anything
    final_check_call check;
};

std::vector<host_option_call> &option_calls()
{
    static std::vector<host_option_call> calls;
    return calls;
}

// Runs under the guard: no object with a destructor lives here.
void run_rule_calls(void *context)
{
    auto *calls = static_cast<rule_calls *>(context);
    for (host_option_call &call : *calls->options) {
        quarn::detail::set_running_callback(calls->target, "parse");
        quarn::detail::set_driven_call(&call.call);
        calls->target->parse_fn(&call.call);
        // Returned: the copies this call made are the plug-in's again.
        quarn::detail::forget_copies();
    }
    quarn::detail::set_driven_call(nullptr);
    if (calls->stop == refusal::none) {
        quarn::detail::set_running_callback(calls->target, "final check");
        calls->target->final_check_fn(&calls->check);
    }
}

} // namespace

namespace quarn::detail {

namespace {

// Builds into the host's scratch block: on success built views it.
outcome build_admitted(const target_descriptor &target, uint16_t protocol,
                       std::span<const std::string_view> options,
                       std::span<const unsigned char> &built)
{
    if (target.parse_fn == nullptr)
        return detail::missing_callback(target, "parse");
    if (target.final_check_fn == nullptr)
        return detail::missing_callback(target, "final check");
    if (!detail::data_size_fits(target))
        return {false, detail::HOST_FAULT, detail::data_size_fault(target)};

    // Arguments are handed over as C strings: all of them fit in the store
    // before the first pointer into it is taken.
    std::size_t text_size = 0;
    for (std::string_view word : options)
        text_size += word.size() + 1;
    std::vector<char> &arguments = argument_store();
    if (arguments.size() < text_size)
        arguments.resize(text_size);
    std::size_t arguments_used = 0;

    // The data, then guard bytes that a parse writing past its end
    // changes: checked after the calls.
    std::vector<unsigned char> &scratch = scratch_data();
    scratch.assign(target.data_size + GUARD_SIZE, 0);
    std::memset(scratch.data() + target.data_size, GUARD_BYTE, GUARD_SIZE);
    // The rule entry holds nothing but the protocol, at the family's offset;
    // the other offset is cleared, so that every other byte stays zero.
    const std::uint16_t none = 0;
    const bool six = target.family == 10;
    std::memcpy(rule_entry + RULE_PROTOCOL_OFFSET_IPV4, six ? &none : &protocol, sizeof protocol);
    std::memcpy(rule_entry + RULE_PROTOCOL_OFFSET_IPV6, six ? &protocol : &none, sizeof protocol);

    // Every word is matched first; the parse calls are then made in order,
    // and a refusal found in a word comes after the calls of the options
    // before it, as if each word were handled as it comes.
    std::vector<host_option_call> &calls = option_calls();
    calls.clear();
    rule_calls run{};
    run.target = &target;
    run.options = &calls;
    std::string_view refused_word;
    name_match match;
    const option_entry *missing = nullptr;
    std::uint32_t seen = 0;
    for (std::size_t i = 0; i < options.size() && run.stop == refusal::none; ++i) {
        std::string_view word = options[i];
        // A name written whole, from the table's keys; anything else (a
        // beginning, an ambiguous or unknown word) is matched in full.
        match.ambiguous.clear();
        match.index = word.starts_with("--") ? exact_option(target, word.substr(2)) : match.none;
        if (match.index == match.none && word.starts_with("--"))
            match = match_option(target, word.substr(2));
        const option_entry *entry =
            match.index != match.none ? &target.option_table[match.index] : nullptr;
        const char *argument = nullptr;
        if (!word.starts_with("-")) {
            run.stop = refusal::unexpected_argument;
        } else if (!match.ambiguous.empty()) {
            run.stop = refusal::ambiguous_option;
        } else if (entry == nullptr) {
            run.stop = refusal::unknown_option;
        } else if (entry->kind == KIND_TEXT && i + 1 == options.size()) {
            run.stop = refusal::needs_argument;
        } else {
            if (entry->kind == KIND_TEXT) {
                std::string_view text = options[++i];
                char *copy = arguments.data() + arguments_used;
                std::memcpy(copy, text.data(), text.size());
                copy[text.size()] = '\0';
                arguments_used += text.size() + 1;
                argument = copy;
            }
            if ((seen & option_bit(*entry)) != 0)
                run.stop = refusal::given_twice;
        }
        if (run.stop != refusal::none) {
            refused_word = word;
            break;
        }
        seen |= option_bit(*entry);
        host_option_call &call = calls.emplace_back();
        call.call.arg_text = argument;
        call.call.matched_entry = entry;
        call.call.target_data = scratch.data();
        call.call.rule = rule_entry;
        call.target = &target;
    }
    if (run.stop == refusal::none) {
        for (const option_entry *entry = target.option_table;
             entry != nullptr && entry->name != nullptr; ++entry) {
            if ((entry->flags & OPTION_MANDATORY) != 0 && (seen & option_bit(*entry)) == 0) {
                run.stop = refusal::missing_mandatory;
                missing = entry;
                break;
            }
        }
    }
    run.check.target_data = scratch.data();
    run.check.seen_options = seen;

    const bool returned = detail::call_guarded(run_rule_calls, &run);
    detail::set_driven_call(nullptr);
    std::size_t past = 0;
    if (std::memcmp(scratch.data() + target.data_size, guard_pattern().data(), GUARD_SIZE) != 0) {
        past = GUARD_SIZE;
        while (past > 0 && scratch[target.data_size + past - 1] == GUARD_BYTE)
            --past;
    }
    if (past > 0) {
        // Nothing of the rule is shown: its data is not what the plug-in
        // meant, and the host's own memory beyond may be hurt too.
        const char *file = detail::registration_plugin(&target);
        return {false, detail::HOST_FAULT,
                "plug-in " + std::string(file != nullptr ? file : "(linked in)") + ": a callback of target "
                    + detail::describe(target) + " wrote " + (past == GUARD_SIZE ? "at least " : "")
                    + std::to_string(past) + " bytes past the end of its "
                    + std::to_string(target.data_size) + " bytes of data"};
    }
    if (!returned)
        return detail::caught_outcome();
    const std::string word(refused_word);
    switch (run.stop) {
    case refusal::none:
        break;
    case refusal::unexpected_argument:
        return detail::refuse("unexpected argument \"" + word + "\"");
    case refusal::unknown_option: {
        std::string message = "unknown option \"" + word + "\" for target "
                              + std::string(detail::display_name(target));
        detail::add_option_hint(target, word, message);
        return detail::refuse(std::move(message));
    }
    case refusal::ambiguous_option:
        return detail::refuse(detail::ambiguous_option_message(target, word, match));
    case refusal::needs_argument:
        return detail::refuse("option \"" + word + "\" needs an argument");
    case refusal::given_twice:
        return detail::refuse("option \"" + word + "\" given twice");
    case refusal::missing_mandatory:
        return detail::refuse("target " + std::string(detail::display_name(target))
                              + " needs option \"--" + missing->name + "\"");
    }

    built = std::span<const unsigned char>(scratch).first(target.data_size);
    return {};
}

} // namespace

outcome build_rule(const target_descriptor &target, uint16_t protocol,
                   std::span<const std::string_view> options, std::vector<unsigned char> &data)
{
    detail::host_call entry("build_rule");
    if (!entry.admitted())
        return entry.refusal();
    return detail::memory_checked([&] {
        std::span<const unsigned char> built;
        outcome result = build_admitted(target, protocol, options, built);
        if (result.ok)
            data.assign(built.begin(), built.end());
        return result;
    });
}

outcome build_rule_held(const target_descriptor &target, uint16_t protocol,
                        std::span<const std::string_view> options,
                        std::span<const unsigned char> &built)
{
    return build_admitted(target, protocol, options, built);
}

} // namespace quarn::detail
