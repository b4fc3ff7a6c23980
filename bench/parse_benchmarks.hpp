// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The timed loops of parsing: the plug-in's parse_fn and final_check_fn,
// their floors, and the same work through the host.
#pragma once

#include <benchmark/benchmark.h>

#include "cases.hpp"
#include "drivers.hpp"

namespace bench {

void BM_Parse(benchmark::State &state, parse_driver *d);
void BM_ParseFloor(benchmark::State &state, const parse_case *c);
// Zero-fill, match, parse_fn and final_check_fn, through quarn::build_rule.
void BM_HostBuild(benchmark::State &state, parse_driver *d);
// The lookup a rule-set host makes for every rule: name, family and the
// highest revision.
void BM_HostFindTarget(benchmark::State &state, parse_driver *d);
void BM_FinalCheck(benchmark::State &state, parse_driver *d);
void BM_FinalCheckFloor(benchmark::State &state);

} // namespace bench
