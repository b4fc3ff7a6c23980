// SPDX-License-Identifier: MIT
// Every public header must compile as C++11, C++17 and C++20 too.
#include "nat_range.h"
#include "quarn.h"

int quarn_header_check_cpp();
int quarn_header_check_cpp() { return int(sizeof(target_descriptor) + sizeof(nat_range)); }
