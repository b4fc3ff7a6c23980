// SPDX-License-Identifier: MIT
// Every public header must compile as C++ too.
#include "nat_range.h"
#include "quarn.h"

int quarn_header_check_cpp();
int quarn_header_check_cpp() { return int(sizeof(target_descriptor) + sizeof(nat_range)); }
