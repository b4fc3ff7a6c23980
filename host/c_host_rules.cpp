// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The C calls that build a target's data from words and render stored data:
// listing, save, translation and help words, and the translation buffers.
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "c_host_call.hpp"
#include "registration_handle.hpp"

namespace {

using quarn::detail::as_descriptor;
using namespace quarn::detail::c_boundary;

// The listing or save words of stored data, through render (list_rule or
// save_rule of the C++ API); call names the C call in a refusal.
template <typename Render>
int render_words(const char *call, const quarn_registration *target, const void *data,
                 size_t size, char **text, char **message, Render &&render)
{
    // Cleared before c_call, so the caller sees null even when the call is turned away at the
    // host's lock.
    if (text != nullptr)
        *text = nullptr;
    // render runs inside c_call, so it has the lock and its C++ exceptions become statuses.
    return c_call(call, message, [&] {
        if (target == nullptr || text == nullptr || (data == nullptr && size != 0))
            return refuse_call(message, std::string(call) + ": no target, data or text");
        std::string words;
        // Null data with size 0 passes the check above and makes a valid empty span.
        const std::span bytes(static_cast<const unsigned char *>(data), size);
        // A failed outcome returns here with its message already given and *text still null.
        if (int status = report(render(*as_descriptor(target), bytes, words), message))
            return status;
        // The copy is a malloc block that the caller owns and releases with quarn_free().
        return give_text(text, words, message);
    });
}

// Builds into data (size bytes, the target's data size) from words.
int build_into(const quarn_registration *target, uint16_t protocol,
               std::span<const std::string_view> words, void *data, size_t size, char **message)
{
    // Both build calls come through here and share the buffer below, so this must only run inside
    // c_call. The lock keeps other threads out, and the refusal of calls from inside a callback
    // keeps a build from overwriting the one around it.
    const target_descriptor &descriptor = *as_descriptor(target);
    // Kept from call to call: the calls hold the host's lock.
    static std::vector<unsigned char> built;
    // The host's own refusals of the target come first, the room after.
    if (int status = report(host::build_rule(descriptor, protocol, words, built), message))
        return status;
    // Nothing has been written to data yet, so a caller with the wrong room gets its buffer back
    // untouched. A target of 16 bytes refuses both 12 and 24: the size must match exactly, not
    // just suffice.
    if (size != descriptor.data_size)
        return refuse_call(message, "quarn_build_rule: room for " + std::to_string(size)
                                        + " bytes, not the target's " + std::to_string(descriptor.data_size));
    // For a target of size 0 data may be null, and memcpy must not be given a null pointer even
    // for no bytes.
    if (!built.empty())
        std::memcpy(data, built.data(), built.size());
    return 0;
}

} // namespace

extern "C" {

// Takes NUL-terminated words and hands back a new block, which the caller releases with
// quarn_free(). quarn_build_rule_into does the same work with counted words and the caller's own
// buffer.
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
            // Checked before the view is made, because building a string_view from a null pointer
            // is undefined.
            if (words[i] == nullptr)
                return refuse_call(message, "quarn_build_rule: option word "
                                                + std::to_string(i) + " is NULL");
            options.emplace_back(words[i]);
        }
        // The size is the target's own, so the room check in build_into always holds for this
        // call.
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

// Builds into memory the caller owns and allocates no block for the result, which suits building
// many rules in a row.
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
        // clear() keeps the capacity, so later calls with no more words than before need no
        // allocation. It also drops the views of the previous call, whose text may be gone by now;
        // they must never be read before this point.
        options.clear();
        options.reserve(word_count);
        for (size_t i = 0; i < word_count; ++i) {
            // A null text of length 0 is an empty word and is accepted, unlike in
            // quarn_build_rule, where each null word is refused.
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
    // The lambda fits list_rule, with its extra numeric argument, to the three-argument shape that
    // render_words calls.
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
    // translated is optional, unlike text, and is preset to 0 so that a failed call never leaves
    // an old value in it.
    if (translated != nullptr)
        *translated = 0;
    return c_call("quarn_translate_rule", message, [&] {
        if (target == nullptr || text == nullptr || (data == nullptr && size != 0))
            return refuse_call(message, "quarn_translate_rule: no target, data or text");
        host::translation result;
        const std::span bytes(static_cast<const unsigned char *>(data), size);
        if (int status = report(host::translate_rule(*as_descriptor(target), bytes, result), message))
            return status;
        // The text goes out before the flag: if the copy runs out of memory, *translated is still
        // 0.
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
        // The help needs only the target, no stored data, so this call does not go through
        // render_words.
        if (int status = report(host::help_text(*as_descriptor(target), words), message))
            return status;
        return give_text(text, words, message);
    });
}

qn_xlate_buffer *quarn_xlate_buffer_new(void)
{
    // This call takes no lock and has no message, so a null return and the note behind
    // quarn_failed_for_memory() are its whole report.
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
    // A null buffer reads as empty text. Nothing is copied here, so the result is not a block for
    // quarn_free(), and it should be used before the buffer is cleared or freed.
    const std::string_view text =
        buffer != nullptr ? host::xlate_buffer_text(buffer) : std::string_view();
    if (length != nullptr)
        *length = text.size();
    // An empty view may hold a null pointer; the literal gives the caller a readable string in
    // that case too.
    return text.empty() ? "" : text.data();
}

void quarn_xlate_buffer_clear(qn_xlate_buffer *buffer)
{
    // Clearing a null buffer does nothing, in line with reading one.
    if (buffer != nullptr)
        host::xlate_buffer_clear(buffer);
}

} // extern "C"
