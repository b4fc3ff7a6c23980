// SPDX-License-Identifier: MIT
// Building rules through a descriptor, and listing, saving, translating and
// help through its callbacks. Every buffer here is kept and reused between
// calls, so that a long batch of rules does not allocate per rule.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_internal.hpp"

namespace {

// The host's option record: the plug-in's part first, the host's after it.
struct host_option_call {
    option_call call;
    const target_descriptor *target;  // the descriptor whose parse_fn gets call
};
// build_rule hands out the address of call; at offset 0 that is also the address of the whole
// record, so the host's target field can be reached from it.
static_assert(offsetof(host_option_call, call) == 0, "the plug-in's record comes first");

// Room for an IPv6 rule entry up to and past its protocol field.
constexpr std::size_t RULE_ENTRY_SIZE = 256;
static_assert(RULE_ENTRY_SIZE >= RULE_PROTOCOL_OFFSET_IPV6 + 8, "rule entry too small");
alignas(16) unsigned char rule_entry[RULE_ENTRY_SIZE];

// The parse callbacks write here and not into the caller's vector, which is how build_rule can
// fail halfway and leave the caller's data alone.
std::vector<unsigned char> &scratch_data()
{
    static std::vector<unsigned char> bytes;
    return bytes;
}

// The NUL-terminated copies of the option arguments of one rule.
std::vector<char> &argument_store()
{
    // Pointers into this store go to parse_fn as arg_text. They hold until the next build_rule,
    // which writes from the start again and may move the storage.
    static std::vector<char> text;
    return text;
}

// A target_entry (32-byte header, data at 32) in 8-byte words.
std::vector<std::uint64_t> &entry_store()
{
    // Words and not bytes, so that the storage has the alignment of a 64-bit integer when it is
    // read as a target_entry.
    static std::vector<std::uint64_t> words;
    return words;
}

// For messages: a target "X" of family 2 and revision 1 becomes "X (IPv4, revision 1)"; a null
// name shows as "?".
std::string describe(const target_descriptor &target)
{
    return std::string(target.target_name != nullptr ? target.target_name : "?") + " ("
           + quarn::family_name(target.family) + ", revision " + std::to_string(target.revision)
           + ")";
}

std::string name_of(const target_descriptor &target)
{
    return target.target_name != nullptr ? target.target_name : "?";
}

quarn::outcome missing_callback(const target_descriptor &target, const char *which)
{
    return quarn::detail::refuse("target " + describe(target) + " has no " + which + " callback");
}

// The name must be equal in full, letter case included. A row with a null name ends the table, the
// first equal row wins, and a null table matches nothing.
const option_entry *match_option(const option_entry *table, std::string_view name)
{
    for (const option_entry *entry = table; entry != nullptr && entry->name != nullptr; ++entry) {
        if (name == entry->name)
            return entry;
    }
    return nullptr;
}

// The option's place in the seen mask: id 3 gives 8. Shifting a 32-bit value by 32 or more is
// undefined, so larger ids get no bit.
std::uint32_t option_bit(const option_entry &entry)
{
    return entry.id < 32 ? std::uint32_t{1} << entry.id : 0;
}

// ---- capturing what a callback writes to stdout ----

struct capture_state {
    std::FILE *stream = nullptr;   // made once, reused
    std::string *sink = nullptr;   // where the stream's text goes now
    // Non-null only while stdout is switched; abandon_capture goes by this to tell whether there
    // is anything to put back.
    std::FILE *program_stdout = nullptr;
};
capture_state capture;

ssize_t capture_write(void *, const char *bytes, size_t size)
{
    // Outside a capture the bytes are dropped but reported as written, so that stdio does not mark
    // the stream as failed.
    if (capture.sink == nullptr)
        return static_cast<ssize_t>(size);
    // The caller is the C library's stdio, which an exception must not pass through. Running out
    // of memory therefore becomes a return of 0, which fopencookie takes as a write error.
    try {
        capture.sink->append(bytes, size);
    } catch (...) {
        return 0;
    }
    return static_cast<ssize_t>(size);
}

// Gives nullptr when the stream cannot be made. The field then stays null, so the next capture
// tries again.
std::FILE *capture_stream()
{
    if (capture.stream == nullptr) {
        cookie_io_functions_t io{};
        io.write = capture_write;
        capture.stream = fopencookie(nullptr, "w", io);
        // The buffer has to be set before anything else is done with the stream. Up to 4096 bytes
        // may then wait in it, which is why call_capturing flushes.
        if (capture.stream != nullptr)
            std::setvbuf(capture.stream, nullptr, _IOFBF, 4096);
    }
    return capture.stream;
}

// Runs fn(context) under the guard with stdout pointed at the host's
// stream: text receives what it wrote (nothing when it failed).
quarn::outcome call_capturing(quarn::detail::thunk fn, void *context, std::string &text)
{
    text.clear();
    std::FILE *stream = capture_stream();
    if (stream == nullptr)
        return {false, 1, "cannot capture the output of a callback"};
    // The program's own stream is not touched (its buffer stays as it is),
    // so nothing needs flushing: only the pointer is switched for the call.
    capture.program_stdout = stdout;
    // Set before stdout is switched, so that the callback's first flush already finds its
    // destination.
    capture.sink = &text;
    stdout = stream;
    bool returned = quarn::detail::call_guarded(fn, context);
    // Must come before sink is cleared: a short text, say 100 bytes, is still in the stream's
    // buffer and would otherwise be dropped. It also runs after a caught error, so that leftovers
    // do not turn up in the next capture.
    std::fflush(stream);
    stdout = capture.program_stdout;
    capture.sink = nullptr;
    capture.program_stdout = nullptr;
    if (!returned) {
        text.clear();
        return quarn::detail::caught_outcome();
    }
    return {};
}

// The stored target for print, save and translate; nullptr-free checks of
// the data size are done by the caller.
const target_entry *make_entry(std::span<const unsigned char> data)
{
    std::vector<std::uint64_t> &words = entry_store();
    // The size is rounded up to whole words: 5 data bytes after the 32-byte header make (32 + 5 +
    // 7) / 8 = 5 words. assign zeroes them all, so neither the header nor the padding keeps bytes
    // of an earlier rule.
    words.assign((sizeof(target_entry) + data.size() + 7) / 8, 0);
    auto *bytes = reinterpret_cast<unsigned char *>(words.data());
    if (!data.empty())
        std::memcpy(bytes + sizeof(target_entry), data.data(), data.size());
    // The entry lies in the shared store and is good until the next make_entry.
    return reinterpret_cast<const target_entry *>(bytes);
}

quarn::outcome check_stored(const target_descriptor &target, std::span<const unsigned char> data)
{
    if (data.size() != target.data_size)
        return quarn::detail::refuse("stored data of target " + describe(target) + " has "
                                     + std::to_string(data.size()) + " bytes, not "
                                     + std::to_string(target.data_size));
    return {};
}

// One record for print, save and translate. Each runner reads just the fields it needs; the
// callers zero the record first, so the rest are null or 0.
struct render_call {
    const target_descriptor *target;
    const target_entry *entry;
    int numeric;
    qn_xlate_buffer *buffer;
    xlate_params params;
    int result;
};

// call_guarded takes a plain function and a void pointer, so each descriptor callback has a runner
// like this one. The context must point to exactly the type the runner casts it to.
void run_parse(void *context)
{
    auto *call = static_cast<host_option_call *>(context);
    call->target->parse_fn(&call->call);
}

struct final_call {
    const target_descriptor *target;
    final_check_call call;
};

void run_final_check(void *context)
{
    auto *call = static_cast<final_call *>(context);
    call->target->final_check_fn(&call->call);
}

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

// The guard only tells whether the callback returned, so the callback's own result travels back in
// the record.
void run_translate(void *context)
{
    auto *call = static_cast<render_call *>(context);
    call->result = call->target->translate_fn(call->buffer, &call->params);
}

void run_help(void *context)
{
    static_cast<const target_descriptor *>(context)->help_fn();
}

// print_fn or save_fn (which) through fn, on a fresh entry of data.
quarn::outcome render_text(const target_descriptor &target, bool present, const char *which,
                           std::span<const unsigned char> data, quarn::detail::thunk fn,
                           int numeric, std::string &text)
{
    text.clear();
    // The caller tests the pointer, since print_fn and save_fn differ in type; the runner then
    // calls it without a test.
    if (!present)
        return missing_callback(target, which);
    if (quarn::outcome size = check_stored(target, data); !size.ok)
        return size;
    render_call call{};
    call.target = &target;
    call.entry = make_entry(data);
    call.numeric = numeric;
    return call_capturing(fn, &call, text);
}

qn_xlate_buffer *translation_buffer()
{
    static qn_xlate_buffer *buffer = quarn::xlate_buffer_new();
    return buffer;
}

} // namespace

