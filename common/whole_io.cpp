// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "whole_io.hpp"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace quarn_common {

namespace {

// One loop for every direction: transfer(at, left, done) moves some of
// what is left and returns how much, as read and write do.
template <typename Buffer, typename Transfer>
bool all(Buffer *data, std::size_t size, Transfer transfer)
{
    Buffer *at = data;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = transfer(at + done, size - done, done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = 0;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool write_all(int fd, const void *data, std::size_t size)
{
    return all(static_cast<const char *>(data), size,
               [fd](const char *at, std::size_t left, std::size_t) { return ::write(fd, at, left); });
}

bool read_all(int fd, void *data, std::size_t size)
{
    return all(static_cast<char *>(data), size,
               [fd](char *at, std::size_t left, std::size_t) { return ::read(fd, at, left); });
}

bool pread_all(int fd, void *data, std::size_t size, std::uint64_t offset)
{
    return all(static_cast<char *>(data), size, [fd, offset](char *at, std::size_t left, std::size_t done) {
        return ::pread(fd, at, left, static_cast<off_t>(offset + done));
    });
}

} // namespace quarn_common
