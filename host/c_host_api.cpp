// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// <quarn/host.h>: the C interface for host programs, the library's one
// exported interface besides the operations of quarn.h. Each call is a thin
// layer over the host's own C++ code (quarn_host.hpp): it catches the
// plug-ins' fatal errors for its own duration, keeps C++ exceptions from
// reaching C frames, and hands text and data back as heap blocks of the
// caller's.
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host_internal.hpp"
#include "quarn/host.h"
#include "registration_handle.hpp"
#include "registry_store.hpp"

namespace {

using quarn::detail::as_descriptor;
using quarn::detail::as_registration;
using quarn::detail::HOST_FAULT;
namespace host = quarn::detail;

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

// Out of memory: a host fault, noted for quarn_failed_for_memory().
int no_memory(char **message)
{
    host::note_no_memory();
    give_message(message, "out of memory");
    return HOST_FAULT;
}

// Runs body() (which returns a status and gives its own message on failure)
// with every C++ exception turned into a host fault (std::bad_alloc and
// std::length_error into "out of memory"); a plug-in's fatal error inside
// it is caught by the guard of the callback. The call holds the host's lock
// from start to end (waiting its turn when another thread is inside); from
// inside a callback it is refused (status 1).
template <typename Body>
int c_call(const char *operation, char **message, Body &&body)
{
    if (message != nullptr)
        *message = nullptr;
    host::clear_no_memory();
    const quarn::detail::host_call entry(operation);
    if (!entry.admitted()) {
        give_message(message, entry.message());
        return HOST_FAULT;
    }
    int status;
    try {
        status = body();
    } catch (const std::bad_alloc &) {
        status = no_memory(message);
    } catch (const std::length_error &) {
        status = no_memory(message);
    } catch (...) {
        status = HOST_FAULT;
        give_message(message, "unexpected failure in the host library");
    }
    return status;
}

// 0, or the outcome's status with its message.
int report(const host::outcome &result, char **message)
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
    return *text != nullptr ? 0 : no_memory(message);
}

// The listing or save words of stored data, through render (list_rule or
// save_rule of the C++ API); call names the C call in a refusal.
template <typename Render>
int render_words(const char *call, const quarn_registration *target, const void *data,
                 size_t size, char **text, char **message, Render &&render)
{
    if (text != nullptr)
        *text = nullptr;
    return c_call(call, message, [&] {
        if (target == nullptr || text == nullptr || (data == nullptr && size != 0))
            return refuse_call(message, std::string(call) + ": no target, data or text");
        std::string words;
        const std::span bytes(static_cast<const unsigned char *>(data), size);
        if (int status = report(render(*as_descriptor(target), bytes, words), message))
            return status;
        return give_text(text, words, message);
    });
}

// Builds into data (size bytes, the target's data size) from words.
int build_into(const quarn_registration *target, uint16_t protocol,
               std::span<const std::string_view> words, void *data, size_t size, char **message)
{
    const target_descriptor &descriptor = *as_descriptor(target);
    // Kept from call to call: the calls hold the host's lock.
    static std::vector<unsigned char> built;
    // The host's own refusals of the target come first, the room after.
    if (int status = report(host::build_rule(descriptor, protocol, words, built), message))
        return status;
    if (size != descriptor.data_size)
        return refuse_call(message, "quarn_build_rule: room for " + std::to_string(size)
                                        + " bytes, not the target's " + std::to_string(descriptor.data_size));
    if (!built.empty())
        std::memcpy(data, built.data(), built.size());
    return 0;
}

// For the calls that cannot report: holds the host's lock for the call,
// and from inside a callback raises the refusal as the host's fatal error.
class host_entry {
public:
    explicit host_entry(const char *operation) : call_(operation)
    {
        if (!call_.admitted())
            call_.fault();
    }

private:
    quarn::detail::host_call call_;
};

// The names as views, or false when one is missing.
bool name_views(const quarn_word *names, size_t count, std::vector<std::string_view> &views)
{
    if (names == nullptr && count != 0)
        return false;
    views.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (names[i].text == nullptr && names[i].length != 0)
            return false;
        views.emplace_back(names[i].length != 0 ? names[i].text : "", names[i].length);
    }
    return true;
}

// Hands a match back through the C call's pointers.
void give_match(const host::name_match &match, size_t *index, size_t *ambiguous, size_t room,
                size_t *ambiguous_count)
{
    *index = match.index;
    if (ambiguous_count != nullptr)
        *ambiguous_count = match.ambiguous.size();
    for (size_t i = 0; i < room && i < match.ambiguous.size(); ++i)
        ambiguous[i] = match.ambiguous[i];
}

