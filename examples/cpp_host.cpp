// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// A host program in C++20 on the C++ API: the same job as c_host.c, with
// the library's strings, spans and outcomes. Built against an installed
// quarn with find_package(quarn CONFIG REQUIRED) and quarn::quarn.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <quarn_host.hpp>

namespace {

int report(const char *what, const quarn::outcome &result)
{
    std::printf("%s: status %d: %s\n", what, result.status, result.message.c_str());
    return result.status;
}

} // namespace

int main()
{
    std::printf("library %.*s, headers %s\n", int(quarn::library_version().size()),
                quarn::library_version().data(), QUARN_VERSION_STRING);

    // Fatal errors of the plug-ins come back in each call's outcome instead
    // of ending the program.
    quarn::catch_fatal_errors(true);

    std::string error;
    if (!quarn::load_plugins(quarn::default_plugin_path(), error)) {
        std::printf("load: %s\n", error.c_str());
        return 2;
    }
    for (const target_descriptor *target : quarn::registrations())
        std::printf("target %s, %s, revision %u, %zu bytes\n", target->target_name,
                    quarn::family_name(target->family).c_str(), unsigned(target->revision),
                    target->data_size);

    // REDIRECT for IPv6, on a UDP rule (protocol 17).
    const target_descriptor *redirect = quarn::find_target("REDIRECT", 10, -1, error);
    if (redirect == nullptr) {
        std::printf("find: %s\n", error.c_str());
        return 2;
    }
    const std::vector<std::string_view> words = {"--to-ports", "5353-5360", "--random"};
    std::vector<unsigned char> data;
    if (quarn::outcome built = quarn::build_rule(*redirect, 17, words, data); !built.ok)
        return report("build", built);

    std::printf("data:");
    for (unsigned char byte : data)
        std::printf(" %02x", byte);
    std::printf("\n");

    std::string text;
    if (quarn::outcome listed = quarn::list_rule(*redirect, data, text); !listed.ok)
        return report("list", listed);
    std::printf("list: REDIRECT%s\n", text.c_str());
    if (quarn::outcome saved = quarn::save_rule(*redirect, data, text); !saved.ok)
        return report("save", saved);
    std::printf("save:%s\n", text.c_str());
    quarn::translation translated;
    if (quarn::outcome done = quarn::translate_rule(*redirect, data, translated); !done.ok)
        return report("xlate", done);
    std::printf("xlate: %s\n", translated.result ? translated.text.c_str() : "(none)");

    // A port range backwards: refused by the plug-in with its own message.
    const std::vector<std::string_view> bad = {"--to-ports", "90-80"};
    report("refused", quarn::build_rule(*redirect, 17, bad, data));
    return 0;
}
