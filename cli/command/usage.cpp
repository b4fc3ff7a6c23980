// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "command/usage.hpp"

#include "command/own_options.hpp"

namespace quarn_cli {

std::string usage_text(std::string_view plugin_path)
{
    std::string text =
        "Usage: quarn [-4|-6] [-p PROTOCOL] [-r REVISION] -j TARGET [TARGET OPTIONS...] [-o FORMAT]\n"
        "       quarn [-4|-6] [-p PROTOCOL] [-r REVISION] -j TARGET --data HEX [-o FORMAT]\n"
        "       quarn -f FILE [-o FORMAT] [--max-errors N]\n"
        "       quarn [-4|-6] [-r REVISION] -j TARGET --help\n"
        "       quarn [[-4|-6] [-r REVISION] -j TARGET] --list-options\n"
        "       quarn --targets | --help | --version\n"
        "Builds the target data of a rule through the target plug-ins and shows it.\n"
        "\n";
    text += options_usage();
    text += "\n"
            "Exit status: 0 done, 1 a rule cannot be translated, 2 bad input.\n"
            "Plug-ins are loaded from ";
    text += plugin_path;
    text += " (QUARN_PLUGIN_PATH).\n";
    return text;
}

} // namespace quarn_cli
