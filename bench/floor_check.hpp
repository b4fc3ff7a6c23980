// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Every render floor must write the same text as its path: checked once per
// case, before anything is timed.
#pragma once

#include "drivers.hpp"

namespace bench {

// Compares format_range with floor_format, and the host's capture of the
// listing, save and translation callbacks with what their floors write;
// ends the run on the first difference.
void check_floors(const render_driver &d);

} // namespace bench
