// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// A plug-in for the tests whose second descriptor has no target name.
#include <stddef.h>

#include "quarn.h"

static target_descriptor descriptors[] = {
    {.version_text = QUARN_VERSION_TEXT, .target_name = "NAMED", .family = 2, .data_size = 4,
     .second_size = 4},
    {.version_text = QUARN_VERSION_TEXT, .target_name = NULL, .family = 2, .data_size = 4,
     .second_size = 4},
};

__attribute__((constructor)) static void register_nameless(void)
{
    quarn_register_targets(descriptors, 2);
}
