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
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string_view>

#include "one_pass_floor/text.hpp"
#include "one_pass_floor/xlate.hpp"

namespace {

using namespace quarn_floor;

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
