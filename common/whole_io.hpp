// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The one loop that writes all of a buffer to a descriptor.
#pragma once

#include <cstddef>

namespace quarn_common {

// Writes size bytes at data to fd, again after a short write or EINTR.
// false when a write fails or writes nothing (errno says why).
bool write_all(int fd, const void *data, std::size_t size);

} // namespace quarn_common
