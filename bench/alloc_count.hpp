// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Counting heap allocations in the benchmark process. The executable
// defines malloc, calloc and realloc over the C library's own allocator, so
// every allocation of the host library, the loaded plug-in and the C++
// runtime passes through the count.
#pragma once

#include <cstddef>

namespace alloc_count {

// Allocations (malloc, calloc, realloc) made by the process so far.
std::size_t total();

// true when the hook sees the allocations of a shared library
// (checked once, by copying a text through the host's quarn_strdup).
bool active();

} // namespace alloc_count
