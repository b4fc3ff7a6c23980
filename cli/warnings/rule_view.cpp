// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "warnings/rule_view.hpp"

namespace quarn_cli {

// The result of find_protocol is used without a test, so the protocol must be one it finds; the
// port checks make sure of this by looking at port_fields first.
const char *kernel_protocol_name(uint16_t protocol)
{
    return find_protocol(protocol)->name.data();  // a literal, terminated
}

// A message made of its pieces in one allocation.
std::string words(std::initializer_list<std::string_view> pieces)
{
    size_t size = 0;
    for (std::string_view piece : pieces)
        size += piece.size();
    std::string text;
    text.reserve(size);
    for (std::string_view piece : pieces)
        text += piece;
    return text;
}

std::string ports_text(const stored_record &r)
{
    std::string text = std::to_string(r.min_port);
    if (r.max_port != r.min_port)
        text += "-" + std::to_string(r.max_port);
    return text;
}

// Keeps the stored order and both ends even when they are equal: 80 and 80 give "80-80", where
// ports_text gives "80".
std::string reversed_ports_text(const stored_record &r)
{
    return std::to_string(r.min_port) + "-" + std::to_string(r.max_port);
}

bool rule_view::given(std::string_view name) const
{
    for (const target_option_use &use : uses())
        if (use.option.name == name)
            return true;
    return false;
}

} // namespace quarn_cli
