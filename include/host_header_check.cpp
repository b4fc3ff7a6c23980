// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// <quarn/host.hpp> stands alone as C++17 and C++20, and brings none of the
// plug-in interface's names with it.
#include <quarn/host.hpp>

#if defined(QUARN_H) || defined(BAD_PARAMETER) || defined(KIND_TEXT) || defined(RANGE_RANDOM)
#error "quarn/host.hpp pulls in the plug-in interface"
#endif

int quarn_host_header_check_cpp();
int quarn_host_header_check_cpp()
{
    const std::vector<unsigned char> bytes(4);
    const quarn::byte_view view = bytes;
    const std::string_view words[] = {"--to-ports", "80"};
    const quarn::word_view list = words;
    return int(view.size() + list.size()) + int(bool(quarn::registration()));
}
