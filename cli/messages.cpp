// SPDX-License-Identifier: MIT
#include "messages.hpp"

#include <cerrno>
#include <unistd.h>

namespace quarn_cli {

void append_printable(std::string_view text, std::string &out)
{
    static constexpr char digits[] = "0123456789abcdef";
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test below; as
        // unsigned they pass through unchanged, which keeps UTF-8 text whole.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            // High half first: 0x1b gives digits[1] and digits[11], so \x1b. The array has no
            // terminating zero, hence the explicit length.
            const char hex[4] = {'\\', 'x', digits[byte >> 4], digits[byte & 15]};
            out.append(hex, 4);
        }
    }
}

void report(std::string_view where, std::string_view message)
{
    std::string line = "quarn: ";
    append_printable(where, line);
    append_printable(message, line);
    line += '\n';
    // One write, so that the line is never torn apart by other output.
    const char *p = line.data();
    size_t left = line.size();
    // Goes round again only after a short write or a signal, continuing at the first unwritten
    // byte.
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A failed message is dropped silently; callers get no result to check.
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

} // namespace quarn_cli
