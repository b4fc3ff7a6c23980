// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The calls of <quarn/host.h> that write into the caller's memory: a rule's
// listing, save text and translation into the caller's buffers, and one
// rule built and rendered in one call. Each enters the host once for all
// its steps; the texts are made in the host's reused storage and copied
// once, when the call has succeeded, into the caller's buffers, so that a
// failure writes nothing there and a call that succeeds allocates nothing
// once that storage has grown.
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host_internal.hpp"
#include "quarn/host.h"
#include "registration_handle.hpp"

namespace {

namespace host = quarn::detail;
using host::out_of_memory_message;
using host::as_descriptor;
using host::HOST_FAULT;

// A heap copy of text with a NUL, for a message; nullptr when memory is
// exhausted.
char *message_copy(std::string_view text)
{
    auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
    }
    return copy;
}

int fail(char **message, int status, std::string_view text)
{
    if (message != nullptr)
        *message = message_copy(text);
    return status;
}

// The outcome's status, QUARN_NO_MEMORY for a lack of memory anywhere in
// the call (the host's own, or the plug-in's in a callback).
int report(const host::outcome &result, char **message)
{
    if (result.ok)
        return QUARN_OK;
    if (host::failed_for_memory())
        return fail(message, QUARN_NO_MEMORY, out_of_memory_message);
    return fail(message, result.status != 0 ? result.status : HOST_FAULT, result.message);
}

int no_memory(char **message)
{
    host::note_no_memory();
    return fail(message, QUARN_NO_MEMORY, out_of_memory_message);
}

// Runs body() under one entry of the host: refused from inside a callback,
// out of memory QUARN_NO_MEMORY, any other C++ exception a host fault.
template <typename Body>
int one_entry(const char *operation, char **message, Body &&body)
{
    if (message != nullptr)
        *message = nullptr;
    host::clear_no_memory();
    const host::host_call entry(operation);
    if (!entry.admitted())
        return fail(message, HOST_FAULT, entry.message());
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return no_memory(message);
    } catch (const std::length_error &) {
        return no_memory(message);
    } catch (...) {
        return fail(message, HOST_FAULT, "unexpected failure in the host library");
    }
}

bool usable(const quarn_text_buffer *buffer)
{
    return buffer != nullptr && (buffer->text != nullptr || buffer->size == 0);
}

// As snprintf writes: the whole text and a NUL when it fits, else as much
// as fits and a NUL; length is the whole text's.
void give(quarn_text_buffer *buffer, std::string_view text)
{
    buffer->length = text.size();
    if (buffer->size == 0)
        return;
    const size_t kept = text.size() < buffer->size ? text.size() : buffer->size - 1;
    if (kept != 0)
        std::memcpy(buffer->text, text.data(), kept);
    buffer->text[kept] = '\0';
}

void clear_length(quarn_text_buffer *buffer)
{
    if (buffer != nullptr)
        buffer->length = 0;
}

// The listing or save text of data, made in the host's storage.
std::string &text_store(host::rule_text which)
{
    static std::string texts[2];
    return texts[which == host::rule_text::list ? 0 : 1];
}

int render_to(const char *call, const quarn_registration *target, const void *data, size_t size,
              host::rule_text which, int numeric, quarn_text_buffer *text, char **message)
{
    clear_length(text);
    return one_entry(call, message, [&] {
        if (target == nullptr || !usable(text) || (data == nullptr && size != 0))
            return fail(message, HOST_FAULT, std::string(call) + ": no target, data or buffer");
        std::string &words = text_store(which);
        const std::span bytes(static_cast<const unsigned char *>(data), size);
        if (int status = report(host::render_held(*as_descriptor(target), which, bytes, numeric, words),
                                message))
            return status;
        give(text, words);
        return int(QUARN_OK);
    });
}

} // namespace

