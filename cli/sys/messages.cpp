// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "sys/messages.hpp"

#include <cstring>
#include <unistd.h>

#include "sys/diagnostics.hpp"
#include "whole_io.hpp"

namespace quarn_cli {

void report(std::string_view file, std::string_view message)
{
    diagnostic d;
    d.file = file;
    d.message = message;
    // One write, so that the line is never torn apart by other output.
    report_diagnostic(d);
}

void report_warning(std::string_view message)
{
    diagnostic d;
    d.level = severity::warning;
    d.message = message;
    report_diagnostic(d);
}

std::string quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}


int report_out_of_memory() noexcept
{
    // No allocation: the message is a constant, written as it is.
    const std::string_view text = out_of_memory_diagnostic();
    quarn_common::write_all(STDERR_FILENO, text.data(), text.size());
    return exit_out_of_memory;
}

} // namespace quarn_cli
