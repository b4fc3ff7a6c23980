// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The admission of a plug-in's target descriptors: everything about a
// descriptor that the host can see before it drives one callback. A
// descriptor that fails here would fail later, at a user's rule, in a way
// that names neither the plug-in nor the fault.
#include <cstdio>
#include <string>
#include <string_view>

#include "host_internal.hpp"
#include "registration_name.hpp"

namespace {

bool is_word_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
           || c == '-';
}

// One word of letters, digits, '_' and '-' that does not begin with '-'
// (it would read as an option).
bool is_name_word(std::string_view name)
{
    if (name.empty() || name.front() == '-')
        return false;
    for (char c : name)
        if (!is_word_character(c))
            return false;
    return true;
}

// A name as a message shows it: a byte that is not a plain printable
// character as \xNN, so that a name can neither break the message's line
// nor reach a terminal as a control sequence.
std::string shown(std::string_view name)
{
    std::string out = "\"";
    for (unsigned char c : name) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out + "\"";
}

std::string option_table_fault(const option_entry *table)
{
    if (table == nullptr)
        return {};  // a target without options
    std::size_t count = 0;
    for (const option_entry *entry = table; entry->name != nullptr; ++entry, ++count) {
        const std::string_view name = entry->name;
        if (name.empty())
            return "has an option with an empty name (row " + std::to_string(count + 1) + ")";
        if (!is_name_word(name))
            return "has an option named " + shown(name)
                   + ", not one word of letters, digits, \"_\" and \"-\"";
        const std::string option = "\"--" + std::string(name) + "\"";
        if (entry->kind != KIND_NONE && entry->kind != KIND_TEXT)
            return "has an option " + option + " of kind " + std::to_string(entry->kind)
                   + ", neither " + std::to_string(KIND_NONE) + " (no argument) nor "
                   + std::to_string(KIND_TEXT) + " (text)";
        if (entry->id >= 32)
            return "has an option " + option + " with id " + std::to_string(entry->id)
                   + ", not below 32 (the bit set of seen options)";
        for (const option_entry *earlier = table; earlier != entry; ++earlier)
            if (name == earlier->name)
                return "has the option " + option + " twice";
        if (count >= 1024)
            return "has more than 1024 options (no end row?)";
    }
    return {};
}

} // namespace

namespace quarn::detail {

bool is_target_name(std::string_view name)
{
    return is_name_word(name);
}

std::string descriptor_fault(const target_descriptor &target)
{
    if (target.target_name == nullptr)
        return "has no name";
    const std::string_view name = target.target_name;
    if (name.empty())
        return "has an empty name";
    if (!is_name_word(name))
        return "has the name " + shown(name) + ", not one word of letters, digits, \"_\" and \"-\"";
    if (target.family != 2 && target.family != 10)
        return "has family " + std::to_string(target.family) + ", neither 2 (IPv4) nor 10 (IPv6)";
    if (std::string size = data_size_fault(target); !size.empty())
        return size.substr(size.find(" has ") + 1);
    if (target.second_size != target.data_size)
        return "has second_size " + std::to_string(target.second_size) + ", not its data size "
               + std::to_string(target.data_size);
    struct {
        bool present;
        const char *name;
    } const callbacks[] = {
        {target.help_fn != nullptr, "help"},   {target.parse_fn != nullptr, "parse"},
        {target.final_check_fn != nullptr, "final check"},
        {target.print_fn != nullptr, "print"}, {target.save_fn != nullptr, "save"},
        {target.translate_fn != nullptr, "translate"},
    };
    for (const auto &callback : callbacks)
        if (!callback.present)
            return std::string("has no ") + callback.name + " callback";
    return option_table_fault(target.option_table);
}

std::string descriptor_label(const target_descriptor &target, unsigned int index, unsigned int count)
{
    std::string label = "target descriptor " + std::to_string(index + 1) + " of "
                        + std::to_string(count);
    if (target.target_name != nullptr && is_name_word(target.target_name)) {
        label += ' ';
        quarn_common::append_registration_name(label, target.target_name, family_name(target.family),
                                               target.revision, quarn_common::name_form::listed);
    }
    return label;
}

} // namespace quarn::detail
