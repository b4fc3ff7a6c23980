// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The one-pass floor of `quarn -f FILE -o xlate` on the mix that
// bench/gen_rules.py writes: a plain program that reads the file, splits
// each line into words once, makes only the conversions the job needs
// (inet_pton and inet_ntop for each address, strtoul for each port read and
// a decimal write for each port) and writes the output once, through one
// buffer. It knows nothing of plug-ins, hosts or target data; it gives the
// least a rule of that mix can cost. bench/one_pass.py checks that it
// writes exactly what quarn writes.
//
//     quarn_one_pass_floor FILE > OUT
//     quarn_one_pass_floor --data FILE > OUT
//
// With --data it is the floor of `quarn -f FILE -o data` instead: each rule's
// stored record, built from the same words (inet_pton for each address,
// strtoul for each port) in the layout of its registration, written as the
// registration and the bytes in hex.
//
// A line outside the generated mix ends the run with status 2.
//
// Built as quarn_one_pass_floor_own (QUARN_OWN_CONVERSIONS), it writes the
// addresses with the plug-in's formatter instead of inet_ntop: the floor of
// a program with our own conversions.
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

namespace {

constexpr std::size_t INPUT_SIZE = 1 << 20;
constexpr std::size_t OUTPUT_SIZE = 1 << 18;
constexpr std::size_t MAX_WORDS = 32;

[[noreturn]] void die(const char *what, std::string_view line = {})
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

output out;

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

char *put(char *at, std::string_view text)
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

cut_log cuts;

// Reads "P" or "P-Q"; the text is NUL-terminated by the caller.
void read_ports(const char *text, unsigned &low, unsigned &high, std::string_view line)
{
    char *end = nullptr;
    low = static_cast<unsigned>(std::strtoul(text, &end, 10));
    high = low;
    if (*end == '-')
        high = static_cast<unsigned>(std::strtoul(end + 1, &end, 10));
    if (*end != '\0' || end == text)
        die("ports outside the generated mix", line);
}

char *put_ports(char *at, unsigned low, unsigned high)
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
char *put_address(char *at, int family, const unsigned char *address)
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
char *put_addresses(char *at, int family, char *text, bool brackets, std::string_view line)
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

bool data_mode = false;  // --data: the stored records instead of translations

// Appends bytes as two lower-case hex digits each, a blank between them.
char *put_hex(char *at, const unsigned char *bytes, std::size_t count)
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

char *put_u32(char *at, uint32_t value)  // host order, as the records hold it
{
    std::memcpy(at, &value, 4);
    return at + 4;
}

char *put_port(char *at, unsigned port)  // network order
{
    *at++ = static_cast<char>(port >> 8);
    *at++ = static_cast<char>(port & 0xff);
    return at;
}

// One rule line of the mix as its stored record (-o data).
void convert_data(char **words, std::size_t count, std::string_view line)
{
    bool six = false, dnat = false, random = false, persistent = false;
    int revision = -1;
    char *argument = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const char *w = words[i];
        if (w[0] != '-')
            die("word outside the generated mix", line);
        if (w[1] == '6')
            six = true;
        else if (w[1] == 'p')
            ++i;  // the protocol does not show in the record
        else if (w[1] == 'r')
            revision = ++i < count ? std::atoi(words[i]) : -1;
        else if (w[1] == 'j')
            dnat = ++i < count && words[i][0] == 'D';
        else if (std::strcmp(w, "--to-destination") == 0 || std::strcmp(w, "--to-ports") == 0)
            argument = ++i < count ? words[i] : nullptr;
        else if (std::strcmp(w, "--random") == 0)
            random = true;
        else if (std::strcmp(w, "--persistent") == 0)
            persistent = true;
        else
            die("word outside the generated mix", line);
    }
    if (argument == nullptr)
        die("line outside the generated mix", line);

