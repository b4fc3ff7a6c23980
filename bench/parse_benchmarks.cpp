// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "parse_benchmarks.hpp"

#include <string>
#include <vector>

#include "bench_support.hpp"
#include "floors.hpp"
#include "descriptor_calls.hpp"

namespace bench {

// Times three levels of parsing a rule: the target's callbacks through a parse_driver, the bare
// floor functions, and whole builds and lookups through the host calls. Driver and host loops run
// under time_and_count, while floors use a plain state loop. Buffers and drivers are set up before
// the timing starts.
void BM_Parse(benchmark::State &state, parse_driver *d)
{
    time_and_count(state, [d] {
        d->parse();
        benchmark::DoNotOptimize(d->data);
    });
}

void BM_ParseFloor(benchmark::State &state, const parse_case *c)
{
    unsigned char field[16];
    for (auto _ : state) {
        floor_parse(c, field);
        benchmark::ClobberMemory();
    }
}

void BM_HostBuild(benchmark::State &state, parse_driver *d)
{
    std::vector<unsigned char> out(d->target->data_size);
    auto build = [&] {
        quarn::outcome result = quarn::build_rule(*d->target, d->c->protocol, d->words, out);
        if (!result.ok)
            die(std::string(d->c->name) + ": " + result.message);
    };
    time_and_count(state, [&] {
        build();
        benchmark::DoNotOptimize(out.data());
    });
}

void BM_HostFindTarget(benchmark::State &state, parse_driver *d)
{
    std::string error;
    time_and_count(state, [d, &error] {
        benchmark::DoNotOptimize(quarn::find_target(d->c->target, d->c->family, -1, error));
    });
}

void BM_FinalCheck(benchmark::State &state, parse_driver *d)
{
    // One parse runs ahead of the timing, so the loop measures final_check_fn alone.
    d->parse();
    time_and_count(state, [d] {
        d->target->final_check_fn(&d->check);
        benchmark::DoNotOptimize(d->data);
    });
}

void BM_FinalCheckFloor(benchmark::State &state)
{
    // A volatile pointer has to be read again on each pass, so the compiler can neither inline the
    // floor nor drop the call.
    void (*volatile check)(final_check_call *) = floor_check;
    final_check_call call{};
    for (auto _ : state)
        check(&call);
}

} // namespace bench
