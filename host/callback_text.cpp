// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The texts a target's callbacks make from stored data: the listing and
// the save form (captured from stdout), the translation (in the host's
// translation buffer), and the help.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "host_internal.hpp"

namespace {

using quarn::detail::rule_entry;

// The arguments of one callback and, for a translation, its return value, packed behind the single
// void pointer that a callback_runner takes. Each user value-initializes it and fills only the
// fields its runner reads.
struct render_call {
    const target_descriptor *target;
    const target_entry *entry;
    int numeric;
    qn_xlate_buffer *buffer;
    xlate_params params;
    int result;
};

void run_print(void *context)
{
    auto *call = static_cast<render_call *>(context);
    call->target->print_fn(rule_entry, call->entry, call->numeric);
}

void run_save(void *context)
{
    auto *call = static_cast<render_call *>(context);
    call->target->save_fn(rule_entry, call->entry);
}

void run_translate(void *context)
{
    auto *call = static_cast<render_call *>(context);
    // The runner returns void, so the result travels back in the record. If fatal_error jumps out
    // of translate_fn, this assignment never happens.
    call->result = call->target->translate_fn(call->buffer, &call->params);
}

// Unlike the other runners, this one takes the descriptor itself as context, not a render_call.
void run_help(void *context)
{
    static_cast<const target_descriptor *>(context)->help_fn();
}

// A control character: below 0x20, or 0x7f.
constexpr bool is_control(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// Whether one of the eight bytes of word is a control character. The test
// is exact for the word as a whole: a borrow only ever runs on from a byte
// that is itself a hit, and the one mask of ~word drops the bytes from
// 0x80 up, the only others that either difference gives a high bit (a
// byte that is not 0x7f gives del - ones one only when its own is set).
constexpr bool has_control(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const std::uint64_t below_space = word - ones * 0x20;
    const std::uint64_t del = word ^ (ones * 0x7f);
    return ((below_space | (del - ones)) & ~word & highs) != 0;
}

// The offset of text's first control character, or its size: eight bytes
// at a time (the last eight read again over the ones before them), then
// one at a time in the word that holds one.
std::size_t first_control(std::string_view text)
{
    const std::size_t size = text.size();
    const auto word_at = [&](std::size_t at) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        return word;
    };
    std::size_t at = 0;
    if (size >= 8) {
        for (; at + 8 <= size; at += 8)
            if (has_control(word_at(at)))
                break;
        if (at + 8 > size) {
            if (at == size || !has_control(word_at(size - 8)))
                return size;
            at = size - 8;
        }
    }
    for (; at < size; ++at)
        if (is_control(static_cast<unsigned char>(text[at])))
            return at;
    return size;
}

// print_fn or save_fn (which) through fn, on a fresh entry of data.
quarn::detail::outcome render_text(const target_descriptor &target, bool present, const char *which,
                           std::span<const unsigned char> data,
                           quarn::detail::callback_runner fn, int numeric, std::string &text)
{
    text.clear();
    if (!present)
        return quarn::detail::missing_callback(target, which);
    if (quarn::detail::outcome size = quarn::detail::check_stored(target, data); !size.ok)
        return size;
    render_call call{};
    call.target = &target;
    call.entry = quarn::detail::make_entry(data);
    call.numeric = numeric;
    quarn::detail::set_running_callback(&target, which);
    quarn::detail::outcome result = quarn::detail::call_capturing(fn, &call, text);
    if (result.ok)
        result = quarn::detail::check_words(target, which, text);
    if (!result.ok)
        text.clear();
    return result;
}

} // namespace

namespace quarn::detail {

outcome check_words(const target_descriptor &target, const char *which, std::string_view text)
{
    const std::size_t bad = first_control(text);
    if (bad != text.size()) {
        const auto c = static_cast<unsigned char>(text[bad]);
        // One rule's words are one line: a newline would make two rules of
        // one in a save file, another control character reach a terminal.
        const char *file = registration_plugin(&target);
        char code[8];
        std::snprintf(code, sizeof code, "0x%02x", c);
        return {false, HOST_FAULT,
                "target " + describe(target) + (file != nullptr ? " of " + std::string(file) : "")
                    + ": the " + which + " callback wrote " + (c == '\n' ? "a newline" : "a control character")
                    + " (" + code + "); its text is not shown"};
    }
    return {};
}

outcome list_rule(const target_descriptor &target, std::span<const unsigned char> data,
                  std::string &text, int numeric)
{
    // Cleared before admission is tested, so a refused call also leaves no stale text behind.
    text.clear();
    detail::host_call entry("list_rule");
    if (!entry.admitted())
        return entry.refusal();
    return detail::memory_checked([&] {
        return render_text(target, target.print_fn != nullptr, "print", data, run_print, numeric,
                           text);
    });
}

outcome save_rule(const target_descriptor &target, std::span<const unsigned char> data,
                  std::string &text)
{
    text.clear();
    detail::host_call entry("save_rule");
    if (!entry.admitted())
        return entry.refusal();
    return detail::memory_checked([&] {
        // The 0 only fills the numeric parameter; run_save does not read it.
        return render_text(target, target.save_fn != nullptr, "save", data, run_save, 0, text);
    });
}

outcome translate_rule(const target_descriptor &target, std::span<const unsigned char> data,
                       translation &out)
{
    out.result = 0;
    out.text.clear();
    detail::host_call entry("translate_rule");
    if (!entry.admitted())
        return entry.refusal();
    return detail::memory_checked([&]() -> outcome {
        std::string_view text;
        outcome result = translate_held(target, data, out.result, text);
        if (result.ok)
            out.text.assign(text);
        return result;
    });
}

outcome render_held(const target_descriptor &target, rule_text which,
                    std::span<const unsigned char> data, int numeric, std::string &text)
{
    if (which == rule_text::list)
        return render_text(target, target.print_fn != nullptr, "print", data, run_print, numeric,
                           text);
    return render_text(target, target.save_fn != nullptr, "save", data, run_save, 0, text);
}

outcome translate_held(const target_descriptor &target, std::span<const unsigned char> data,
                       int &result, std::string_view &text)
{
    result = 0;
    text = {};
    if (target.translate_fn == nullptr)
        return detail::missing_callback(target, "translate");
    if (outcome size = detail::check_stored(target, data); !size.ok)
        return size;
    render_call call{};
    call.target = &target;
    call.entry = detail::make_entry(data);
    call.buffer = detail::translation_buffer();
    if (call.buffer == nullptr)
        return detail::out_of_memory();
    call.params.target = call.entry;
    xlate_buffer_clear(call.buffer);
    detail::set_running_callback(&target, "translate");
    if (!detail::call_guarded(run_translate, &call))
        return detail::caught_outcome();
    if (call.result != 0 && call.result != 1)
        return {false, detail::HOST_FAULT,
                "the translate callback of target " + detail::describe(target) + " returned "
                    + std::to_string(call.result) + ", not 0 or 1"};
    if (outcome words = detail::check_words(target, "translate", xlate_buffer_text(call.buffer));
        !words.ok)
        return words;
    text = xlate_buffer_text(call.buffer);
    result = call.result;
    return {};
}

outcome help_text(const target_descriptor &target, std::string &text)
{
    text.clear();
    detail::host_call entry("help_text");
    if (!entry.admitted())
        return entry.refusal();
    return detail::memory_checked([&] {
        if (target.help_fn == nullptr)
            return detail::missing_callback(target, "help");
        detail::set_running_callback(&target, "help");
        return detail::call_capturing(run_help, const_cast<target_descriptor *>(&target), text);
    });
}

} // namespace quarn::detail
