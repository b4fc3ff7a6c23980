// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The same kind of target in C++17: CXXMARK, for IPv4 and IPv6, with
// --mark N. What C++ changes: the descriptors are constant-initialised
// (no constructor of their own runs, so the load-time constructor finds
// them complete whatever the order of initialisation), callbacks are
// extern "C"-compatible functions, and no exception leaves a callback: it
// is caught there and turned into the host's fatal error. Nothing with a
// destructor is alive when fatal_error is called: the host does not unwind
// the callback's frames.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <quarn.h>

namespace {

struct mark_data {
    std::uint32_t mark;
};

constexpr option_entry mark_options[] = {
    {"mark", KIND_TEXT, 0, 0, 0, OPTION_MANDATORY, 0, 0, 0, 0},
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

[[noreturn]] void refuse(const char *text)
{
    qn_params->fatal_error(BAD_PARAMETER, "CXXMARK: bad mark \"%s\"", text);
    std::abort();
}

void mark_help()
{
    std::puts("CXXMARK target options:\n --mark N\tmark packets with N (0-65535)");
}

void mark_parse(option_call *call)
{
    quarn_option_parse(call);
    bool good = false;
    unsigned long mark = 0;
    try {
        // std::stoul may throw: caught here, the error raised after the
        // std::string is gone.
        const std::string text = call->arg_text;
        std::size_t used = 0;
        mark = std::stoul(text, &used, 10);
        good = used == text.size() && text[0] >= '0' && text[0] <= '9' && mark <= 65535;
    } catch (const std::exception &) {
        good = false;
    }
    if (!good)
        refuse(call->arg_text);
    const mark_data data{static_cast<std::uint32_t>(mark)};
    std::memcpy(call->target_data, &data, sizeof data);
}

void mark_final_check(final_check_call *) {}

std::uint32_t stored_mark(const target_entry *target)
{
    mark_data data;
    std::memcpy(&data, target_entry_data(target), sizeof data);
    return data.mark;
}

void mark_print(const void *, const target_entry *target, int)
{
    std::printf(" mark:%u", static_cast<unsigned>(stored_mark(target)));
}

void mark_save(const void *, const target_entry *target)
{
    std::printf(" --mark %u", static_cast<unsigned>(stored_mark(target)));
}

int mark_translate(qn_xlate_buffer *buffer, const xlate_params *params)
{
    qn_xlate_add(buffer, "meta mark set %u", static_cast<unsigned>(stored_mark(params->target)));
    return 1;
}

target_descriptor make_descriptor(std::uint16_t family)
{
    target_descriptor d{};
    d.version_text = QUARN_VERSION_TEXT;
    d.target_name = "CXXMARK";
    d.family = family;
    d.data_size = sizeof(mark_data);
    d.second_size = sizeof(mark_data);
    d.help_fn = mark_help;
    d.print_fn = mark_print;
    d.save_fn = mark_save;
    d.parse_fn = mark_parse;
    d.final_check_fn = mark_final_check;
    d.option_table = mark_options;
    d.translate_fn = mark_translate;
    return d;
}

} // namespace

// Filled here, in the constructor, not by a dynamic initialiser that might
// run after it.
extern "C" QN_EXPORT __attribute__((constructor)) void libqn_CXXMARK_init(void)
{
    static target_descriptor descriptors[2];
    descriptors[0] = make_descriptor(2);
    descriptors[1] = make_descriptor(10);
    quarn_register_targets(descriptors, 2);
}
