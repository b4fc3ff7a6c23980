// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "command/usage.hpp"

#include <cstdlib>

#include <quarn/version.h>

#include "command/own_options.hpp"

namespace quarn_cli {

namespace {

// "quarn -f FILE [-o FORMAT] [-w] ...": the options that go with -f, from
// the table, the line broken where it would grow longer than the first.
std::string rule_set_usage(size_t width)
{
    // Thirteen blanks are the width of "       quarn ", 7 and 6, so a continued line starts past
    // the program's name.
    const std::string indent(13, ' ');
    std::string text = "       quarn -f FILE";
    size_t line_start = 0;
    for (const own_option &option : own_options()) {
        if (option.use != option_use::output && option.use != option_use::rule_set)
            continue;
        std::string item = " [" + option_label(option);
        if (!option.argument.empty())
            item += " " + std::string(option.argument);
        item += ']';
        // The length of the current line is what was added since line_start. The item counts with
        // its leading blank and is not split: a line may be exactly width long, and an item that
        // would pass it moves whole to the next line.
        if (text.size() - line_start + item.size() > width) {
            text += '\n';
            line_start = text.size();
            text += indent;
        }
        text += item;
    }
    return text + '\n';
}

// The directories of path (colon-separated) as they are, without "." and
// ".." steps (bin/../lib); one that does not exist is shown as given.
std::string shown_path(std::string_view path)
{
    std::string shown;
    size_t start = 0;
    for (;;) {
        const size_t colon = path.find(':', start);
        // After the last colon the count is npos - start, which substr cuts to the end of path.
        // For "a:b" the rounds give "a" (start 0, colon 1) and "b" (start 2, no colon).
        const std::string directory(path.substr(start, colon - start));
        // With a null buffer realpath allocates the result, which is freed below once shown has
        // its copy. It returns null on failure, and free accepts that. An empty entry is not
        // looked up and stays empty between its colons.
        char *real = directory.empty() ? nullptr : ::realpath(directory.c_str(), nullptr);
        shown += real != nullptr ? real : directory;
        std::free(real);
        if (colon == std::string_view::npos)
            return shown;
        shown += ':';
        start = colon + 1;
    }
}

} // namespace

std::string usage_text(std::string_view plugin_path)
{
    // Its length is also the width at which rule_set_usage breaks lines, so lengthening this line
    // widens those too. The seven blanks that open the other forms match "Usage: ".
    const std::string_view first =
        "Usage: quarn [-4|-6] [-p PROTOCOL] [-r REVISION] -j TARGET [TARGET OPTIONS...] [-o FORMAT]";
    std::string text(first);
    text += "\n       quarn [-4|-6] [-p PROTOCOL] [-r REVISION] -j TARGET --data HEX [-o FORMAT]\n";
    text += rule_set_usage(first.size());
    text +=
        "       quarn [-4|-6] [-r REVISION] -j TARGET --help\n"
        "       quarn [[-4|-6] [-r REVISION] -j TARGET] --list-options\n"
        "       quarn --check-plugin FILE [-o json] [--time-budget N] [--seed N]\n"
        "       quarn --targets | --help | --version\n"
        "Builds the target data of a rule through the target plug-ins and shows it.\n"
        "\n";
    text += options_usage();
    text += "\n"
            "Exit status: 0 done, 1 a rule cannot be translated, 2 bad input, 3 out of memory.\n"
            "Plug-ins are loaded from ";
    text += shown_path(plugin_path);
    // The macros here are joined to the text at compile time, so each has to expand to a string
    // literal.
    text += " (QUARN_PLUGIN_PATH).\n"
            "\n"
            "Report bugs to: <" QUARN_BUG_URL ">\n"
            "quarn home page: <" QUARN_HOMEPAGE_URL ">\n";
    return text;
}

std::string version_text()
{
    return "quarn " QUARN_VERSION_STRING "\n"
           "Copyright (C) " QUARN_COPYRIGHT_YEAR " The quarn authors.\n"
           "License MIT: <https://spdx.org/licenses/MIT.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

} // namespace quarn_cli
