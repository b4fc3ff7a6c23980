// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "floor_check.hpp"

#include <arpa/inet.h>

#include <string>

#include "bench_support.hpp"
#include "floors.hpp"
#include "descriptor_calls.hpp"

namespace bench {

void check_floors(const render_driver &d)
{
    address_texts a;
    char floor[256];
    // Captures the address texts by reference, so the loop below must fill them before the first
    // call of expect.
    auto expect = [&](const char *what, const char *format, const std::string &actual) {
        format_pieces(d, format, a, floor, sizeof floor);
        if (actual != floor)
            die(std::string(d.c->name) + ": " + what + " gives \"" + actual + "\", its floor \""
                + floor + "\"");
    };
    // Uses format_family rather than the case's family, as the timed floors do, so that what is
    // checked here is what they write later.
    for (int i = 0; i < d.addresses; ++i)
        inet_ntop(d.format_family, d.address[i], a.text[i], ADDRESS_TEXT);

    char text[RANGE_TEXT_SIZE];
    std::string formatted = format_range(d.range, d.format_family);
    // floor_format fills text as part of this comparison, which is why the message can quote it.
    if (formatted != floor_format(d, text))
        die(std::string(d.c->name) + ": format_range gives \"" + formatted + "\", its floor \""
            + text + "\"");
    std::string listed, saved;
    quarn::translation translated;
    // The host renders from the bare target data, not from the entry with its header. A failure of
    // one of the three ends the run before any text is compared.
    if (!quarn::list_rule(*d.target, d.data, listed).ok || !quarn::save_rule(*d.target, d.data, saved).ok
        || !quarn::translate_rule(*d.target, d.data, translated).ok)
        die(std::string(d.c->name) + ": the host cannot render the rule");
    expect("listing", d.c->list_format, listed);
    expect("save", d.c->save_format, saved);
    expect("translation", d.c->xlate_format, translated.text);
}

} // namespace bench
