// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// <quarn/host.h>: the C interface for host programs. Each call is a thin
// layer over the C++ API: it catches the plug-ins' fatal errors for its own
// duration, keeps C++ exceptions from reaching C frames, and hands text and
// data back as heap blocks of the caller's.
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host_internal.hpp"
#include "quarn/host.h"

namespace {

using quarn::detail::HOST_FAULT;

// A heap copy of bytes with a NUL after them, or nullptr when memory is
// exhausted.
char *heap_copy(std::string_view text)
{
    auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy != nullptr) {
        if (!text.empty())
            std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
    }
    return copy;
}

void give_message(char **message, std::string_view text)
{
    if (message != nullptr)
        *message = heap_copy(text);
}

// Runs body() (which returns a status and gives its own message on failure)
// with fatal errors caught, whatever the program had chosen before, and
// with every C++ exception turned into a host fault. The call holds the
// host from start to end, so that no other thread sees the catching it
// turns on; while another thread is inside, it is refused (status 1).
template <typename Body>
int c_call(const char *operation, char **message, Body &&body)
{
    if (message != nullptr)
        *message = nullptr;
    quarn::detail::host_call entry(operation);
    if (!entry.admitted()) {
        give_message(message, entry.message());
        return HOST_FAULT;
    }
    const bool caught_before = quarn::catch_fatal_errors(true);
    int status;
    try {
        status = body();
    } catch (const std::bad_alloc &) {
        status = HOST_FAULT;
        give_message(message, "out of memory");
    } catch (...) {
        status = HOST_FAULT;
        give_message(message, "unexpected failure in the host library");
    }
    quarn::catch_fatal_errors(caught_before);
    return status;
}

// 0, or the outcome's status with its message.
int report(const quarn::outcome &result, char **message)
{
    if (result.ok)
        return 0;
    give_message(message, result.message);
    return result.status != 0 ? result.status : HOST_FAULT;
}

// A misuse of this interface by the program (a null pointer where one is
// needed): a host fault, never a crash.
int refuse_call(char **message, std::string_view what)
{
    give_message(message, what);
    return HOST_FAULT;
}

// Gives text to *text as a heap copy: 0, or a host fault when memory is
// exhausted.
int give_text(char **text, std::string_view value, char **message)
{
    *text = heap_copy(value);
    return *text != nullptr ? 0 : refuse_call(message, "out of memory");
}

// The listing or save words of stored data, through render (list_rule or
// save_rule of the C++ API); call names the C call in a refusal.
template <typename Render>
int render_words(const char *call, const target_descriptor *target, const void *data, size_t size,
                 char **text, char **message, Render &&render)
{
    if (text != nullptr)
        *text = nullptr;
    return c_call(call, message, [&] {
        if (target == nullptr || text == nullptr || (data == nullptr && size != 0))
            return refuse_call(message, std::string(call) + ": no target, data or text");
        std::string words;
        const std::span bytes(static_cast<const unsigned char *>(data), size);
        if (int status = report(render(*target, bytes, words), message))
            return status;
        return give_text(text, words, message);
    });
}

} // namespace

