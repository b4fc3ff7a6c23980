// SPDX-License-Identifier: MIT
// Pieces the test fixture and the fuzzers share. No GoogleTest here, so
// that the fuzzers can use it too.
#pragma once

#include <span>
#include <string>

#include "quarn_host.hpp"

namespace test_support {

// The service table every test and fuzzer sees, in place of /etc/services.
inline void install_services()
{
    quarn::set_service_table({{"ssh", 22},
                              {"smtp", 25},
                              {"domain", 53},
                              {"http", 80},
                              {"3com-tsmux", 106},
                              {"https", 443},
                              {"http-alt", 8080}});
}

// "0a 00 00 01" style hex of stored bytes.
inline std::string hex(std::span<const unsigned char> bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

} // namespace test_support
