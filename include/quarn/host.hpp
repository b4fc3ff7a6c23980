// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// quarn/host.hpp - a header-only C++ layer over <quarn/host.h>, for C++17
// and later: the same calls with strings, vectors and owning blocks, and
// results that carry their status and message. It adds no symbol to the
// library; what the calls do, the statuses and messages they give and the
// thread rule they follow are said in <quarn/host.h>. No exception of the
// library crosses its C interface; out of memory, in the library or here,
// is std::bad_alloc, thrown here in the program.
#ifndef QUARN_HOST_HPP
#define QUARN_HOST_HPP

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "host.h"

namespace quarn {

// ---- owning the blocks the C calls hand back ----

struct block_free {
    void operator()(void *block) const noexcept { quarn_free(block); }
};
// A text block (char *) or data block (unsigned char *) of the library's.
template <typename T>
using block = std::unique_ptr<T, block_free>;

// The text of a block, or empty for none.
inline std::string block_text(const block<char> &text)
{
    return text ? std::string(text.get()) : std::string();
}

// ---- results ----

// The outcome of a call that can fail.
struct outcome {
    bool ok = true;          // status == QUARN_OK
    int status = QUARN_OK;   // a quarn_status
    std::string message;     // the message, without "quarn: " or newline; empty when ok
};

// The outcome of a C call that returned status and gave message. The
// library's lack of memory (quarn_failed_for_memory, or QUARN_NO_MEMORY) is
// thrown as std::bad_alloc, as this layer's own is.
inline outcome make_outcome(int status, char *message)
{
    const block<char> owned(message);
    if (status == QUARN_OK)
        return {};
    if (status == QUARN_NO_MEMORY || quarn_failed_for_memory() != 0)
        throw std::bad_alloc();
    return {false, status, block_text(owned)};
}

// ---- views for the arguments (C++17 has no std::span) ----

// Bytes: a pointer and a size, or any contiguous container of unsigned
// char (std::vector, std::array, std::span, ...).
class byte_view {
public:
    constexpr byte_view() noexcept = default;
    constexpr byte_view(const unsigned char *data, std::size_t size) noexcept
        : data_(data), size_(size) {}
    template <typename Container,
              typename = std::enable_if_t<std::is_convertible_v<
                  decltype(std::data(std::declval<const Container &>())), const unsigned char *>>>
    constexpr byte_view(const Container &bytes) noexcept
        : data_(std::data(bytes)), size_(std::size(bytes)) {}

    constexpr const unsigned char *data() const noexcept { return data_; }
    constexpr std::size_t size() const noexcept { return size_; }
    constexpr bool empty() const noexcept { return size_ == 0; }
    constexpr const unsigned char *begin() const noexcept { return data_; }
    constexpr const unsigned char *end() const noexcept { return data_ + size_; }

private:
    const unsigned char *data_ = nullptr;
    std::size_t size_ = 0;
};

// Option words: a pointer and a count, or any contiguous container of
// std::string_view (std::vector, std::array, std::span, an initializer
// list).
class word_view {
public:
    constexpr word_view() noexcept = default;
    constexpr word_view(const std::string_view *data, std::size_t size) noexcept
        : data_(data), size_(size) {}
    template <typename Container,
              typename = std::enable_if_t<std::is_convertible_v<
                  decltype(std::data(std::declval<const Container &>())), const std::string_view *>>>
    constexpr word_view(const Container &words) noexcept
        : data_(std::data(words)), size_(std::size(words)) {}

    constexpr const std::string_view *data() const noexcept { return data_; }
    constexpr std::size_t size() const noexcept { return size_; }
    constexpr const std::string_view *begin() const noexcept { return data_; }
    constexpr const std::string_view *end() const noexcept { return data_ + size_; }

private:
    const std::string_view *data_ = nullptr;
    std::size_t size_ = 0;
};

// ---- version ----

// The version of the library that runs (the headers' own is QUARN_VERSION_STRING).
inline std::string_view library_version()
{
    return quarn_version();
}

// "ok", "host fault", "bad input".
inline std::string_view status_text(int status)
{
    return quarn_status_text(status);
}

// "IPv4" or "IPv6", or the number for another family.
inline std::string family_name(std::uint16_t family)
{
    const char *name = quarn_family_name(family);
    return name != nullptr ? std::string(name) : std::to_string(family);
}

// ---- registrations ----

// One option of a target.
struct option_info {
    std::string_view name;       // without the two dashes
    bool takes_argument = false;  // the next word is its argument
    bool required = false;        // a rule for the target must give it
};

// A registration of a plug-in: a handle that may be null (false), cheap to
// copy, valid as long as the program runs.
class registration {
public:
    constexpr registration() noexcept = default;
    constexpr registration(std::nullptr_t) noexcept {}
    constexpr explicit registration(const quarn_registration *handle) noexcept : handle_(handle) {}