// Runs body() for the matching calls, which keep no state of the host:
// not held by the thread rule; out of memory is a host fault.
template <typename Body>
int pure_call(Body &&body) noexcept
{
    host::clear_no_memory();
    try {
        return body();
    } catch (const std::bad_alloc &) {
        host::note_no_memory();
    } catch (const std::length_error &) {
        host::note_no_memory();
    } catch (...) {
    }
    return HOST_FAULT;
}

} // namespace

extern "C" {

const char *quarn_status_text(int status)
{
    switch (status) {
    case QUARN_OK:
        return "ok";
    case QUARN_HOST_FAULT:
        return "host fault";
    case QUARN_BAD_INPUT:
        return "bad input";
    case QUARN_NO_MEMORY:
        return "out of memory";
    default:
        return "unknown status";
    }
}

const char *quarn_family_name(uint16_t family)
{
    switch (family) {
    case QUARN_FAMILY_IPV4:
        return "IPv4";
    case QUARN_FAMILY_IPV6:
        return "IPv6";
    default:
        return nullptr;
    }
}

const char *quarn_version(void)
{
    // The host's text is a string literal, so it ends in a NUL.
    return host::library_version().data();
}

int quarn_version_number(void)
{
    return QUARN_VERSION_NUMBER;
}

void quarn_free(void *block)
{
    std::free(block);
}

char *quarn_default_plugin_path(void)
{
    host::clear_no_memory();
    try {
        if (char *path = heap_copy(host::default_plugin_path()))
            return path;
    } catch (...) {
    }
    host::note_no_memory();
    return nullptr;
}

int quarn_failed_for_memory(void)
{
    return host::failed_for_memory() ? 1 : 0;
}

int quarn_load_plugins(const char *directories, char **message)
{
    return c_call("quarn_load_plugins", message, [&] {
        std::string error;
        const std::string path =
            directories != nullptr ? std::string(directories) : host::default_plugin_path();
        if (host::load_plugins(path, error))
            return 0;
        give_message(message, error);
        return int(QUARN_BAD_INPUT);
    });
}

int quarn_load_plugin_file(const char *path, char **message)
{
    return c_call("quarn_load_plugin_file", message, [&] {
        if (path == nullptr)
            return refuse_call(message, "quarn_load_plugin_file: no path");
        std::string error;
        if (host::load_plugin_file(path, error))
            return 0;
        give_message(message, error);
        return int(QUARN_BAD_INPUT);
    });
}

size_t quarn_load_problem_count(void)
{
    const host_entry entry("quarn_load_problem_count");
    return host::load_problems().size();
}

const char *quarn_load_problem_at(size_t index, int *refused)
{
    const host_entry entry("quarn_load_problem_at");
    const auto &all = host::load_problems();
    if (refused != nullptr)
        *refused = index < all.size() && all[index].refused ? 1 : 0;
    return index < all.size() ? all[index].text.c_str() : nullptr;
}

const char *quarn_registration_plugin(const quarn_registration *target)
{
    if (target == nullptr)
        return nullptr;
    const host_entry entry("quarn_registration_plugin");
    return host::registration_plugin(as_descriptor(target));
}

// The registration accessors read the store without the lock: entries are
// only ever appended, and never move once published.
size_t quarn_registration_count(void)
{
    return host::registry().size();
}

const quarn_registration *quarn_registration_at(size_t index)
{
    const host::registry_store &store = host::registry();
    return index < store.size() ? as_registration(store.at(index)) : nullptr;
}

size_t quarn_registrations(const quarn_registration **out, size_t room)
{
    const host::registry_store &store = host::registry();
    const size_t count = store.size();
    for (size_t i = 0; i < room && i < count; ++i)
        out[i] = as_registration(store.at(i));
    return count;
}

const char *quarn_registration_name(const quarn_registration *target)
{
    return target != nullptr ? as_descriptor(target)->target_name : nullptr;
}

uint16_t quarn_registration_family(const quarn_registration *target)
{
    return target != nullptr ? as_descriptor(target)->family : 0;
}

unsigned int quarn_registration_revision(const quarn_registration *target)
{
    return target != nullptr ? as_descriptor(target)->revision : 0;
}

size_t quarn_registration_data_size(const quarn_registration *target)
{
    return target != nullptr ? as_descriptor(target)->data_size : 0;
}

const char *quarn_registration_option(const quarn_registration *target, size_t index,
                                      unsigned int *flags)
{
    if (flags != nullptr)
        *flags = 0;
    if (target == nullptr)
        return nullptr;
    const option_entry *row = as_descriptor(target)->option_table;
    for (size_t i = 0; row != nullptr && row->name != nullptr; ++i, ++row)
        if (i == index) {
            if (flags != nullptr)
                *flags = (row->kind == KIND_TEXT ? QUARN_OPTION_ARGUMENT : 0u)
                         | ((row->flags & OPTION_MANDATORY) != 0 ? QUARN_OPTION_REQUIRED : 0u);
            return row->name;
        }
    return nullptr;
}

const quarn_registration *quarn_find_target(const char *name, uint16_t family, int revision,
                                            char **message)
{
    const target_descriptor *found = nullptr;
    c_call("quarn_find_target", message, [&] {
        if (name == nullptr)
            return refuse_call(message, "quarn_find_target: no target name");
        std::string error;
        found = host::find_target(name, family, revision, error);
        if (found != nullptr)
            return 0;
        give_message(message, error);
        return int(QUARN_BAD_INPUT);
    });
    return as_registration(found);
}

int quarn_match_name(const quarn_word *names, size_t count, const char *word, size_t length,
                     size_t *index, size_t *ambiguous, size_t room, size_t *ambiguous_count)
{
    if (ambiguous_count != nullptr)
        *ambiguous_count = 0;
    return pure_call([&] {
        std::vector<std::string_view> views;
        if (index == nullptr || (word == nullptr && length != 0)
            || (ambiguous == nullptr && room != 0) || !name_views(names, count, views))
            return HOST_FAULT;
        give_match(host::match_name(views, std::string_view(length != 0 ? word : "", length)),
                   index, ambiguous, room, ambiguous_count);
        return 0;
    });
}

int quarn_match_option(const quarn_registration *target, const char *word, size_t length,
                       size_t *index, size_t *ambiguous, size_t room, size_t *ambiguous_count)
{
    if (ambiguous_count != nullptr)
        *ambiguous_count = 0;
    return pure_call([&] {
        if (target == nullptr || index == nullptr || (word == nullptr && length != 0)
            || (ambiguous == nullptr && room != 0))
            return HOST_FAULT;
        give_match(host::match_option(*as_descriptor(target),
                                      std::string_view(length != 0 ? word : "", length)),
                   index, ambiguous, room, ambiguous_count);
        return 0;
    });
}

int quarn_closest_name(const quarn_word *names, size_t count, const char *word, size_t length,
                       size_t *index)
{
    return pure_call([&] {
        std::vector<std::string_view> views;
        if (index == nullptr || (word == nullptr && length != 0) || !name_views(names, count, views))
            return HOST_FAULT;
        *index = host::closest_name(views, std::string_view(length != 0 ? word : "", length));
        return 0;
    });
}

int quarn_build_rule(const quarn_registration *target, uint16_t protocol, const char *const *words,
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
        const size_t size = as_descriptor(target)->data_size;
        // One byte at least, so that a zero-size layout still gets a block.
        auto *block = static_cast<unsigned char *>(std::malloc(size == 0 ? 1 : size));
        if (block == nullptr)
            return no_memory(message);
        if (int status = build_into(target, protocol, options, block, size, message)) {
            std::free(block);
            return status;
        }
        *data = block;
        return 0;
    });
}

