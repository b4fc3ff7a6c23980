// SPDX-License-Identifier: MIT
// Building a rule's target data through a descriptor: matching the option
// words to its table, one parse call per option, then the final check.
// Every buffer here is kept and reused between calls, so that a long batch
// of rules does not allocate per rule.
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

const option_entry *match_option(const option_entry *table, std::string_view name)
{
    for (const option_entry *entry = table; entry != nullptr && entry->name != nullptr; ++entry) {
        if (name == entry->name)
            return entry;
    }
    return nullptr;
}

std::uint32_t option_bit(const option_entry &entry)
{
    return entry.id < 32 ? std::uint32_t{1} << entry.id : 0;
}

void run_parse(void *context)
{
    auto *call = static_cast<host_option_call *>(context);
    call->target->parse_fn(&call->call);
}

struct final_call {
    const target_descriptor *target;
    final_check_call call;
};

void run_final_check(void *context)
{
    auto *call = static_cast<final_call *>(context);
    call->target->final_check_fn(&call->call);
}

} // namespace

namespace quarn {

outcome build_rule(const target_descriptor &target, uint16_t protocol,
                   std::span<const std::string_view> options, std::vector<unsigned char> &data)
{
    if (target.parse_fn == nullptr)
        return detail::missing_callback(target, "parse");
    if (target.final_check_fn == nullptr)
        return detail::missing_callback(target, "final check");

    // Arguments are handed over as C strings: all of them fit in the store
    // before the first pointer into it is taken.
    std::size_t text_size = 0;
    for (std::string_view word : options)
        text_size += word.size() + 1;
    std::vector<char> &arguments = argument_store();
    if (arguments.size() < text_size)
        arguments.resize(text_size);
    std::size_t arguments_used = 0;

    std::vector<unsigned char> &scratch = scratch_data();
    scratch.assign(target.data_size, 0);
    std::memset(rule_entry, 0, sizeof rule_entry);
    std::size_t protocol_at =
        target.family == 10 ? RULE_PROTOCOL_OFFSET_IPV6 : RULE_PROTOCOL_OFFSET_IPV4;
    std::memcpy(rule_entry + protocol_at, &protocol, sizeof protocol);

    std::uint32_t seen = 0;
    for (std::size_t i = 0; i < options.size(); ++i) {
        std::string_view word = options[i];
        if (!word.starts_with("-"))
            return detail::refuse("unexpected argument \"" + std::string(word) + "\"");
        const option_entry *entry =
            word.starts_with("--") ? match_option(target.option_table, word.substr(2)) : nullptr;
        if (entry == nullptr)
            return detail::refuse("unknown option \"" + std::string(word) + "\" for target "
                                  + std::string(detail::display_name(target)));
        const char *argument = nullptr;
        if (entry->kind == KIND_TEXT) {
            if (i + 1 == options.size())
                return detail::refuse("option \"" + std::string(word) + "\" needs an argument");
            std::string_view text = options[++i];
            char *copy = arguments.data() + arguments_used;
            std::memcpy(copy, text.data(), text.size());
            copy[text.size()] = '\0';
            arguments_used += text.size() + 1;
            argument = copy;
        }
        if ((seen & option_bit(*entry)) != 0)
            return detail::refuse("option \"" + std::string(word) + "\" given twice");
        seen |= option_bit(*entry);

        host_option_call call{};
        call.call.arg_text = argument;
        call.call.matched_entry = entry;
        call.call.target_data = scratch.data();
        call.call.rule = rule_entry;
        call.target = &target;
        detail::set_driven_call(&call.call);
        bool returned = detail::call_guarded(run_parse, &call);
        detail::set_driven_call(nullptr);
        if (!returned)
            return detail::caught_outcome();
    }

    for (const option_entry *entry = target.option_table; entry != nullptr && entry->name != nullptr;
         ++entry) {
        if ((entry->flags & OPTION_MANDATORY) != 0 && (seen & option_bit(*entry)) == 0)
            return detail::refuse("target " + std::string(detail::display_name(target))
                                  + " needs option \"--" + entry->name + "\"");
    }

    final_call check{};
    check.target = &target;
    check.call.target_data = scratch.data();
    check.call.seen_options = seen;
    if (!detail::call_guarded(run_final_check, &check))
        return detail::caught_outcome();

    data.assign(scratch.begin(), scratch.end());
    return {};
}

} // namespace quarn
