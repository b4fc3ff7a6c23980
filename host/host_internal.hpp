// SPDX-License-Identifier: MIT
// What the host's files share: running a callback under the host's guard,
// the option call being driven, and the capture of standard output.
#pragma once

#include <cstddef>
#include <string>

#include "quarn_host.hpp"

namespace quarn::detail {

using thunk = void (*)(void *context);

// Runs fn(context). true when it returned; false when it ended in a caught
// fatal_error, whose status and message caught_outcome() then reports. The
// quarn_strdup copies made meanwhile are dropped from the records when it
// returns and freed when it fails.
bool call_guarded(thunk fn, void *context);
outcome caught_outcome();

// A refusal by the host itself (status 2).
outcome refuse(std::string message);

// The option_call that build_rule is handing to parse_fn, or nullptr.
void set_driven_call(const option_call *call);
const option_call *driven_call();

// Called by the default fatal_error before it ends the run: puts the
// program's own stdout back if a callback's output is being captured.
void abandon_capture();

} // namespace quarn::detail

// The host's translation buffer: text[0, length) is the translation, always
// NUL-terminated when text is not null.
struct qn_xlate_buffer {
    char *text;
    std::size_t length;
    std::size_t capacity;
};
