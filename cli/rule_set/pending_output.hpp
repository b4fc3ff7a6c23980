// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The output of the rules read so far: held in memory up to a limit, then
// moved to an unnamed temporary file, so that memory stays bounded however
// long the rule set is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quarn_cli {

class pending_output {
public:
    pending_output() = default;
    pending_output(const pending_output &) = delete;
    pending_output &operator=(const pending_output &) = delete;
    ~pending_output() { discard(); }

    std::string &text() { return memory_; }

    // Moves the text to the temporary file once it is large. false with
    // error() set when the file cannot be made or written (its directory
    // named: no other is tried).
    bool settle()
    {
        if (memory_.size() < memory_limit)
            return true;
        return spill();
    }

    // Writes everything held, in order, to out (after what out buffers).
    bool write_to(FILE *out);

    // Drops everything held; nothing more is kept.
    void discard();

    const std::string &error() const { return error_; }

private:
    static constexpr size_t memory_limit = 1024 * 1024;

    // Sets error() to what, with the reason errno gives when it is set;
    // returns false.
    bool record_error(const char *what);
    bool spill();

    std::string memory_;
    int spill_ = -1;         // the temporary file, once there is one
    uint64_t spilled_ = 0;   // bytes written to it
    std::string error_;
};

} // namespace quarn_cli