extern "C" {

const char *quarn_version(void)
{
    // The C++ API's text is a string literal, so it ends in a NUL.
    return quarn::library_version().data();
}

int quarn_version_number(void)
{
    return QUARN_VERSION_NUMBER;
}

char *quarn_default_plugin_path(void)
{
    try {
        return heap_copy(quarn::default_plugin_path());
    } catch (...) {
        return nullptr;
    }
}

int quarn_load_plugins(const char *directories, char **message)
{
    return c_call("quarn_load_plugins", message, [&] {
        std::string error;
        const std::string path =
            directories != nullptr ? std::string(directories) : quarn::default_plugin_path();
        if (quarn::load_plugins(path, error))
            return 0;
        give_message(message, error);
        return BAD_PARAMETER;
    });
}

size_t quarn_registration_count(void)
{
    return quarn::registrations().size();
}

const target_descriptor *quarn_registration(size_t index)
{
    std::span<const target_descriptor *const> all = quarn::registrations();
    return index < all.size() ? all[index] : nullptr;
}

const target_descriptor *quarn_find_target(const char *name, uint16_t family, int revision,
                                           char **message)
{
    const target_descriptor *found = nullptr;
    c_call("quarn_find_target", message, [&] {
        if (name == nullptr)
            return refuse_call(message, "quarn_find_target: no target name");
        std::string error;
        found = quarn::find_target(name, family, revision, error);
        if (found != nullptr)
            return 0;
        give_message(message, error);
        return BAD_PARAMETER;
    });
    return found;
}

int quarn_build_rule(const target_descriptor *target, uint16_t protocol, const char *const *words,
                     size_t word_count, unsigned char **data, char **message)
{
    if (data != nullptr)
        *data = nullptr;
    return c_call("quarn_build_rule", message, [&] {
        if (target == nullptr || data == nullptr || (words == nullptr && word_count != 0))
            return refuse_call(message, "quarn_build_rule: no target, data or words");
        std::vector<std::string_view> options;
        options.reserve(word_count);
        for (size_t i = 0; i < word_count; ++i) {
            if (words[i] == nullptr)
                return refuse_call(message, "quarn_build_rule: option word "
                                                + std::to_string(i) + " is NULL");
            options.emplace_back(words[i]);
        }
        std::vector<unsigned char> built;
        if (int status = report(quarn::build_rule(*target, protocol, options, built), message))
            return status;
        // One byte at least, so that a zero-size layout still gets a block.
        *data = static_cast<unsigned char *>(std::malloc(built.empty() ? 1 : built.size()));
        if (*data == nullptr)
            return refuse_call(message, "out of memory");
        if (!built.empty())
            std::memcpy(*data, built.data(), built.size());
        return 0;
    });
}

int quarn_list_rule(const target_descriptor *target, const void *data, size_t size, int numeric,
                    char **text, char **message)
{
    return render_words("quarn_list_rule", target, data, size, text, message,
                        [numeric](const target_descriptor &stored,
                                  std::span<const unsigned char> bytes, std::string &words) {
                            return quarn::list_rule(stored, bytes, words, numeric);
                        });
}

int quarn_save_rule(const target_descriptor *target, const void *data, size_t size, char **text,
                    char **message)
{
    return render_words("quarn_save_rule", target, data, size, text, message,
                        [](const target_descriptor &stored, std::span<const unsigned char> bytes,
                           std::string &words) { return quarn::save_rule(stored, bytes, words); });
}

int quarn_translate_rule(const target_descriptor *target, const void *data, size_t size,
                         int *translated, char **text, char **message)
{
    if (text != nullptr)
        *text = nullptr;
    if (translated != nullptr)
        *translated = 0;
    return c_call("quarn_translate_rule", message, [&] {
        if (target == nullptr || text == nullptr || (data == nullptr && size != 0))
            return refuse_call(message, "quarn_translate_rule: no target, data or text");
        quarn::translation result;
        const std::span bytes(static_cast<const unsigned char *>(data), size);
        if (int status = report(quarn::translate_rule(*target, bytes, result), message))
            return status;
        if (translated != nullptr)
            *translated = result.result;
        return give_text(text, result.text, message);
    });
}

int quarn_help_text(const target_descriptor *target, char **text, char **message)
{
    if (text != nullptr)
        *text = nullptr;
    return c_call("quarn_help_text", message, [&] {
        if (target == nullptr || text == nullptr)
            return refuse_call(message, "quarn_help_text: no target or text");
        std::string words;
        if (int status = report(quarn::help_text(*target, words), message))
            return status;
        return give_text(text, words, message);
    });
}

void quarn_free(void *block)
{
    std::free(block);
}

} // extern "C"