extern "C" {

int quarn_list_rule_to(const quarn_registration *target, const void *data, size_t size,
                       int numeric, quarn_text_buffer *text, char **message)
{
    return render_to("quarn_list_rule_to", target, data, size, host::rule_text::list, numeric,
                     text, message);
}

int quarn_save_rule_to(const quarn_registration *target, const void *data, size_t size,
                       quarn_text_buffer *text, char **message)
{
    return render_to("quarn_save_rule_to", target, data, size, host::rule_text::save, 0, text,
                     message);
}

int quarn_translate_rule_to(const quarn_registration *target, const void *data, size_t size,
                            int *translated, quarn_text_buffer *text, char **message)
{
    if (translated != nullptr)
        *translated = 0;
    clear_length(text);
    return one_entry("quarn_translate_rule_to", message, [&] {
        if (target == nullptr || !usable(text) || (data == nullptr && size != 0))
            return fail(message, HOST_FAULT, "quarn_translate_rule_to: no target, data or buffer");
        const std::span bytes(static_cast<const unsigned char *>(data), size);
        int result = 0;
        std::string_view words;
        if (int status = report(host::translate_held(*as_descriptor(target), bytes, result, words),
                                message))
            return status;
        give(text, words);
        if (translated != nullptr)
            *translated = result;
        return int(QUARN_OK);
    });
}

int quarn_build_and_render(const quarn_registration *target, uint16_t protocol,
                           const quarn_word *words, size_t word_count, void *data, size_t size,
                           int numeric, quarn_text_buffer *list, quarn_text_buffer *save,
                           quarn_text_buffer *xlate, int *translated, char **message)
{
    if (translated != nullptr)
        *translated = 0;
    for (quarn_text_buffer *buffer : {list, save, xlate})
        clear_length(buffer);
    return one_entry("quarn_build_and_render", message, [&] {
        if (target == nullptr || (data == nullptr && size != 0) ||
            (words == nullptr && word_count != 0) || (list != nullptr && !usable(list)) ||
            (save != nullptr && !usable(save)) || (xlate != nullptr && !usable(xlate)))
            return fail(message, HOST_FAULT, "quarn_build_and_render: no target, data, words or buffer");
        const target_descriptor &descriptor = *as_descriptor(target);
        // Kept from call to call: the calls hold the host's lock.
        static std::vector<std::string_view> options;
        options.clear();
        for (size_t i = 0; i < word_count; ++i) {
            if (words[i].text == nullptr && words[i].length != 0)
                return fail(message, HOST_FAULT, "quarn_build_and_render: option word " +
                                                     std::to_string(i) + " is NULL");
            options.emplace_back(words[i].length != 0 ? words[i].text : "", words[i].length);
        }
        std::span<const unsigned char> built;
        if (int status = report(host::build_rule_held(descriptor, protocol, options, built), message))
            return status;
        if (size != built.size())
            return fail(message, HOST_FAULT, "quarn_build_and_render: room for " +
                                                 std::to_string(size) + " bytes, not the target's " +
                                                 std::to_string(built.size()));
        // Every text is made before anything is written, so that a failure
        // leaves the caller's memory as it was. The rule's data stay in the
        // host's build storage meanwhile: rendering does not touch it.
        for (const auto &[buffer, which] : {std::pair{list, host::rule_text::list},
                                            std::pair{save, host::rule_text::save}})
            if (buffer != nullptr)
                if (int status = report(host::render_held(descriptor, which, built, numeric,
                                                          text_store(which)),
                                        message))
                    return status;
        int result = 0;
        std::string_view translation;
        if (xlate != nullptr)
            if (int status = report(host::translate_held(descriptor, built, result, translation),
                                    message))
                return status;
        if (size != 0)
            std::memcpy(data, built.data(), size);
        if (list != nullptr)
            give(list, text_store(host::rule_text::list));
        if (save != nullptr)
            give(save, text_store(host::rule_text::save));
        if (xlate != nullptr) {
            give(xlate, translation);
            if (translated != nullptr)
                *translated = result;
        }
        return int(QUARN_OK);
    });
}

} // extern "C"
