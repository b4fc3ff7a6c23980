// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The version of the library that runs: the build's one version number,
// from which its SONAME follows too.
#include "quarn/version.h"
#include "quarn_host.hpp"

namespace quarn::detail {

std::string_view library_version()
{
    return QUARN_VERSION_STRING;
}

} // namespace quarn::detail