    // RANGE_MAP_ADDRS 1, RANGE_PORTS_SET 2, RANGE_RANDOM 4, RANGE_PERSISTENT 8.
    uint32_t flags = (random ? 4u : 0u) | (persistent ? 8u : 0u);
    unsigned char low[16] = {}, high[16] = {};
    unsigned low_port = 0, high_port = 0;
    char *ports = argument;
    if (dnat) {
        const int family = six ? AF_INET6 : AF_INET;
        char *addresses = argument;
        ports = nullptr;
        if (*argument == '[') {
            addresses = argument + 1;
            char *close = std::strchr(addresses, ']');
            if (close == nullptr || close[1] != ':')
                die("address outside the generated mix", line);
            *close = '\0';
            ports = close + 2;
        } else if (!six) {
            ports = std::strchr(argument, ':');
            if (ports != nullptr)
                *ports++ = '\0';
        } else if (*argument == ':') {
            ports = argument + 1;
            *argument = '\0';
        }
        if (*addresses != '\0') {
            char *dash = std::strchr(addresses, '-');
            if (dash != nullptr)
                *dash = '\0';
            if (inet_pton(family, addresses, low) != 1 ||
                (dash != nullptr && inet_pton(family, dash + 1, high) != 1))
                die("address outside the generated mix", line);
            if (dash == nullptr)
                std::memcpy(high, low, sizeof high);
            flags |= 1;
        }
    }
    if (ports != nullptr) {
        read_ports(ports, low_port, high_port, line);
        flags |= 2;
    }
    // The registration's layout: 20 bytes for IPv4 at revision 0, 40 for
    // IPv6 at revision 0 (REDIRECT) or 1 (DNAT), 44 for DNAT at revision 2,
    // the highest and the default.
    if (!dnat)
        revision = 0;
    else if (revision < 0)
        revision = 2;
    char record[44];
    char *r = record;
    std::size_t size = 0;
    if (revision == 0 && !six) {
        r = put_u32(r, 1);  // range count
        r = put_u32(r, flags);
        r = put(r, std::string_view(reinterpret_cast<char *>(low), 4));
        r = put(r, std::string_view(reinterpret_cast<char *>(high), 4));
        r = put_port(put_port(r, low_port), high_port);
        size = 20;
    } else if (revision <= 1 && six) {
        r = put_u32(r, flags);
        r = put(r, std::string_view(reinterpret_cast<char *>(low), 16));
        r = put(r, std::string_view(reinterpret_cast<char *>(high), 16));
        r = put_port(put_port(r, low_port), high_port);
        size = 40;
    } else if (revision == 2 && dnat) {
        r = put_u32(r, flags);
        r = put(r, std::string_view(reinterpret_cast<char *>(low), 16));
        r = put(r, std::string_view(reinterpret_cast<char *>(high), 16));
        r = put_port(put_port(r, low_port), high_port);
        r = put_u32(r, 0);  // no base port, and the padding
        size = 44;
    } else {
        die("registration outside the generated mix", line);
    }

    char *at = out.line();
    at = put(at, dnat ? "DNAT " : "REDIRECT ");
    at = put(at, six ? "IPv6 revision " : "IPv4 revision ");
    *at++ = static_cast<char>('0' + revision);
    at = put(at, size == 20 ? " (20 bytes): " : size == 40 ? " (40 bytes): " : " (44 bytes): ");
    at = put_hex(at, reinterpret_cast<unsigned char *>(record), size);
    *at++ = '\n';
    out.used = static_cast<std::size_t>(at - out.text);
}