namespace quarn {

namespace detail {

void abandon_capture()
{
    // Without an open capture this does nothing, so it may be called at any time, also twice.
    if (capture.program_stdout == nullptr)
        return;
    capture.sink = nullptr;
    stdout = capture.program_stdout;
    capture.program_stdout = nullptr;
}

} // namespace detail

// Works in three steps: each option goes to parse_fn in the order given, then the mandatory
// options are checked, then final_check_fn judges the whole. The first error ends the build.
outcome build_rule(const target_descriptor &target, uint16_t protocol,
                   std::span<const std::string_view> options, std::vector<unsigned char> &data)
{
    if (target.parse_fn == nullptr)
        return missing_callback(target, "parse");
    if (target.final_check_fn == nullptr)
        return missing_callback(target, "final check");

    // Arguments are handed over as C strings: all of them fit in the store
    // before the first pointer into it is taken.
    std::size_t text_size = 0;
    // Counts every word, option names too, so it is an upper bound: "--to" and "a" reserve 5 + 2 =
    // 7 bytes, of which the argument uses 2.
    for (std::string_view word : options)
        text_size += word.size() + 1;
    std::vector<char> &arguments = argument_store();
    if (arguments.size() < text_size)
        arguments.resize(text_size);
    std::size_t arguments_used = 0;

    std::vector<unsigned char> &scratch = scratch_data();
    scratch.assign(target.data_size, 0);
    // Clears what the last rule left, including a protocol stored at the other family's offset.
    std::memset(rule_entry, 0, sizeof rule_entry);
    std::size_t protocol_at =
        target.family == 10 ? RULE_PROTOCOL_OFFSET_IPV6 : RULE_PROTOCOL_OFFSET_IPV4;
    std::memcpy(rule_entry + protocol_at, &protocol, sizeof protocol);

    std::uint32_t seen = 0;
    for (std::size_t i = 0; i < options.size(); ++i) {
        std::string_view word = options[i];
        if (!word.starts_with("-"))
            return detail::refuse("unexpected argument \"" + std::string(word) + "\"");
        // A word with a single dash, such as "-x", is not looked up and ends as an unknown option.
        const option_entry *entry =
            word.starts_with("--") ? match_option(target.option_table, word.substr(2)) : nullptr;
        if (entry == nullptr)
            return detail::refuse("unknown option \"" + std::string(word) + "\" for target "
                                  + name_of(target));
        const char *argument = nullptr;
        if (entry->kind == KIND_TEXT) {
            if (i + 1 == options.size())
                return detail::refuse("option \"" + std::string(word) + "\" needs an argument");
            // The next word is the argument whatever it looks like, even "--x"; moving i on keeps
            // the loop from reading it as an option.
            std::string_view text = options[++i];
            char *copy = arguments.data() + arguments_used;
            std::memcpy(copy, text.data(), text.size());
            copy[text.size()] = '\0';
            arguments_used += text.size() + 1;
            argument = copy;
        }
        // With id 3 the first use turns seen from 0 into 8, and the second finds 8 & 8 set and is
        // refused before parse_fn runs again.
        if ((seen & option_bit(*entry)) != 0)
            return detail::refuse("option \"" + std::string(word) + "\" given twice");
        seen |= option_bit(*entry);

        host_option_call call{};
        call.call.arg_text = argument;
        call.call.matched_entry = entry;
        call.call.target_data = scratch.data();
        call.call.rule = rule_entry;
        call.target = &target;
        // call lives on this iteration's stack, so the pointer is taken back right after the
        // guard, before the error return as well.
        detail::set_driven_call(&call.call);
        bool returned = detail::call_guarded(run_parse, &call);
        detail::set_driven_call(nullptr);
        if (!returned)
            return detail::caught_outcome();
    }

    // Reports the first missing option in table order, whatever order the words came in.
    for (const option_entry *entry = target.option_table; entry != nullptr && entry->name != nullptr;
         ++entry) {
        if ((entry->flags & OPTION_MANDATORY) != 0 && (seen & option_bit(*entry)) == 0)
            return detail::refuse("target " + name_of(target) + " needs option \"--"
                                  + entry->name + "\"");
    }

    final_call check{};
    check.target = &target;
    check.call.target_data = scratch.data();
    check.call.seen_options = seen;
    if (!detail::call_guarded(run_final_check, &check))
        return detail::caught_outcome();

    // The one place where the caller's vector is written, after every check has passed.
    data.assign(scratch.begin(), scratch.end());
    return {};
}

outcome list_rule(const target_descriptor &target, std::span<const unsigned char> data,
                  std::string &text, int numeric)
{
    return render_text(target, target.print_fn != nullptr, "print", data, run_print, numeric, text);
}

outcome save_rule(const target_descriptor &target, std::span<const unsigned char> data,
                  std::string &text)
{
    return render_text(target, target.save_fn != nullptr, "save", data, run_save, 0, text);
}

outcome translate_rule(const target_descriptor &target, std::span<const unsigned char> data,
                       translation &out)
{
    // Reset before the first check, so that a refusal or a caught error does not leave an earlier
    // rule's translation in out.
    out.result = 0;
    out.text.clear();
    if (target.translate_fn == nullptr)
        return missing_callback(target, "translate");
    if (outcome size = check_stored(target, data); !size.ok)
        return size;
    render_call call{};
    call.target = &target;
    call.entry = make_entry(data);
    call.buffer = translation_buffer();
    call.params.target = call.entry;
    // The buffer is shared by all translations and still holds the last rule's text, so it is
    // emptied before the callback appends and copied out below.
    xlate_buffer_clear(call.buffer);
    // No capture here: the callback's text goes to the buffer and not to stdout.
    if (!detail::call_guarded(run_translate, &call))
        return detail::caught_outcome();
    out.result = call.result;
    out.text.assign(xlate_buffer_text(call.buffer));
    return {};
}

outcome help_text(const target_descriptor &target, std::string &text)
{
    text.clear();
    if (target.help_fn == nullptr)
        return missing_callback(target, "help");
    // The const is cast away only to fit the void pointer; run_help puts it back before using the
    // descriptor.
    return call_capturing(run_help, const_cast<target_descriptor *>(&target), text);
}

} // namespace quarn
