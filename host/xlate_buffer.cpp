// SPDX-License-Identifier: MIT
// The translation buffer: qn_xlate_add for the plug-ins, its C++ handling
// for host programs, and the one buffer the host hands to translate
// callbacks.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "host_internal.hpp"

using quarn::detail::HOST_FAULT;
using quarn::detail::host_fatal_error;

extern "C" {

QN_EXPORT void qn_xlate_add(qn_xlate_buffer *buffer, const char *format, ...)
{
    if (buffer == nullptr || format == nullptr)
        host_fatal_error(HOST_FAULT, "qn_xlate_add: no buffer or no format");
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
        std::size_t need = buffer->length + static_cast<std::size_t>(written) + 1;
        std::size_t grown = std::max({need, buffer->capacity * 2, std::size_t{64}});
        auto *text = static_cast<char *>(std::realloc(buffer->text, grown));
        if (text == nullptr)
            host_fatal_error(HOST_FAULT, "out of memory");
        buffer->text = text;
        buffer->capacity = grown;
    }
}

} // extern "C"

namespace quarn {

qn_xlate_buffer *xlate_buffer_new()
{
    auto *buffer = static_cast<qn_xlate_buffer *>(std::calloc(1, sizeof(qn_xlate_buffer)));
    if (buffer == nullptr)
        throw std::bad_alloc();
    return buffer;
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
    buffer->length = 0;
    if (buffer->text != nullptr)
        buffer->text[0] = '\0';
}

namespace detail {

qn_xlate_buffer *translation_buffer()
{
    static qn_xlate_buffer *buffer = quarn::xlate_buffer_new();
    return buffer;
}

} // namespace detail
} // namespace quarn