// One rule line; words point into the line, each NUL-terminated in place.
// false for a rule that has no translation (nothing written).
bool convert(char **words, std::size_t count, std::string_view line)
{
    if (data_mode) {
        convert_data(words, count, line);
        return true;
    }
    bool six = false, dnat = false, random = false, persistent = false;
    char *argument = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const char *w = words[i];
        if (w[0] != '-')
            die("word outside the generated mix", line);
        if (w[1] == '6')
            six = true;
        else if (w[1] == 'p' || w[1] == 'r')
            ++i;  // the protocol and the revision do not show in a translation
        else if (w[1] == 'j')
            dnat = ++i < count && words[i][0] == 'D';
        else if (std::strcmp(w, "--to-destination") == 0 || std::strcmp(w, "--to-ports") == 0)
            argument = ++i < count ? words[i] : nullptr;
        else if (std::strcmp(w, "--random") == 0)
            random = true;
        else if (std::strcmp(w, "--persistent") == 0)
            persistent = true;
        else
            die("word outside the generated mix", line);
    }
    if (argument == nullptr)
        die("line outside the generated mix", line);

    char *at = out.line();
    unsigned low, high;
    if (!dnat) {
        at = put(at, "redirect to ");
        read_ports(argument, low, high, line);
        at = put_ports(at, low, high);
        if (random)
            at = put(at, " random");
    } else {
        at = put(at, "dnat to ");
        const int family = six ? AF_INET6 : AF_INET;
        char *ports = nullptr;
        char *addresses = argument;
        if (*argument == '[') {
            addresses = argument + 1;
            char *close = std::strchr(addresses, ']');
            if (close == nullptr || close[1] != ':')
                die("address outside the generated mix", line);
            cuts.cut(close);
            ports = close + 2;
        } else if (!six) {
            ports = std::strchr(argument, ':');
            if (ports != nullptr)
                ports = cuts.cut(ports);
        } else if (*argument == ':') {
            ports = argument + 1;
            cuts.cut(argument);
        }
        if (*addresses != '\0') {
            at = put_addresses(at, family, addresses, six && ports != nullptr, line);
            if (at == nullptr)
                return false;
        }
        if (ports != nullptr) {
            read_ports(ports, low, high, line);
            at = put_ports(at, low, high);
        }
        if (random)
            at = put(at, " random");
        if (persistent)
            at = put(at, random ? ",persistent" : " persistent");
    }
    *at++ = '\n';
    out.used = static_cast<std::size_t>(at - out.text);
    return true;
}

// Splits the line (NUL-terminated at its end) into words once, cutting it
// in place, and converts it unless it is blank or a comment.
void handle(char *line, std::size_t length)
{
    const std::string_view whole(line, length);
    char *words[MAX_WORDS];
    std::size_t count = 0;
    cuts.count = 0;
    char *at = line;
    char *end = line + length;
    while (at < end) {
        while (at < end && is_blank(*at))
            ++at;
        if (at == end)
            break;
        if (count == MAX_WORDS)
            die("too many words", whole);
        words[count++] = at;
        while (at < end && !is_blank(*at))
            ++at;
        at = cuts.cut(at);
    }
    if (count == 0 || words[0][0] == '#' || convert(words, count, whole))
        return;
    // No translation: "# " and the line as it was read.
    cuts.undo();
    char *text = out.line();
    text = put(put(text, "# "), whole);
    *text++ = '\n';
    out.used = static_cast<std::size_t>(text - out.text);
}

} // namespace

int main(int argc, char **argv)
{
    data_mode = argc == 3 && std::strcmp(argv[1], "--data") == 0;
    if (argc != 2 && !data_mode)
        die("usage: quarn_one_pass_floor [--data] FILE");
    int fd = ::open(argv[argc - 1], O_RDONLY);
    if (fd < 0)
        die("cannot open the file");
    // Lines are cut in place, so each one is NUL-terminated where its
    // newline was; a block holds one more byte for the last line's end.
    static char input[INPUT_SIZE + 1];
    std::size_t held = 0;
    for (;;) {
        ssize_t n = ::read(fd, input + held, INPUT_SIZE - held);
        if (n < 0)
            die("cannot read the file");
        held += static_cast<std::size_t>(n);
        char *start = input;
        char *end = input + held;
        while (char *newline = static_cast<char *>(std::memchr(start, '\n', end - start))) {
            *newline = '\0';
            handle(start, static_cast<std::size_t>(newline - start));
            start = newline + 1;
        }
        held = static_cast<std::size_t>(end - start);
        std::memmove(input, start, held);
        if (n == 0) {
            if (held > 0) {
                input[held] = '\0';
                handle(input, held);
            }
            break;
        }
        if (held == INPUT_SIZE)
            die("line too long");
    }
    ::close(fd);
    out.flush();
    return 0;
}
