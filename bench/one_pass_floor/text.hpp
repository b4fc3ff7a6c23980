// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The floor's output and the text pieces it writes: one buffer, the line's
// cuts, ports, addresses, hex. Header only, so that the floor stays one
// translation unit that the compiler sees whole.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#ifdef QUARN_OWN_CONVERSIONS
#include "address_text.h"
#endif

namespace quarn_floor {

constexpr std::size_t INPUT_SIZE = 1 << 20;
constexpr std::size_t OUTPUT_SIZE = 1 << 18;
constexpr std::size_t MAX_WORDS = 32;

[[noreturn]] inline void die(const char *what, std::string_view line = {})
{
    std::fprintf(stderr, "quarn_one_pass_floor: %s%s%.*s\n", what, line.empty() ? "" : ": ",
                 static_cast<int>(line.size()), line.data());
    std::exit(2);
}

// The output: one buffer, written when full and at the end.
struct output {
    char text[OUTPUT_SIZE];
    std::size_t used = 0;

    void flush()
    {
        for (std::size_t done = 0; done < used;) {
            ssize_t n = ::write(STDOUT_FILENO, text + done, used - done);
            if (n <= 0)
                die("cannot write standard output");
            done += static_cast<std::size_t>(n);
        }
        used = 0;
    }
    // Room for one output line (the widest is under 160 bytes).
    char *line()
    {
        if (OUTPUT_SIZE - used < 256)
            flush();
        return text + used;
    }
};

inline output out;

inline bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

inline char *put(char *at, std::string_view text)
{
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// The line's cuts: each place where a NUL was written over a character,
// and the character, so that a line without a translation can be written
// as it was read.
struct cut_log {
    char *at[2 * MAX_WORDS];
    char was[2 * MAX_WORDS];
    std::size_t count = 0;

    // Writes a NUL at p, remembering what it held; returns p + 1.
    char *cut(char *p)
    {
        if (count < 2 * MAX_WORDS) {
            at[count] = p;
            was[count++] = *p;
        }
        *p = '\0';
        return p + 1;
    }
    void undo()
    {
        while (count > 0) {
            --count;
            *at[count] = was[count];
        }
    }
};

inline cut_log cuts;

// Reads "P" or "P-Q"; the text is NUL-terminated by the caller.
inline void read_ports(const char *text, unsigned &low, unsigned &high, std::string_view line)
{
    char *end = nullptr;
    low = static_cast<unsigned>(std::strtoul(text, &end, 10));
    high = low;
    if (*end == '-')
        high = static_cast<unsigned>(std::strtoul(end + 1, &end, 10));
    if (*end != '\0' || end == text)
        die("ports outside the generated mix", line);
}

inline char *put_ports(char *at, unsigned low, unsigned high)
{
    *at++ = ':';
    at = std::to_chars(at, at + 5, low).ptr;
    if (high != low) {
        *at++ = '-';
        at = std::to_chars(at, at + 5, high).ptr;
    }
    return at;
}

// An address as text at at; returns the end of the text.
inline char *put_address(char *at, int family, const unsigned char *address)
{
#ifdef QUARN_OWN_CONVERSIONS
    return write_address(family == AF_INET6 ? 10 : 2, address, at, INET6_ADDRSTRLEN);
#else
    inet_ntop(family, address, at, INET6_ADDRSTRLEN);
    return at + std::strlen(at);
#endif
}

// "ADDR" or "ADDR-ADDR", cut in place at the dash; both converted and
// written back as text ("-" and the second only when it differs), each in
// brackets when brackets is set: "[A]-[B]". nullptr for a range whose
// second address is below its first, which has no translation.
inline char *put_addresses(char *at, int family, char *text, bool brackets, std::string_view line)
{
    unsigned char low[16], high[16];
    char *dash = std::strchr(text, '-');
    if (dash != nullptr)
        cuts.cut(dash);
    if (inet_pton(family, text, low) != 1)
        die("address outside the generated mix", line);
    if (brackets)
        *at++ = '[';
    at = put_address(at, family, low);
    if (brackets)
        *at++ = ']';
    if (dash != nullptr) {
        if (inet_pton(family, dash + 1, high) != 1)
            die("address outside the generated mix", line);
        const int order = std::memcmp(low, high, family == AF_INET6 ? 16 : 4);
        if (order > 0)
            return nullptr;
        if (order != 0) {
            at = put(at, brackets ? "-[" : "-");
            at = put_address(at, family, high);
            if (brackets)
                *at++ = ']';
        }
    }
    return at;
}

inline bool data_mode = false;  // --data: the stored records instead of translations

// Appends bytes as two lower-case hex digits each, a blank between them.
inline char *put_hex(char *at, const unsigned char *bytes, std::size_t count)
{
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0)
            *at++ = ' ';
        *at++ = digits[bytes[i] >> 4];
        *at++ = digits[bytes[i] & 15];
    }
    return at;
}

inline char *put_u32(char *at, uint32_t value)  // host order, as the records hold it
{
    std::memcpy(at, &value, 4);
    return at + 4;
}

inline char *put_port(char *at, unsigned port)  // network order
{
    *at++ = static_cast<char>(port >> 8);
    *at++ = static_cast<char>(port & 0xff);
    return at;
}

} // namespace quarn_floor
