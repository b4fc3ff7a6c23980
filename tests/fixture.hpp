// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The fixture host shared by the tests: the real plug-in loaded once from
// the build tree through the host library, fatal errors caught, and a small
// service table in place of the machine's /etc/services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "descriptor_calls.hpp"

namespace fixture {

// The service table every test sees: ssh 22, smtp 25, domain 53, http 80,
// 3com-tsmux 106, https 443, http-alt 8080.
void install_services();

// The descriptor registered by the real plug-in (loaded on first use, with
// install_services()). Fails the test (ADD_FAILURE)
// and returns nullptr when it is missing.
const target_descriptor *descriptor(std::string_view name, uint16_t family, int revision);

// A descriptor of a test's own: this host's version text, the name,
// family and data size, and no callbacks or options yet.
target_descriptor test_target(const char *name, uint16_t family, std::size_t data_size);

// A rule built through the host.
struct built {
    quarn::outcome result;
    std::vector<unsigned char> data;  // data_size bytes (zero-filled when refused)
};
built build(std::string_view name, uint16_t family, int revision, uint16_t protocol,
            std::initializer_list<std::string_view> words);
built build(const target_descriptor &target, uint16_t protocol,
            std::span<const std::string_view> words);

// "0a 00 00 01" style hex, and back (spaces ignored).
std::string hex(std::span<const unsigned char> bytes);
std::vector<unsigned char> unhex(std::string_view text);

} // namespace fixture
