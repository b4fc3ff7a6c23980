// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// "quarn: FILE: 42%" on a terminal, rewritten in place while a rule set is
// read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarn_cli {

class progress_line {
public:
    // Shows nothing unless on and size (the file's size in bytes) is not 0.
    progress_line(bool on, uint64_t size, std::string_view name);

    // Shows done bytes of size as a percentage, when it has changed.
    void update(uint64_t done);

    // Takes the line off the terminal (before a message, and at the end).
    void clear();

private:
    static void put(const std::string &text);

    bool on_;
    uint64_t size_;
    std::string name_;
    int shown_ = -1;
    size_t width_ = 0;
};

} // namespace quarn_cli
