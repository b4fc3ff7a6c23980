// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The address reader against the C library's inet_pton on arbitrary text,
// in both families: the same answer and the same bytes, nothing written on
// a refusal, and nothing read past the length it is given (the text is
// handed over in a block of exactly its size, without a terminator).
//
// Input: the text (a NUL in it ends what inet_pton sees, so the reader is
// given the text up to the first NUL as well).
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "address_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto *bytes = reinterpret_cast<const char *>(data);
    const std::string text(bytes, strnlen(bytes, size));
    // A block of exactly the text's size: a read past it is AddressSanitizer's to see.
    const std::unique_ptr<char[]> exact(new char[text.size()]);
    std::memcpy(exact.get(), text.data(), text.size());

    for (int family : {AF_INET, AF_INET6}) {
        uint8_t theirs[16], ours[16];
        std::memset(theirs, 0x5a, sizeof theirs);
        std::memset(ours, 0x5a, sizeof ours);
        const bool expected = inet_pton(family, text.c_str(), theirs) == 1;
        const bool got = read_address(family, exact.get(), text.size(), ours);
        if (expected != got) {
            std::fprintf(stderr, "answer differs for family %d on \"%s\": inet_pton %s, ours %s\n",
                         family, text.c_str(), expected ? "accepts" : "refuses",
                         got ? "accepts" : "refuses");
            std::abort();
        }
        if (std::memcmp(theirs, ours, sizeof ours) != 0) {
            std::fprintf(stderr, "bytes differ for family %d on \"%s\"\n", family, text.c_str());
            std::abort();
        }
    }
    return 0;
}
