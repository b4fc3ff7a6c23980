// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// quarn_bench: per-call benchmarks of the NAT plug-in's hot paths, each
// beside a floor: the C library calls that the path cannot avoid on the
// same input (inet_pton and a number read for a parse, with the working
// copy of --to-destination; inet_ntop and one formatted write for a
// render). The table printed at the end gives the ratios and the heap
// allocations per call.
//
// Parse and render paths call the descriptor's callbacks of the real
// libqn_DNAT.so (loaded through the host library) with records made the
// way a host hands them over; format_range is called from the plug-in's
// objects linked into this program. BM_Host* run the same work through the
// host's C++ API, to show what the host adds.
//
//     quarn_bench                              all, then the table
//     quarn_bench --benchmark_filter=Parse     a subset (its rows only)
//     quarn_bench --benchmark_repetitions=5    the table takes medians
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "alloc_count.hpp"
#include "bench_support.hpp"
#include "goals.hpp"
#include "descriptor_calls.hpp"
#include "ratio_table.hpp"

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // The good inputs name no service; a fixed table keeps the run off
    // the machine's database anyway.
    quarn::set_service_table({{"ssh", 22}, {"http", 80}, {"https", 443}, {"http-alt", 8080}});
    std::string error;
    if (!quarn::load_plugins(quarn::default_plugin_path(), error))
        bench::die(error);
    if (!alloc_count::active())
        std::fprintf(stderr, "quarn_bench: the allocation hook sees nothing; allocs unchecked\n");

    bench::register_all();
    ratio_table::reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
