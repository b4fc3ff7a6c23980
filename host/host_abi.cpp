// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The C operations of the host interface and qn_params, whose fatal_error
// is the guard's (call_guard.cpp).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host_internal.hpp"

namespace {

const option_call *current_call = nullptr;

// The parameter record: slot 5 is all a plug-in may use.
qn_param_record host_params = {{nullptr, nullptr, nullptr, nullptr, nullptr},
                               quarn::detail::host_fatal_error};

using quarn::detail::HOST_FAULT;
using quarn::detail::host_fatal_error;

} // namespace

extern "C" {

QN_EXPORT qn_param_record *qn_params = &host_params;

QN_EXPORT bool quarn_strtoui(const char *text, char **stop, unsigned int *value, unsigned int min,
                             unsigned int max)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    // Every digit is read; more than 32 bits of them is out of range.
    std::uint64_t number = 0;
    const char *end = text;
    for (; *end >= '0' && *end <= '9'; ++end) {
        number = number * 10 + static_cast<std::uint64_t>(*end - '0');
        if (number > UINT32_MAX)
            return false;
    }
    if (number < min || number > max)
        return false;
    if (value != nullptr)
        *value = static_cast<unsigned int>(number);
    if (stop != nullptr)
        *stop = const_cast<char *>(end);
    return true;
}

QN_EXPORT char *quarn_strdup(const char *text)
{
    const quarn::detail::thread_entry entry;
    if (text == nullptr)
        host_fatal_error(HOST_FAULT, "quarn_strdup: no text to copy");
    std::size_t size = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(std::malloc(size));
    if (copy == nullptr) {
        quarn::detail::note_no_memory();
        host_fatal_error(HOST_FAULT, quarn::detail::out_of_memory_message);
    }
    std::memcpy(copy, text, size);
    quarn::detail::record_copy(copy);
    return copy;
}

QN_EXPORT void quarn_option_parse(option_call *call)
{
    const quarn::detail::thread_entry entry;
    // The host has filled arg_text and matched_entry before parse_fn; what
    // is left is to make sure the plug-in hands back the record it got.
    // Outside build_rule (a test driving a parse routine by hand) there is
    // nothing to check against.
    if (call == nullptr || (current_call != nullptr && call != current_call))
        host_fatal_error(HOST_FAULT, "quarn_option_parse: not the option being parsed");
}

} // extern "C"

namespace quarn::detail {

void set_driven_call(const option_call *call)
{
    current_call = call;
}

} // namespace quarn::detail
