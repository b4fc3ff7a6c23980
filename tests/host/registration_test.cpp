// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The bounds of a descriptor's data size: a plug-in that registers 0 or
// more than 65536 bytes is refused as it loads, and a host program's own
// descriptor of such a size is refused by every call that would copy its
// data.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fixture.hpp"
#include "descriptor_calls.hpp"

namespace {

constexpr uint16_t IPV4 = 2;

struct size_case {
    const char *plugin;  // the fixture plug-in's directory suffix
    std::size_t size;
    std::string fault;   // after "target SIZED (IPv4, revision 0) has data size "
};

std::vector<size_case> size_cases()
{
    return {
        {"zero", 0, "0"},
        {"max", SIZE_MAX, std::to_string(SIZE_MAX) + ", more than 65536"},
        {"over", 65537, "65537, more than 65536"},
    };
}

TEST(HostRegistration, APluginWithADataSizeOutOfBoundsIsRefused)
{
    ASSERT_NE(fixture::descriptor("DNAT", IPV4, 0), nullptr);
    const std::size_t before = quarn::registrations().size();
    for (const size_case &c : size_cases()) {
        SCOPED_TRACE(c.plugin);
        const std::string directory =
            std::string(QUARN_TEST_SIZED_PLUGIN_DIRS) + c.plugin + "-plugin";
        std::string error;
        EXPECT_FALSE(quarn::load_plugin_file(directory + "/libqn_size_" + c.plugin + ".so", error));
        EXPECT_EQ(error, directory + "/libqn_size_" + c.plugin
                             + ".so: target descriptor 1 of 1 (SIZED, IPv4, revision 0) has data size "
                             + c.fault);
        EXPECT_EQ(quarn::registrations().size(), before);
        EXPECT_EQ(quarn::find_target("SIZED", IPV4, -1, error), nullptr);
    }
}

TEST(HostRegistration, AHostsOwnDescriptorWithADataSizeOutOfBoundsIsRefused)
{
    ASSERT_NE(fixture::descriptor("DNAT", IPV4, 0), nullptr);
    for (const size_case &c : size_cases()) {
        SCOPED_TRACE(c.plugin);
        target_descriptor target = fixture::test_target("SIZED", IPV4, c.size);
        target.parse_fn = [](option_call *) {};
        target.final_check_fn = [](final_check_call *) {};
        target.print_fn = [](const void *, const target_entry *, int) {};
        target.save_fn = [](const void *, const target_entry *) {};
        target.translate_fn = [](qn_xlate_buffer *, const xlate_params *) { return 0; };
        const std::string fault = "target SIZED (IPv4, revision 0) has data size " + c.fault;
        const std::vector<unsigned char> data(16);
        std::vector<unsigned char> built = {1, 2, 3};
        std::string text;
        quarn::translation translated;
        const quarn::outcome results[] = {
            quarn::build_rule(target, 6, {}, built),
            quarn::list_rule(target, data, text),
            quarn::save_rule(target, data, text),
            quarn::translate_rule(target, data, translated),
        };
        for (const quarn::outcome &result : results) {
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.message, fault);
        }
        EXPECT_EQ(built, (std::vector<unsigned char>{1, 2, 3}));
    }
}

} // namespace
