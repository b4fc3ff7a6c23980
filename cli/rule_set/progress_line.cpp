// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule_set/progress_line.hpp"

#include <unistd.h>

#include "sys/messages.hpp"

namespace quarn_cli {

progress_line::progress_line(bool on, uint64_t size, std::string_view name)
    : on_(on && size > 0), size_(size)
{
    append_printable(name, name_);
}

void progress_line::update(uint64_t done)
{
    if (!on_)
        return;
    const int percent = static_cast<int>(done >= size_ ? 100 : done * 100 / size_);
    if (percent == shown_)
        return;
    shown_ = percent;
    std::string line = "\rquarn: " + name_ + ": " + std::to_string(percent) + "%";
    width_ = line.size() - 1;
    put(line);
}

void progress_line::clear()
{
    if (!on_ || width_ == 0)
        return;
    std::string blank = "\r" + std::string(width_, ' ') + "\r";
    put(blank);
    width_ = 0;
    shown_ = -1;
}

void progress_line::put(const std::string &text)
{
    if (::write(STDERR_FILENO, text.data(), text.size()) < 0) {
        // A progress line that cannot be shown is no reason to stop.
    }
}

} // namespace quarn_cli
