// SPDX-License-Identifier: MIT
// The C operations of the host interface, qn_params and fatal_error, and the
// guard under which every plug-in callback runs.
#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host_internal.hpp"

namespace {

// Status of the host's own faults (out of memory, a plug-in that misuses
// the interface); user errors are BAD_PARAMETER.
constexpr int HOST_FAULT = 1;

// One callback run under the host: where a caught fatal_error jumps back
// to, and how many quarn_strdup copies were recorded before it started.
struct guard_frame {
    sigjmp_buf jump;
    std::size_t copies_before;
    guard_frame *outer;
};

bool catching = false;
guard_frame *current_guard = nullptr;
const option_call *current_call = nullptr;

// The copies quarn_strdup made while a guarded callback runs; a caught
// fatal_error frees those of its callback. Used only once a plug-in runs,
// long after this library's own initialisation.
std::vector<char *> copy_records;

// The last caught error.
int caught_status = 0;
std::string &caught_message()
{
    static std::string text;
    return text;
}

// Formats the message of a caught error into the host's storage.
QN_PRINTF(1, 0) void record_message(const char *format, va_list args)
{
    std::string &text = caught_message();
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    try {
        if (length < 0) {
            text = "(unprintable message)";
        } else {
            text.resize(static_cast<std::size_t>(length));
            std::vsnprintf(text.data(), text.size() + 1, format, args);
        }
    } catch (...) {
        text.clear();
    }
}

// Under catch_fatal_errors(true) and inside a guarded callback: back to
// the guard's sigsetjmp, past the plug-in's frames. Otherwise the message
// goes to stderr and the run ends.
QN_NORETURN QN_PRINTF(2, 3) void host_fatal_error(int status, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    if (catching && current_guard != nullptr) {
        record_message(format, args);
        va_end(args);
        caught_status = status;
        siglongjmp(current_guard->jump, 1);
    }
    quarn::detail::abandon_capture();
    std::fputs("quarn: ", stderr);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(status);
}

// Frees the copies recorded since index from. A copy released by the
// plug-in and then handed out again by malloc appears twice: freed once.
void release_copies(std::size_t from)
{
    std::vector<char *> &records = copy_records;
    auto first = records.begin() + static_cast<std::ptrdiff_t>(from);
    std::sort(first, records.end());
    records.erase(std::unique(first, records.end()), records.end());
    for (auto it = first; it != records.end(); ++it)
        std::free(*it);
    records.resize(from);
}

// The parameter record: slot 5 is all a plug-in may use.
qn_param_record host_params = {{nullptr, nullptr, nullptr, nullptr, nullptr}, host_fatal_error};

} // namespace

extern "C" {

QN_EXPORT qn_param_record *qn_params = &host_params;

QN_EXPORT bool quarn_strtoui(const char *text, char **stop, unsigned int *value, unsigned int min,
                             unsigned int max)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    std::uint64_t number = 0;
    const char *end = text;
    for (; *end >= '0' && *end <= '9'; ++end) {
        number = number * 10 + static_cast<unsigned>(*end - '0');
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
    if (text == nullptr)
        host_fatal_error(HOST_FAULT, "quarn_strdup: no text to copy");
    std::size_t size = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(std::malloc(size));
    if (copy == nullptr)
        host_fatal_error(HOST_FAULT, "out of memory");
    std::memcpy(copy, text, size);
    if (current_guard != nullptr) {
        std::vector<char *> &records = copy_records;
        try {
            records.push_back(copy);
        } catch (...) {
            std::free(copy);
            host_fatal_error(HOST_FAULT, "out of memory");
        }
    }
    return copy;
}

QN_EXPORT void quarn_option_parse(option_call *call)
{
    // The host has filled arg_text and matched_entry before parse_fn; what
    // is left is to make sure the plug-in hands back the record it got.
    // Outside build_rule (a test driving a parse routine by hand) there is
    // nothing to check against.
    if (call == nullptr || (current_call != nullptr && call != current_call))
        host_fatal_error(HOST_FAULT, "quarn_option_parse: not the option being parsed");
}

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

void catch_fatal_errors(bool on)
{
    catching = on;
}

outcome run_guarded(void (*fn)(void *context), void *context)
{
    if (detail::call_guarded(fn, context))
        return {};
    return detail::caught_outcome();
}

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

// Nothing with a destructor lives in this frame between sigsetjmp and the
// callback; frame is written only before sigsetjmp, so it holds its values
// after the jump back.
bool call_guarded(thunk fn, void *context)
{
    guard_frame frame;
    frame.copies_before = copy_records.size();
    frame.outer = current_guard;
    if (sigsetjmp(frame.jump, 0) != 0) {
        current_guard = frame.outer;
        release_copies(frame.copies_before);
        return false;
    }
    current_guard = &frame;
    fn(context);
    current_guard = frame.outer;
    // The callback returned: its copies are the plug-in's, released by it.
    copy_records.resize(frame.copies_before);
    return true;
}

outcome caught_outcome()
{
    return {false, caught_status, caught_message()};
}

outcome refuse(std::string message)
{
    return {false, BAD_PARAMETER, std::move(message)};
}

void set_driven_call(const option_call *call)
{
    current_call = call;
}

const option_call *driven_call()
{
    return current_call;
}

} // namespace detail
} // namespace quarn
