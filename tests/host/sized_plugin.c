// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// A plug-in for the tests whose one descriptor has the data size
// QN_TEST_DATA_SIZE, which the host refuses.
#include <stdint.h>

#include "quarn.h"

static target_descriptor descriptors[] = {
    {.version_text = QUARN_VERSION_TEXT, .target_name = "SIZED", .family = 2,
     .data_size = QN_TEST_DATA_SIZE, .second_size = QN_TEST_DATA_SIZE},
};

__attribute__((constructor)) static void register_sized(void)
{
    quarn_register_targets(descriptors, 1);
}