int quarn_build_rule_into(const quarn_registration *target, uint16_t protocol,
                          const quarn_word *words, size_t word_count, void *data, size_t size,
                          char **message)
{
    return c_call("quarn_build_rule_into", message, [&] {
        if (target == nullptr || (data == nullptr && size != 0)
            || (words == nullptr && word_count != 0))
            return refuse_call(message, "quarn_build_rule_into: no target, data or words");
        // Kept from call to call, like the data: under the host's lock.
        static std::vector<std::string_view> options;
        options.clear();
        options.reserve(word_count);
        for (size_t i = 0; i < word_count; ++i) {
            if (words[i].text == nullptr && words[i].length != 0)
                return refuse_call(message, "quarn_build_rule_into: option word "
                                                + std::to_string(i) + " is NULL");
            options.emplace_back(words[i].length != 0 ? words[i].text : "", words[i].length);
        }
        return build_into(target, protocol, options, data, size, message);
    });
}

int quarn_list_rule(const quarn_registration *target, const void *data, size_t size, int numeric,
                    char **text, char **message)
{
    return render_words("quarn_list_rule", target, data, size, text, message,
                        [numeric](const target_descriptor &stored,
                                  std::span<const unsigned char> bytes, std::string &words) {
                            return host::list_rule(stored, bytes, words, numeric);
                        });
}

