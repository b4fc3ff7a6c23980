// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The timed loops of rendering: format_range and the listing, save and
// translate callbacks, their floors, and the same work through the host.
#pragma once

#include <benchmark/benchmark.h>

#include "drivers.hpp"

namespace bench {

void BM_Format(benchmark::State &state, render_driver *d);
void BM_FormatFloor(benchmark::State &state, render_driver *d);
void BM_List(benchmark::State &state, render_driver *d);
void BM_ListFloor(benchmark::State &state, render_driver *d);
void BM_Save(benchmark::State &state, render_driver *d);
void BM_SaveFloor(benchmark::State &state, render_driver *d);
// translate_fn appends to a host buffer that is emptied before each call,
// as a host does for each rule.
void BM_Translate(benchmark::State &state, render_driver *d);
void BM_TranslateFloor(benchmark::State &state, render_driver *d);
void BM_HostList(benchmark::State &state, render_driver *d);
void BM_HostSave(benchmark::State &state, render_driver *d);
void BM_HostTranslate(benchmark::State &state, render_driver *d);
// The same into a buffer of the caller's (quarn_*_rule_to): no allocation.
void BM_HostListTo(benchmark::State &state, render_driver *d);
void BM_HostSaveTo(benchmark::State &state, render_driver *d);
void BM_HostTranslateTo(benchmark::State &state, render_driver *d);

} // namespace bench
