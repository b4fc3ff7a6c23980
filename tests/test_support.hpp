// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Pieces the test fixture and the fuzzers share. No GoogleTest here, so
// that the fuzzers can use it too.
#pragma once

#include <span>
#include <string>

#include "rule/hex_data.hpp"
#include "descriptor_calls.hpp"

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

// "0a 00 00 01" style hex of stored bytes, as quarn -o data writes them.
inline std::string hex(std::span<const unsigned char> bytes)
{
    std::string text;
    quarn_cli::append_hex(bytes, text);
    return text;
}

} // namespace test_support
