// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule_set/pending_output.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "rule_set/output_files.hpp"
#include "sys/messages.hpp"

namespace quarn_cli {

// Text gathers in memory_ until settle() finds it large and spill() appends it to a temporary file
// and empties the buffer. The file therefore holds the older bytes and memory_ the newer, so the
// file is written first. Writing drops nothing; discard(), which the destructor also calls,
// releases both.
bool pending_output::write_to(FILE *out)
{
    errno = 0;
    if (std::fflush(out) != 0)
        return record_error("cannot write standard output");
    if (spill_ >= 0 && !copy_to(::fileno(out), spill_, 0, spilled_))
        return record_error("cannot write standard output");
    if (!write_all(::fileno(out), memory_.data(), memory_.size()))
        return record_error("cannot write standard output");
    return true;
}

void pending_output::discard()
{
    // Swapping with an empty string gives up the large buffer, which clear() need not do.
    std::string().swap(memory_);
    if (spill_ >= 0) {
        ::close(spill_);
        spill_ = -1;
        spilled_ = 0;
    }
}

bool pending_output::record_error(const char *what)
{
    const int saved = errno;
    error_ = with_reason(what, saved);
    return false;
}

bool pending_output::spill()
{
    if (spill_ < 0) {
        spill_ = open_temporary_file(error_);
        if (spill_ < 0)
            return false;
    }
    errno = 0;
    if (!write_all(spill_, memory_.data(), memory_.size()))
        return record_error("cannot write the temporary file");
    spilled_ += memory_.size();
    memory_.clear();
    return true;
}

} // namespace quarn_cli
