// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "sys/standard_output.hpp"

#include <cerrno>

#include "sys/messages.hpp"

namespace quarn_cli {

namespace {

// Wraps fwrite and fflush so that a failure of either ends in one message built from errno, which
// failed() must read before another call changes it.
bool failed(std::string &error)
{
    error = with_reason("cannot write standard output", errno);
    return false;
}

} // namespace

bool write_output(std::FILE *out, std::string_view bytes, std::string &error)
{
    // Cleared so that a failure setting no errno cannot report an earlier call's reason.
    errno = 0;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
        return failed(error);
    return true;
}

bool flush_output(std::FILE *out, std::string &error)
{
    errno = 0;
    return std::fflush(out) == 0 || failed(error);
}

} // namespace quarn_cli