int quarn_save_rule(const quarn_registration *target, const void *data, size_t size, char **text,
                    char **message)
{
    return render_words("quarn_save_rule", target, data, size, text, message,
                        [](const target_descriptor &stored, std::span<const unsigned char> bytes,
                           std::string &words) { return host::save_rule(stored, bytes, words); });
}

int quarn_translate_rule(const quarn_registration *target, const void *data, size_t size,
                         int *translated, char **text, char **message)
{
    if (text != nullptr)
        *text = nullptr;
    if (translated != nullptr)
        *translated = 0;
    return c_call("quarn_translate_rule", message, [&] {
        if (target == nullptr || text == nullptr || (data == nullptr && size != 0))
            return refuse_call(message, "quarn_translate_rule: no target, data or text");
        host::translation result;
        const std::span bytes(static_cast<const unsigned char *>(data), size);
        if (int status = report(host::translate_rule(*as_descriptor(target), bytes, result), message))
            return status;
        if (int status = give_text(text, result.text, message))
            return status;
        if (translated != nullptr)
            *translated = result.result;
        return 0;
    });
}

int quarn_help_text(const quarn_registration *target, char **text, char **message)
{
    if (text != nullptr)
        *text = nullptr;
    return c_call("quarn_help_text", message, [&] {
        if (target == nullptr || text == nullptr)
            return refuse_call(message, "quarn_help_text: no target or text");
        std::string words;
        if (int status = report(host::help_text(*as_descriptor(target), words), message))
            return status;
        return give_text(text, words, message);
    });
}

int quarn_run_guarded(void (*fn)(void *context), void *context, char **message)
{
    return c_call("quarn_run_guarded", message, [&] {
        if (fn == nullptr)
            return refuse_call(message, "quarn_run_guarded: no function");
        return report(host::run_guarded(fn, context), message);
    });
}

int quarn_set_service_table(const quarn_service *services, size_t count, char **message)
{
    return c_call("quarn_set_service_table", message, [&] {
        if (services == nullptr && count != 0)
            return refuse_call(message, "quarn_set_service_table: no services");
        std::vector<std::pair<std::string, int>> table;
        table.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            if (services[i].name == nullptr)
                return refuse_call(message, "quarn_set_service_table: service "
                                                + std::to_string(i) + " has no name");
            table.emplace_back(services[i].name, services[i].port);
        }
        return report(host::set_service_table(std::move(table)), message);
    });
}

int quarn_load_service_file(const char *path, char **message)
{
    return c_call("quarn_load_service_file", message, [&] {
        if (path == nullptr)
            return refuse_call(message, "quarn_load_service_file: no path");
        std::string error;
        if (host::load_service_file(path, error))
            return 0;
        give_message(message, error);
        return int(QUARN_BAD_INPUT);
    });
}

int quarn_use_system_services(char **message)
{
    return c_call("quarn_use_system_services", message, [] {
        host::use_system_services();
        return 0;
    });
}

int quarn_service_port(const char *name, const char *protocol, int *port, char **message)
{
    if (port != nullptr)
        *port = -1;
    return c_call("quarn_service_port", message, [&] {
        if (name == nullptr || port == nullptr)
            return refuse_call(message, "quarn_service_port: no name or port");
        *port = host::service_port(name, protocol);
        return 0;
    });
}

qn_xlate_buffer *quarn_xlate_buffer_new(void)
{
    host::clear_no_memory();
    qn_xlate_buffer *buffer = host::xlate_buffer_new();
    if (buffer == nullptr)
        host::note_no_memory();
    return buffer;
}

void quarn_xlate_buffer_free(qn_xlate_buffer *buffer)
{
    host::xlate_buffer_free(buffer);
}

const char *quarn_xlate_buffer_text(const qn_xlate_buffer *buffer, size_t *length)
{
    const std::string_view text =
        buffer != nullptr ? host::xlate_buffer_text(buffer) : std::string_view();
    if (length != nullptr)
        *length = text.size();
    return text.empty() ? "" : text.data();
}

void quarn_xlate_buffer_clear(qn_xlate_buffer *buffer)
{
    if (buffer != nullptr)
        host::xlate_buffer_clear(buffer);
}

} // extern "C"
