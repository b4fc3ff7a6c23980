// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The translation buffer: qn_xlate_add for the plug-ins, its C++ handling
// for host programs, and the one buffer the host hands to translate
// callbacks.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_internal.hpp"

using quarn::detail::HOST_FAULT;
using quarn::detail::host_fatal_error;
using quarn::detail::out_of_memory_message;

namespace {

// Makes room for need bytes in all (text, terminator included).
void reserve_xlate_room(qn_xlate_buffer *buffer, std::size_t need)
{
    if (need <= buffer->capacity)
        return;
    std::size_t grown = std::max({need, buffer->capacity * 2, std::size_t{64}});
    auto *text = static_cast<char *>(std::realloc(buffer->text, grown));
    if (text == nullptr) {
        quarn::detail::note_no_memory();
        host_fatal_error(HOST_FAULT, out_of_memory_message);
    }
    buffer->text = text;
    buffer->capacity = grown;
}

// Appends length bytes of text and a terminator.
void append_xlate_text(qn_xlate_buffer *buffer, const char *text, std::size_t length)
{
    reserve_xlate_room(buffer, buffer->length + length + 1);
    std::memcpy(buffer->text + buffer->length, text, length);
    buffer->length += length;
    buffer->text[buffer->length] = '\0';
}

} // namespace

extern "C" {

QN_EXPORT void qn_xlate_add(qn_xlate_buffer *buffer, const char *format, ...)
{
    const quarn::detail::thread_entry entry;
    if (buffer == nullptr || format == nullptr)
        host_fatal_error(HOST_FAULT, "qn_xlate_add: no buffer or no format");
    // The two common shapes need no formatting: a format with no conversion
    // is its own text, and "%s" is its argument's text.
    if (std::strchr(format, '%') == nullptr) {
        append_xlate_text(buffer, format, std::strlen(format));
        return;
    }
    if (format[0] == '%' && format[1] == 's' && format[2] == '\0') {
        va_list args;
        va_start(args, format);
        const char *text = va_arg(args, const char *);
        va_end(args);
        if (text != nullptr) {
            append_xlate_text(buffer, text, std::strlen(text));
            return;
        }
    }
    for (;;) {
        std::size_t room = buffer->capacity - buffer->length;
        va_list args;
        va_start(args, format);
        int written = std::vsnprintf(room != 0 ? buffer->text + buffer->length : nullptr, room,
                                     format, args);
        va_end(args);
        if (written < 0)
            host_fatal_error(HOST_FAULT, "qn_xlate_add: the text cannot be formatted");
        if (static_cast<std::size_t>(written) < room) {
            buffer->length += static_cast<std::size_t>(written);
            return;
        }
        // Too little room: the partial text past length is dropped and the
        // whole piece formatted again into a larger buffer.
        reserve_xlate_room(buffer, buffer->length + static_cast<std::size_t>(written) + 1);
    }
}

} // extern "C"

namespace quarn::detail {

qn_xlate_buffer *xlate_buffer_new()
{
    return static_cast<qn_xlate_buffer *>(std::calloc(1, sizeof(qn_xlate_buffer)));
}

void xlate_buffer_free(qn_xlate_buffer *buffer)
{
    if (buffer == nullptr)
        return;
    std::free(buffer->text);
    std::free(buffer);
}

std::string_view xlate_buffer_text(const qn_xlate_buffer *buffer)
{
    if (buffer == nullptr || buffer->text == nullptr)
        return {};
    return {buffer->text, buffer->length};
}

void xlate_buffer_clear(qn_xlate_buffer *buffer)
{
    if (buffer == nullptr)
        return;
    buffer->length = 0;
    if (buffer->text != nullptr)
        buffer->text[0] = '\0';
}

qn_xlate_buffer *translation_buffer()
{
    // Made on first use, and again by a later call when memory was short.
    static qn_xlate_buffer *buffer = nullptr;
    if (buffer == nullptr)
        buffer = xlate_buffer_new();
    return buffer;
}

} // namespace quarn::detail
