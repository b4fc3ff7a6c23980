// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Which path is measured against which floor, and with which goal: the
// registration of every benchmark of quarn_bench and the rows of its ratio
// table.
#pragma once

namespace bench {

// The goals: a path's time at most this many times its floor's.
inline constexpr double PARSE_GOAL = 2.0;
inline constexpr double RENDER_GOAL = 1.5;

// Makes the drivers of every case (the plug-in must be loaded), checks the
// render floors against their paths, and registers the benchmarks and the
// table's rows.
void register_all();

} // namespace bench
