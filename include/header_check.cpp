// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Every public C header must compile as C++11, C++17 and C++20 too.
#include "nat_range.h"
#include "quarn.h"
#include "quarn/host.h"
#include "quarn/version.h"

int quarn_header_check_cpp();
int quarn_header_check_cpp() { return int(sizeof(target_descriptor) + sizeof(nat_range)); }