    constexpr const quarn_registration *handle() const noexcept { return handle_; }
    constexpr explicit operator bool() const noexcept { return handle_ != nullptr; }

    std::string_view name() const
    {
        const char *text = quarn_registration_name(handle_);
        return text != nullptr ? std::string_view(text) : std::string_view();
    }
    std::uint16_t family() const { return quarn_registration_family(handle_); }
    unsigned int revision() const { return quarn_registration_revision(handle_); }
    std::size_t data_size() const { return quarn_registration_data_size(handle_); }
    // The plug-in file that registered it (empty: the program itself).
    std::string_view plugin() const
    {
        const char *path = quarn_registration_plugin(handle_);
        return path != nullptr ? std::string_view(path) : std::string_view();
    }

    // The option at index of the table (empty name past its end).
    option_info option(std::size_t index) const
    {
        unsigned int flags = 0;
        const char *name = quarn_registration_option(handle_, index, &flags);
        if (name == nullptr)
            return {};
        return {name, (flags & QUARN_OPTION_ARGUMENT) != 0, (flags & QUARN_OPTION_REQUIRED) != 0};
    }

    // The option table, in its order.
    std::vector<option_info> options() const
    {
        std::vector<option_info> all;
        unsigned int flags = 0;
        for (std::size_t i = 0; const char *name = quarn_registration_option(handle_, i, &flags);
             ++i)
            all.push_back({name, (flags & QUARN_OPTION_ARGUMENT) != 0,
                           (flags & QUARN_OPTION_REQUIRED) != 0});
        return all;
    }

