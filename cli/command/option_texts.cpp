// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The texts made from the option table: the option lines of the usage,
// and the list that shell completion reads (quarn --list-options).
#include "command/own_options.hpp"

#include "command/option_values.hpp"

namespace quarn_cli {

namespace {

using use = option_use;

bool has_help(const own_option &option)
{
    return !option.help.empty() || option.help_of != nullptr;
}

} // namespace

std::string options_usage()
{
    constexpr size_t label_width = 20;
    const std::string indent(2 + label_width + 1, ' ');
    std::string text;
    for (size_t i = 0; i < own_options().size(); ++i) {
        const own_option &option = own_options()[i];
        std::string label;
        // Rows without help share the line of the row before them.
        for (size_t j = i; j < own_options().size(); ++j) {
            const own_option &o = own_options()[j];
            if (j > i && has_help(o))
                break;
            if (j > i)
                label += ", ";
            if (o.short_name != 0)
                label += option_label(o);
            if (o.short_name != 0 && !o.long_name.empty())
                label += ", ";
            if (!o.long_name.empty())
                label += "--" + std::string(o.long_name);
            if (!o.argument.empty())
                label += " " + std::string(o.argument);
            i = j;
        }
        text += "  ";
        text += label;
        text += std::string(label.size() < label_width ? label_width - label.size() : 0, ' ');
        text += ' ';
        const std::string made = option.help_of != nullptr ? option.help_of() : std::string();
        std::string_view help = option.help_of != nullptr ? std::string_view(made) : option.help;
        for (size_t end; (end = help.find('\n')) != std::string_view::npos; help.remove_prefix(end + 1)) {
            text += help.substr(0, end);
            text += '\n';
            text += indent;
        }
        text += help;
        text += '\n';
    }
    return text;
}

std::string option_list(bool after_target)
{
    std::string text;
    for (const own_option &option : own_options()) {
        if (after_target && !follows_target(option))
            continue;
        std::string tail;
        if (!option.argument.empty()) {
            tail += ' ';
            tail += option.argument;
            if (option.values != nullptr) {
                const std::string values = option.values();
                if (!values.empty())
                    tail += ' ' + values;
            }
        }
        if (option.short_name != 0)
            text += option_label(option) + tail + '\n';
        if (!option.long_name.empty())
            text += "--" + std::string(option.long_name) + tail + '\n';
    }
    return text;
}

} // namespace quarn_cli
