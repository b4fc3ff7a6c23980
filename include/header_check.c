// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
/* Every public C header must compile as plain C11 and C17, alone and
 * together; the layout checks inside them run here for this build's
 * pointer size. */
#include "nat_range.h"
#include "quarn.h"
#include "quarn/host.h"
#include "quarn/version.h"

int quarn_header_check_c(void);
int quarn_header_check_c(void) { return (int)sizeof(target_descriptor) + (int)sizeof(nat_range); }
