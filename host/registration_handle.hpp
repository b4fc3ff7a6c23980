// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The registration handle of <quarn/host.h> is the address of the plug-in's
// target descriptor: the host hands it out and takes it back unchanged. For
// the library itself and for the project's tests, which build descriptors
// by hand and drive them through the C interface; never installed.
#pragma once

#include "quarn.h"
#include "quarn/host.h"

namespace quarn::detail {

inline const quarn_registration *as_registration(const target_descriptor *descriptor)
{
    return reinterpret_cast<const quarn_registration *>(descriptor);
}

inline const target_descriptor *as_descriptor(const quarn_registration *registration)
{
    return reinterpret_cast<const target_descriptor *>(registration);
}

} // namespace quarn::detail
