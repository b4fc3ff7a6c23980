// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The address formatter against the C library's inet_ntop on arbitrary
// addresses and field sizes: the same text, or the same refusal, and not a
// byte written past the terminator or on a refusal.
//
// Input: one byte (bit 0: the family, IPv6 when set; the rest: the field
// size, 0 to 127), then the address bytes (missing ones are zero).
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "address_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool ipv6 = (data[0] & 1) != 0;
    const size_t field = data[0] >> 1;
    uint8_t address[16] = {};
    std::memcpy(address, data + 1, size - 1 < sizeof address ? size - 1 : sizeof address);

    char theirs[128], ours[128];
    std::memset(theirs, '#', sizeof theirs);
    std::memset(ours, '#', sizeof ours);
    const char *expected = inet_ntop(ipv6 ? AF_INET6 : AF_INET, address, theirs,
                                     static_cast<socklen_t>(field));
    const char *end = write_address(ipv6 ? 10 : 2, address, ours, field);
    if ((expected == nullptr) != (end == nullptr)) {
        std::fprintf(stderr, "refusal differs: inet_ntop %s, ours %s (field %zu)\n",
                     expected == nullptr ? "refused" : theirs, end == nullptr ? "refused" : ours, field);
        std::abort();
    }
    if (end != nullptr && (std::strcmp(ours, theirs) != 0 || end != ours + std::strlen(ours))) {
        std::fprintf(stderr, "text differs: inet_ntop \"%s\", ours \"%s\"\n", theirs, ours);
        std::abort();
    }
    // Nothing beyond the terminator, nothing at all on a refusal.
    for (size_t i = end != nullptr ? static_cast<size_t>(end - ours) + 1 : 0; i < sizeof ours; ++i)
        if (ours[i] != '#')
            std::abort();
    return 0;
}
