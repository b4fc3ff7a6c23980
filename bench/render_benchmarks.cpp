// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "render_benchmarks.hpp"

#include <string>

#include "bench_support.hpp"
#include "floors.hpp"
#include "nat_render.h"
#include "descriptor_calls.hpp"

namespace bench {

namespace {

// The loop shared by the listing and save floors, which differ only in the format they pass.
void print_floor(benchmark::State &state, render_driver *d, const char *format)
{
    stdout_sink sink;
    address_texts a;
    // The library starts its clock when this loop begins, so setting up the sink and the address
    // texts is not timed.
    for (auto _ : state)
        floor_print(*d, format, a);
}

} // namespace

void BM_Format(benchmark::State &state, render_driver *d)
{
    time_and_count(state, [d] {
        // The result is kept alive and memory is treated as read, so the compiler cannot drop the
        // formatting as unused work.
        benchmark::DoNotOptimize(format_range(d->range, d->format_family));
        benchmark::ClobberMemory();
    });
}

void BM_FormatFloor(benchmark::State &state, render_driver *d)
{
    char text[RANGE_TEXT_SIZE];
    for (auto _ : state) {
        benchmark::DoNotOptimize(floor_format(*d, text));
        benchmark::ClobberMemory();
    }
}

void BM_List(benchmark::State &state, render_driver *d)
{
    stdout_sink sink;
    // The callback gets the stored record, not the parameter block that translate_fn takes in
    // BM_Translate.
    time_and_count(state, [d] { d->target->print_fn(nullptr, d->stored(), 0); });
}

void BM_ListFloor(benchmark::State &state, render_driver *d)
{
    print_floor(state, d, d->c->list_format);
}

void BM_Save(benchmark::State &state, render_driver *d)
{
    stdout_sink sink;
    time_and_count(state, [d] { d->target->save_fn(nullptr, d->stored()); });
}

void BM_SaveFloor(benchmark::State &state, render_driver *d)
{
    print_floor(state, d, d->c->save_format);
}

void BM_Translate(benchmark::State &state, render_driver *d)
{
    // One buffer serves the whole benchmark; making and freeing it stay outside the measured
    // callback, while clearing it is part of each call.
    qn_xlate_buffer *buffer = quarn::xlate_buffer_new();
    time_and_count(state, [d, buffer] {
        // Without this the text of earlier calls would pile up, and later calls would work on an
        // ever longer buffer.
        quarn::xlate_buffer_clear(buffer);
        benchmark::DoNotOptimize(d->target->translate_fn(buffer, &d->params));
    });
    quarn::xlate_buffer_free(buffer);
}

void BM_TranslateFloor(benchmark::State &state, render_driver *d)
{
    address_texts a;
    char text[256];
    for (auto _ : state) {
        floor_translate(*d, a, text);
        // Passing the array itself makes its contents count as used, so the writes into it stay in
        // the loop.
        benchmark::DoNotOptimize(text);
    }
}

void BM_HostList(benchmark::State &state, render_driver *d)
{
    // Declared outside the callback, so that constructing and destroying the string is not part of
    // a call.
    std::string text;
    time_and_count(state, [d, &text] {
        benchmark::DoNotOptimize(quarn::list_rule(*d->target, d->data, text).ok);
    });
}

void BM_HostSave(benchmark::State &state, render_driver *d)
{
    std::string text;
    time_and_count(state, [d, &text] {
        benchmark::DoNotOptimize(quarn::save_rule(*d->target, d->data, text).ok);
    });
}

void BM_HostTranslate(benchmark::State &state, render_driver *d)
{
    quarn::translation out;
    time_and_count(state, [d, &out] {
        benchmark::DoNotOptimize(quarn::translate_rule(*d->target, d->data, out).ok);
    });
}

void BM_HostListTo(benchmark::State &state, render_driver *d)
{
    quarn::text_buffer text;
    time_and_count(state, [d, &text] {
        // registration_of runs inside the callback, so its cost counts towards each call, here and
        // in the two benchmarks below.
        benchmark::DoNotOptimize(quarn::list_rule_to(quarn::registration_of(*d->target), d->data, text).ok);
    });
}

void BM_HostSaveTo(benchmark::State &state, render_driver *d)
{
    quarn::text_buffer text;
    time_and_count(state, [d, &text] {
        benchmark::DoNotOptimize(quarn::save_rule_to(quarn::registration_of(*d->target), d->data, text).ok);
    });
}

void BM_HostTranslateTo(benchmark::State &state, render_driver *d)
{
    quarn::text_buffer text;
    // Receives whether the rule had a translation, apart from ok, which is the value the loop
    // keeps alive.
    bool translated = false;
    time_and_count(state, [d, &text, &translated] {
        benchmark::DoNotOptimize(
            quarn::translate_rule_to(quarn::registration_of(*d->target), d->data, text, translated).ok);
    });
}

} // namespace bench