    friend constexpr bool operator==(registration a, registration b) noexcept
    {
        return a.handle_ == b.handle_;
    }
    friend constexpr bool operator!=(registration a, registration b) noexcept
    {
        return a.handle_ != b.handle_;
    }

private:
    const quarn_registration *handle_ = nullptr;
};

// Every registration so far, in registration order.
inline std::vector<registration> registrations()
{
    const quarn_registration *few[16];
    const std::size_t count = quarn_registrations(few, std::size(few));
    if (count <= std::size(few))
        return std::vector<registration>(few, few + count);
    std::vector<const quarn_registration *> many(count);
    // Registrations are only ever added: the first count are still these.
    quarn_registrations(many.data(), many.size());
    return std::vector<registration>(many.begin(), many.end());
}

// The registration for name and family at revision (the highest when
// revision < 0), or a null one and the message in error.
inline registration find_target(std::string_view name, std::uint16_t family, int revision,
                                std::string &error)
{
    char *message = nullptr;
    const registration found(
        quarn_find_target(std::string(name).c_str(), family, revision, &message));
    const block<char> owned(message);
    if (found == nullptr && quarn_failed_for_memory() != 0)
        throw std::bad_alloc();
    error = block_text(owned);
    return found;
}

// ---- matching option names (see quarn_match_name) ----

struct name_match {
    static constexpr std::size_t none = QUARN_NO_NAME;
    std::size_t index = none;            // the name matched, or none
    std::vector<std::size_t> ambiguous;  // when ambiguous: the names it begins, in order
};

namespace c_interface {

// The words as the C calls take them: on the stack for the few that a
// rule or an option table has, else on the heap.
class c_words {
public:
    explicit c_words(word_view words)
    {
        if (words.size() > few) {
            heap_.resize(words.size());
            data_ = heap_.data();
        }
        for (std::size_t i = 0; i < words.size(); ++i)
            data_[i] = {words.data()[i].data(), words.data()[i].size()};
    }
    c_words(const c_words &) = delete;
    c_words &operator=(const c_words &) = delete;
    const quarn_word *data() const noexcept { return data_; }

private:
    static constexpr std::size_t few = 64;
    quarn_word stack_[few];
    std::vector<quarn_word> heap_;
    quarn_word *data_ = stack_;
};

// A match through a C call made by call(index, ambiguous, room, count).
template <typename Call>
name_match match_through(Call &&call)
{
    name_match match;
    std::size_t few[8];
    std::size_t count = 0;
    if (call(&match.index, few, std::size(few), &count) != QUARN_OK)
        throw std::bad_alloc();
    if (count <= std::size(few)) {
        match.ambiguous.assign(few, few + count);
    } else {
        match.ambiguous.resize(count);
        if (call(&match.index, match.ambiguous.data(), count, &count) != QUARN_OK)
            throw std::bad_alloc();
    }
    return match;
}

} // namespace c_interface

// The name of names that word (no dashes) names.
inline name_match match_name(word_view names, std::string_view word)
{
    const c_interface::c_words c_names(names);
    return c_interface::match_through([&](std::size_t *index, std::size_t *ambiguous, std::size_t room,
                                     std::size_t *count) {
        return quarn_match_name(c_names.data(), names.size(), word.data(), word.size(), index,
                                ambiguous, room, count);
    });
}

// The same over target's options (indexes as registration::option's).
inline name_match match_option(registration target, std::string_view word)
{
    return c_interface::match_through([&](std::size_t *index, std::size_t *ambiguous, std::size_t room,
                                     std::size_t *count) {
        return quarn_match_option(target.handle(), word.data(), word.size(), index, ambiguous,
                                  room, count);
    });
}

// The first of names closest to word, or name_match::none.
inline std::size_t closest_name(word_view names, std::string_view word)
{
    const c_interface::c_words c_names(names);
    std::size_t index = name_match::none;
    if (quarn_closest_name(c_names.data(), names.size(), word.data(), word.size(), &index)
        != QUARN_OK)
        throw std::bad_alloc();
    return index;
}

// ---- loading ----

inline std::string default_plugin_path()
{
    const block<char> path(quarn_default_plugin_path());
    if (!path)
        throw std::bad_alloc();
    return path.get();
}

// Loads the plug-ins in the colon-separated directories; false with the
// message in error.
inline bool load_plugins(const std::string &directories, std::string &error)
{
    char *message = nullptr;
    const int status = quarn_load_plugins(directories.c_str(), &message);
    outcome result = make_outcome(status, message);
    error = std::move(result.message);
    return result.ok;
}

// The one plug-in file at path (quarn_load_plugin_file).
inline bool load_plugin_file(const std::string &path, std::string &error)
{
    char *message = nullptr;
    const int status = quarn_load_plugin_file(path.c_str(), &message);
    outcome result = make_outcome(status, message);
    error = std::move(result.message);
    return result.ok;
}

// What the loads found wrong with plug-ins (quarn_load_problem_at).
struct load_problem {
    std::string_view text;
    bool refused;
};
inline std::vector<load_problem> load_problems()
{
    std::vector<load_problem> all;
    const std::size_t count = quarn_load_problem_count();
    for (std::size_t i = 0; i < count; ++i) {
        int refused = 0;
        const char *text = quarn_load_problem_at(i, &refused);
        all.push_back({text != nullptr ? text : "", refused != 0});
    }
    return all;
}

// ---- building a rule ----

// Builds one rule's target data from the option words. On success data
// holds data_size() bytes; on failure it is left as the caller gave it.
inline outcome build_rule(registration target, std::uint16_t protocol, word_view words,
                          std::vector<unsigned char> &data)
{
    const c_interface::c_words c_words(words);

    const std::size_t size = target.data_size();
    std::vector<unsigned char> fresh;
    unsigned char *into = data.data();
    bool no_room = false;
    if (data.size() != size) {
        // A size no block can have is the host's to refuse (it bounds them).
        try {
            fresh.resize(size);
        } catch (const std::length_error &) {
            no_room = true;
        } catch (const std::bad_alloc &) {
            no_room = true;
        }
        into = no_room ? nullptr : fresh.data();
    }
    char *message = nullptr;
    const int status = quarn_build_rule_into(target.handle(), protocol, c_words.data(),
                                             words.size(), into, no_room ? 0 : size, &message);
    if (no_room && status == QUARN_HOST_FAULT && message != nullptr
        && std::string_view(message).rfind("quarn_build_rule: room", 0) == 0) {
        quarn_free(message);
        throw std::bad_alloc();  // the target's size is good: no block of it can be made
    }
    if (status == QUARN_OK && !no_room && data.size() != size)
        data.swap(fresh);
    return make_outcome(status, message);
}

// ---- using stored target data (data_size() bytes) ----

// What the target's print callback writes (empty on failure).
inline outcome list_rule(registration target, byte_view data, std::string &text,
                         int numeric = 0)
{
    char *words = nullptr;
    char *message = nullptr;
    const int status = quarn_list_rule(target.handle(), data.data(), data.size(), numeric,
                                       &words, &message);
    text = block_text(block<char>(words));
    return make_outcome(status, message);
}

// What the target's save callback writes (empty on failure).
inline outcome save_rule(registration target, byte_view data, std::string &text)
{
    char *words = nullptr;
    char *message = nullptr;
    const int status =
        quarn_save_rule(target.handle(), data.data(), data.size(), &words, &message);
    text = block_text(block<char>(words));
    return make_outcome(status, message);
}

// The translate callback's result (1 or 0) and the words it appended.
struct translation {
    int result = 0;
    std::string text;
};
inline outcome translate_rule(registration target, byte_view data, translation &out)
{
    char *words = nullptr;
    char *message = nullptr;
    int translated = 0;
    const int status = quarn_translate_rule(target.handle(), data.data(), data.size(),
                                            &translated, &words, &message);
    out.result = translated;
    out.text = block_text(block<char>(words));
    return make_outcome(status, message);
}

// ---- into buffers of the caller's (since 12.1) ----

// A buffer that the calls below write a text into: room kept from call to
// call, so that a program that renders many rules allocates nothing once
// it has grown; a text that did not fit makes it grow, and the call is
// made again.
class text_buffer {
public:
    explicit text_buffer(std::size_t room = 240) : room_(room, '\0') {}

