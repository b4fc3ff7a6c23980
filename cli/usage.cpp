// SPDX-License-Identifier: MIT
#include "usage.hpp"

namespace quarn_cli {

// Builds the help text as one string: a fixed block of adjacent literals, which the compiler
// joins, then the caller's plug-in path set into the closing sentence. Nothing is printed here;
// the text is returned.
std::string usage_text(std::string_view plugin_path)
{
    // Joining adds no newline, so each line of the text carries its own; the last literal has none
    // because the path continues its line.
    std::string text =
        "Usage: quarn [-4|-6] [-p PROTOCOL] [-r REVISION] -j TARGET [TARGET OPTIONS...] [-o FORMAT]\n"
        "       quarn -f FILE [-o FORMAT]\n"
        "       quarn [-4|-6] [-r REVISION] -j TARGET --help\n"
        "       quarn --targets | --help | --version\n"
        "Builds the target data of a rule through the target plug-ins and shows it.\n"
        "\n"
        "  -4, -6         address family: IPv4 (the default) or IPv6\n"
        "  -p PROTOCOL    the rule's protocol: tcp, udp, icmp, dccp, sctp, all (the default)\n"
        "                 or a number from 0 to 255\n"
        "  -r REVISION    target revision (default: the highest registered)\n"
        "  -j TARGET      the target; the words after it that begin with -- are its options\n"
        "  -o FORMAT      all (the default), data, list, save or xlate; with -f: xlate (the\n"
        "                 default), data, list or save\n"
        "  -f FILE        one rule per line from FILE (- for standard input); blank lines and\n"
        "                 lines starting with # are skipped\n"
        "  --targets      list the registered targets\n"
        "  -h, --help     show this help, or the target's help after -j TARGET\n"
        "  --version      show the version\n"
        "\n"
        "Exit status: 0 done, 1 a rule cannot be translated, 2 bad input.\n"
        "Plug-ins are loaded from ";
    // The path goes in as given: "/a" makes the last line "Plug-ins are loaded from /a
    // (QUARN_PLUGIN_PATH)."
    text += plugin_path;
    text += " (QUARN_PLUGIN_PATH).\n";
    return text;
}

} // namespace quarn_cli
