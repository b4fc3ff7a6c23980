// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// A host program in C++17 on the header-only C++ layer, <quarn/host.hpp>:
// the same job as c_host.c, with strings, vectors and outcomes, and no
// block to release by hand; then many rules through buffers kept from rule
// to rule (the calls of 12.1), which grow when a text does not fit and
// then allocate nothing more. Built against an installed quarn with
// find_package(quarn CONFIG REQUIRED) and quarn::cxx, or pkg-config's quarn.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <quarn/host.hpp>

namespace {

int report(const char *what, const quarn::outcome &result)
{
    std::printf("%s: %s (%d): %s\n", what, quarn::status_text(result.status).data(), result.status,
                result.message.c_str());
    return result.status;
}

} // namespace

int main()
{
    std::printf("library %.*s, headers %s\n", int(quarn::library_version().size()),
                quarn::library_version().data(), QUARN_VERSION_STRING);

    std::string error;
    if (!quarn::load_plugins(quarn::default_plugin_path(), error)) {
        std::printf("load: %s\n", error.c_str());
        return 2;
    }
    for (const quarn::registration &target : quarn::registrations()) {
        std::printf("target %.*s, %s, revision %u, %zu bytes, options", int(target.name().size()),
                    target.name().data(), quarn::family_name(target.family()).c_str(),
                    target.revision(), target.data_size());
        for (const quarn::option_info &option : target.options())
            std::printf(" --%.*s%s%s", int(option.name.size()), option.name.data(),
                        option.takes_argument ? " VALUE" : "", option.required ? " (required)" : "");
        std::printf("\n");
    }

    // REDIRECT for IPv6, on a UDP rule (protocol 17).
    const quarn::registration redirect =
        quarn::find_target("REDIRECT", QUARN_FAMILY_IPV6, -1, error);
    if (!redirect) {
        std::printf("find: %s\n", error.c_str());
        return 2;
    }
    const std::vector<std::string_view> words = {"--to-ports", "5353-5360", "--random"};
    std::vector<unsigned char> data;
    if (quarn::outcome built = quarn::build_rule(redirect, 17, words, data); !built.ok)
        return report("build", built);

    std::printf("data:");
    for (unsigned char byte : data)
        std::printf(" %02x", byte);
    std::printf("\n");

    std::string text;
    if (quarn::outcome listed = quarn::list_rule(redirect, data, text); !listed.ok)
        return report("list", listed);
    std::printf("list: REDIRECT%s\n", text.c_str());
    if (quarn::outcome saved = quarn::save_rule(redirect, data, text); !saved.ok)
        return report("save", saved);
    std::printf("save:%s\n", text.c_str());
    quarn::translation translated;
    if (quarn::outcome done = quarn::translate_rule(redirect, data, translated); !done.ok)
        return report("xlate", done);
    std::printf("xlate: %s\n", translated.result ? translated.text.c_str() : "(none)");

    // A port range backwards: refused by the plug-in with its own message.
    const std::vector<std::string_view> bad = {"--to-ports", "90-80"};
    report("refused", quarn::build_rule(redirect, 17, bad, data));

    // Many rules, each built and rendered in one call of the library, into
    // buffers kept from rule to rule. They start small here to show that a
    // text that does not fit makes its buffer grow and is asked for again;
    // once grown, a rule costs no allocation.
    quarn::text_buffer list(8), save(8), xlate(8);
    quarn::rule_texts texts;
    texts.list = &list;
    texts.save = &save;
    texts.xlate = &xlate;
    for (std::string_view ports : {"53", "5353-5360", "8000-8999"}) {
        const std::vector<std::string_view> rule = {"--to-ports", ports, "--random"};
        if (quarn::outcome done = quarn::build_and_render(redirect, 17, rule, data, texts); !done.ok)
            return report("build_and_render", done);
        const std::string_view translation = texts.translated ? xlate.view() : "(none)";
        std::printf("rule: REDIRECT%.*s |%.*s | %.*s\n", int(list.view().size()), list.view().data(),
                    int(save.view().size()), save.view().data(), int(translation.size()),
                    translation.data());
    }
    // The texts of stored data, into the same buffers.
    if (quarn::outcome listed = quarn::list_rule_to(redirect, data, list, 1); !listed.ok)
        return report("list_to", listed);
    std::printf("list_to: REDIRECT%.*s\n", int(list.view().size()), list.view().data());
    return 0;
}