    // The text of the last call (empty before the first).
    std::string_view view() const noexcept { return {room_.data(), length_}; }

    // For the C calls: all the room, the place of the terminator included.
    quarn_text_buffer *c_buffer() noexcept
    {
        c_ = {room_.data(), room_.size() + 1, 0};
        return &c_;
    }
    // After a C call that succeeded: true when the text fitted; otherwise
    // the room has grown to hold it and the call must be made again.
    bool took()
    {
        if (c_.length <= room_.size()) {
            length_ = c_.length;
            return true;
        }
        length_ = 0;
        room_.resize(c_.length);
        return false;
    }
    void clear() noexcept { length_ = 0; }

private:
    std::string room_;
    std::size_t length_ = 0;
    quarn_text_buffer c_{};
};

namespace c_interface {

// Makes call(buffer) until the text fits; the outcome of the last one.
template <typename Call>
outcome into_buffer(text_buffer &text, Call &&call)
{
    for (;;) {
        char *message = nullptr;
        const int status = call(text.c_buffer(), &message);
        if (status != QUARN_OK) {
            text.clear();
            return make_outcome(status, message);
        }
        if (text.took())
            return {};
    }
}

} // namespace c_interface

// The listing, save text and translation of stored data into text.
inline outcome list_rule_to(registration target, byte_view data, text_buffer &text,
                            int numeric = 0)
{
    return c_interface::into_buffer(text, [&](quarn_text_buffer *buffer, char **message) {
        return quarn_list_rule_to(target.handle(), data.data(), data.size(), numeric, buffer,
                                  message);
    });
}
inline outcome save_rule_to(registration target, byte_view data, text_buffer &text)
{
    return c_interface::into_buffer(text, [&](quarn_text_buffer *buffer, char **message) {
        return quarn_save_rule_to(target.handle(), data.data(), data.size(), buffer, message);
    });
}
// translated: the translate callback's result (false: text is empty).
inline outcome translate_rule_to(registration target, byte_view data, text_buffer &text,
                                 bool &translated)
{
    int result = 0;
    outcome done = c_interface::into_buffer(text, [&](quarn_text_buffer *buffer, char **message) {
        return quarn_translate_rule_to(target.handle(), data.data(), data.size(), &result,
                                       buffer, message);
    });
    translated = done.ok && result != 0;
    return done;
}

// What build_and_render renders: each text that is not null.
struct rule_texts {
    int numeric = 0;
    text_buffer *list = nullptr;
    text_buffer *save = nullptr;
    text_buffer *xlate = nullptr;
    bool translated = false;  // set: the translate callback's result
};

// Builds a rule from the option words into data (resized to data_size())
// and renders the texts asked for, in one call of the host; a text that
// did not fit is asked for again from the data. On failure data and the
// texts are left as they were, but for the texts' being emptied.
inline outcome build_and_render(registration target, std::uint16_t protocol, word_view words,
                                std::vector<unsigned char> &data, rule_texts &texts)
{
    const c_interface::c_words c_words(words);
    // Built on the stack (or, for a large layout, in a block of its own),
    // so that data changes only when the call succeeds, and keeps its room.
    const std::size_t size = target.data_size();
    unsigned char few[64];
    std::vector<unsigned char> many;
    if (size > sizeof few)
        many.resize(size);
    unsigned char *into = size > sizeof few ? many.data() : few;
    quarn_text_buffer *buffers[3] = {};
    text_buffer *wanted[3] = {texts.list, texts.save, texts.xlate};
    for (int i = 0; i < 3; ++i)
        if (wanted[i] != nullptr)
            buffers[i] = wanted[i]->c_buffer();
    int translated = 0;
    char *message = nullptr;
    const int status = quarn_build_and_render(target.handle(), protocol, c_words.data(),
                                              words.size(), into, size, texts.numeric, buffers[0], buffers[1], buffers[2],
                                              &translated, &message);
    texts.translated = translated != 0;
    if (status != QUARN_OK) {
        for (text_buffer *text : wanted)
            if (text != nullptr)
                text->clear();
        return make_outcome(status, message);
    }
    data.assign(into, into + size);
    outcome again;
    if (texts.list != nullptr && !texts.list->took())
        again = list_rule_to(target, data, *texts.list, texts.numeric);
    if (again.ok && texts.save != nullptr && !texts.save->took())
        again = save_rule_to(target, data, *texts.save);
    if (again.ok && texts.xlate != nullptr && !texts.xlate->took())
        again = translate_rule_to(target, data, *texts.xlate, texts.translated);
    return again;
}

// The target's help text.
inline outcome help_text(registration target, std::string &text)
{
    char *words = nullptr;
    char *message = nullptr;
    const int status = quarn_help_text(target.handle(), &words, &message);
    text = block_text(block<char>(words));
    return make_outcome(status, message);
}

// ---- plug-in routines called by the program itself ----

// Runs fn(context) with a plug-in's fatal errors caught (quarn_run_guarded).
inline outcome run_guarded(void (*fn)(void *context), void *context)
{
    char *message = nullptr;
    const int status = quarn_run_guarded(fn, context, &message);
    return make_outcome(status, message);
}

// The same for a lambda or other callable. Frames between this call and a
// fatal error are left without unwinding: the callable holds no object with
// a destructor across code that may fail, and throws nothing.
template <typename Function>
outcome run_guarded(Function &&function)
{
    using callable = std::remove_reference_t<Function>;
    return run_guarded([](void *context) { (*static_cast<callable *>(context))(); },
                       const_cast<void *>(static_cast<const void *>(std::addressof(function))));
}

// ---- the service database ----

// Names and ports (host order) in place of the system's database.
inline outcome set_service_table(const std::vector<std::pair<std::string, int>> &table)
{
    std::vector<quarn_service> services;
    services.reserve(table.size());
    for (const auto &[name, port] : table)
        services.push_back({name.c_str(), port});
    char *message = nullptr;
    const int status = quarn_set_service_table(services.data(), services.size(), &message);
    return make_outcome(status, message);
}

// A services(5) file in place of the current table; false with the message.
inline bool load_service_file(const std::string &path, std::string &error)
{
    char *message = nullptr;
    const int status = quarn_load_service_file(path.c_str(), &message);
    outcome result = make_outcome(status, message);
    error = std::move(result.message);
    return result.ok;
}

// Back to the system's database.
inline outcome use_system_services()
{
    char *message = nullptr;
    const int status = quarn_use_system_services(&message);
    return make_outcome(status, message);
}

// The port of service name for protocol (nullptr: any) in the table in
// use, or -1 when it has none.
inline int service_port(const std::string &name, const char *protocol)
{
    int port = -1;
    char *message = nullptr;
    const int status = quarn_service_port(name.c_str(), protocol, &port, &message);
    (void)make_outcome(status, message);  // frees the message; lack of memory is thrown
    return status == QUARN_OK ? port : -1;
}

// ---- translation buffers ----

inline qn_xlate_buffer *xlate_buffer_new()
{
    qn_xlate_buffer *buffer = quarn_xlate_buffer_new();
    if (buffer == nullptr)
        throw std::bad_alloc();
    return buffer;
}
inline void xlate_buffer_free(qn_xlate_buffer *buffer)
{
    quarn_xlate_buffer_free(buffer);
}
inline std::string_view xlate_buffer_text(const qn_xlate_buffer *buffer)
{
    std::size_t length = 0;
    const char *text = quarn_xlate_buffer_text(buffer, &length);
    return {text, length};
}
inline void xlate_buffer_clear(qn_xlate_buffer *buffer)
{
    quarn_xlate_buffer_clear(buffer);
}

// An owned translation buffer.
class xlate_buffer {
public:
    xlate_buffer() : buffer_(xlate_buffer_new()) {}
    qn_xlate_buffer *get() const noexcept { return buffer_.get(); }
    std::string_view text() const { return xlate_buffer_text(buffer_.get()); }
    void clear() { xlate_buffer_clear(buffer_.get()); }

private:
    struct release {
        void operator()(qn_xlate_buffer *buffer) const noexcept { quarn_xlate_buffer_free(buffer); }
    };
    std::unique_ptr<qn_xlate_buffer, release> buffer_;
};

} // namespace quarn

#endif // QUARN_HOST_HPP
