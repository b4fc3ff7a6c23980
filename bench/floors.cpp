// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "floors.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

namespace {

// One formatted write of format with the pieces of d: write(format, args...).
// The formats come from the case table, never from input.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename Write>
void write_pieces(const render_driver &d, const char *format, const address_texts &a, Write write)
{
    // The shape fixes how many arguments are passed and their types, so it must agree with the
    // conversions in the format: AAPP supplies two texts, then two ports, as " to:%s-%s:%hu-%hu"
    // expects. A mismatch is undefined behaviour that the suppressed warnings won't reveal.
    switch (d.c->pieces) {
    case shape::A:
        write(format, a.text[0]);
        break;
    case shape::AP:
        write(format, a.text[0], d.port[0]);
        break;
    case shape::APP:
        write(format, a.text[0], d.port[0], d.port[1]);
        break;
    case shape::AAPP:
        write(format, a.text[0], a.text[1], d.port[0], d.port[1]);
        break;
    case shape::P:
        write(format, d.port[0]);
        break;
    case shape::PP:
        write(format, d.port[0], d.port[1]);
        break;
    }
}

auto printing()
{
    return [](const char *format, auto... args) { std::printf(format, args...); };
}

// The lambda keeps only the pointer, so the buffer must outlive it; text longer than size - 1 is
// cut silently.
auto formatting(char *buffer, std::size_t size)
{
    return [buffer, size](const char *format, auto... args) {
        std::snprintf(buffer, size, format, args...);
    };
}
#pragma GCC diagnostic pop

} // namespace

// Both addresses of a range are converted into the same field, so the second overwrites the first.
[[gnu::noinline]] void floor_parse(const parse_case *c, unsigned char (&field)[16])
{
    const int family = c->family == 10 ? AF_INET6 : AF_INET;
    for (const char *address : c->addresses)
        if (address != nullptr)
            benchmark::DoNotOptimize(inet_pton(family, address, field));
    // strtoul stops at the first non-digit: for "80-90" it reads 80, the dash moves at to "90",
    // and the terminator after that ends the loop. Null ports skip it.
    for (const char *at = c->ports; at != nullptr;) {
        char *end = nullptr;
        benchmark::DoNotOptimize(std::strtoul(at, &end, 10));
        at = *end == '-' ? end + 1 : nullptr;
    }
}

// The empty body still costs one real call, since noinline and DoNotOptimize keep it from
// vanishing.
[[gnu::noinline]] void floor_check(final_check_call *call)
{
    benchmark::DoNotOptimize(call);
}

[[gnu::noinline]] const char *floor_format(const render_driver &d, char (&text)[RANGE_TEXT_SIZE])
{
    std::size_t used = 0;
    // An IPv6 address has colons of its own, so a port after it needs brackets:
    // "[2001:db8::1]:80-90", but plain "2001:db8::1".
    bool brackets = d.format_family == AF_INET6 && d.addresses > 0 && d.ports > 0;
    if (brackets)
        text[used++] = '[';
    for (int i = 0; i < d.addresses; ++i) {
        if (i > 0)
            text[used++] = '-';
        inet_ntop(d.format_family, d.address[i], text + used, ADDRESS_TEXT);
        used += std::strlen(text + used);
    }
    if (brackets)
        text[used++] = ']';
    // With no address and no port, nothing else terminates the text; a closing bracket has also
    // overwritten inet_ntop's terminator.
    text[used] = '\0';
    if (d.ports == 1)
        std::snprintf(text + used, sizeof text - used, ":%hu", d.port[0]);
    else if (d.ports == 2)
        std::snprintf(text + used, sizeof text - used, ":%hu-%hu", d.port[0], d.port[1]);
    return text;
}

// Entries of a beyond d.addresses stay untouched, so the shape must not use them.
void convert_addresses(const render_driver &d, address_texts &a)
{
    for (int i = 0; i < d.addresses; ++i)
        benchmark::DoNotOptimize(inet_ntop(d.format_family, d.address[i], a.text[i], ADDRESS_TEXT));
}

[[gnu::noinline]] void floor_print(const render_driver &d, const char *format, address_texts &a)
{
    convert_addresses(d, a);
    write_pieces(d, format, a, printing());
}

[[gnu::noinline]] void floor_translate(const render_driver &d, address_texts &a, char (&text)[256])
{
    convert_addresses(d, a);
    write_pieces(d, d.c->xlate_format, a, formatting(text, sizeof text));
}

// Converts nothing itself: convert_addresses must have filled a from the same d beforehand.
void format_pieces(const render_driver &d, const char *format, const address_texts &a,
                   char *buffer, std::size_t size)
{
    write_pieces(d, format, a, formatting(buffer, size));
}

} // namespace bench
