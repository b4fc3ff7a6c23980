// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The loops that move all of a buffer to or from a descriptor, again after
// a short transfer or EINTR.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn_common {

// Writes size bytes at data to fd. false when a write fails or writes
// nothing (errno says why).
bool write_all(int fd, const void *data, std::size_t size);

// Reads size bytes from fd into data. false when a read fails (errno says
// why) or the end comes first (errno 0).
bool read_all(int fd, void *data, std::size_t size);

// The same at offset, with pread (the descriptor's position stays).
bool pread_all(int fd, void *data, std::size_t size, std::uint64_t offset);

} // namespace quarn_common
