// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "sys/standard_descriptors.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quarn_cli {

bool hold_standard_descriptors(std::string &error)
{
    // In order: open() takes the lowest free number, so each stand-in lands
    // on the descriptor it stands for. Not close-on-exec: a program started
    // by this one sees the same closed-like descriptors.
    const int modes[3] = {O_WRONLY, O_RDONLY, O_WRONLY};
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int got = ::open("/dev/null", modes[fd] | O_NOCTTY);
        if (got != fd) {
            error = std::string("cannot open /dev/null in place of a closed descriptor: ")
                    + (got < 0 ? std::strerror(errno) : "it took another number");
            if (got >= 0)
                ::close(got);
            return false;
        }
    }
    return true;
}

} // namespace quarn_cli
