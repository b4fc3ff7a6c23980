// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// For the project's tests, fuzzers and benchmarks, which hold the plug-in's
// target descriptors themselves (to call their callbacks, or to drive a
// descriptor made by hand): the host calls of <quarn/host.hpp> for a
// descriptor, through the registration handle that is its address
// (registration_handle.hpp). Reached through the quarn_internal target
// only; never installed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <quarn/host.hpp>

#include "quarn.h"
#include "registration_handle.hpp"

namespace quarn {

inline registration registration_of(const target_descriptor &target)
{
    return registration(detail::as_registration(&target));
}

inline const target_descriptor *descriptor_of(registration target)
{
    return detail::as_descriptor(target.handle());
}

// The descriptors of every registration, in registration order.
inline std::vector<const target_descriptor *> registered_descriptors()
{
    std::vector<const target_descriptor *> all;
    for (registration target : registrations())
        all.push_back(descriptor_of(target));
    return all;
}

inline outcome build_rule(const target_descriptor &target, std::uint16_t protocol,
                          word_view words, std::vector<unsigned char> &data)
{
    return build_rule(registration_of(target), protocol, words, data);
}

inline outcome list_rule(const target_descriptor &target, byte_view data, std::string &text,
                         int numeric = 0)
{
    return list_rule(registration_of(target), data, text, numeric);
}

inline outcome save_rule(const target_descriptor &target, byte_view data, std::string &text)
{
    return save_rule(registration_of(target), data, text);
}

inline outcome translate_rule(const target_descriptor &target, byte_view data, translation &out)
{
    return translate_rule(registration_of(target), data, out);
}

inline name_match match_option(const target_descriptor &target, std::string_view word)
{
    return match_option(registration_of(target), word);
}

inline outcome help_text(const target_descriptor &target, std::string &text)
{
    return help_text(registration_of(target), text);
}

} // namespace quarn
