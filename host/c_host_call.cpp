// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The shared frame of the C calls (c_host_call.hpp).
#include "c_host_call.hpp"

#include <cstdlib>
#include <cstring>

namespace quarn::detail::c_boundary {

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
    give_message(message, out_of_memory_message);
    return HOST_FAULT;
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

} // namespace quarn::detail::c_boundary
