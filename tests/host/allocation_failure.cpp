// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Out of memory inside the host is an error, never an abort: each host
// call, with each of its allocations made to fail in turn, either gives
// its usual result or status 1 "out of memory", lets no exception out and
// leaves the host whole. This program replaces operator new so that one
// allocation can be made to fail; valgrind replaces it too, so the memcheck
// run leaves these tests out.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "descriptor_calls.hpp"

namespace {

// The operator new calls to let through before one fails (0: none fails),
// and whether one failed.
std::atomic<long> news_before_failure{0};
std::atomic<bool> failed_one{false};

void fail_allocation(long after)
{
    failed_one = false;
    news_before_failure = after + 1;
}

void fail_none()
{
    news_before_failure = 0;
}

} // namespace

// A pair over malloc and free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void *operator new(std::size_t size)
{
    if (news_before_failure.load() > 0 && news_before_failure.fetch_sub(1) == 1) {
        failed_one = true;
        throw std::bad_alloc();
    }
    if (void *block = std::malloc(size != 0 ? size : 1))
        return block;
    throw std::bad_alloc();
}
void operator delete(void *block) noexcept
{
    std::free(block);
}
void operator delete(void *block, std::size_t) noexcept
{
    std::free(block);
}

namespace {

constexpr uint16_t IPV4 = 2;

const target_descriptor *dnat = nullptr;
std::string services_path;
std::vector<unsigned char> stored;

// The host with the real plug-in, and a services file of the test's own.
class HostAllocationFailure : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        quarn::set_service_table({{"http", 80}});
        std::string error;
        ASSERT_TRUE(quarn::load_plugins(QUARN_TEST_PLUGIN_DIR, error)) << error;
        dnat = quarn::descriptor_of(quarn::find_target("DNAT", IPV4, 2, error));
        ASSERT_NE(dnat, nullptr) << error;
        char name[] = "/tmp/quarn_services.XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        services_path = name;
        const std::string text = "echo 7/tcp\nwww 8008/tcp web\n";
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        const std::vector<std::string_view> words = {"--to-destination",
                                                     "10.0.0.1-10.0.0.9:8000-9000", "--random"};
        ASSERT_TRUE(quarn::build_rule(*dnat, 6, words, stored).ok);
    }
    static void TearDownTestSuite()
    {
        std::remove(services_path.c_str());
        quarn::set_service_table({{"http", 80}});
    }
};

// Every allocation the host may make for a copy fails once; the copy is
// then made or refused with "out of memory", and either way no exception
// is left open behind the caught error.
TEST_F(HostAllocationFailure, OutOfMemoryInAGuardedCallLeavesNoExceptionOpen)
{
    for (int i = 0; i < 64; ++i) {
        char *message = nullptr;
        const int status = quarn_run_guarded(
            [](void *) {
                fail_allocation(0);
                std::free(quarn_strdup("copy"));
            },
            nullptr, &message);
        fail_none();
        if (status != QUARN_OK) {
            EXPECT_STREQ(message, "out of memory");
            EXPECT_EQ(quarn_failed_for_memory(), 1);
        }
        quarn_free(message);
        ASSERT_EQ(std::current_exception(), nullptr) << "after round " << i;
    }
}

// One host call: its outcome and what it produced, as one text.
// fail_allocation(n) is called right before the call itself, after the
// test's own allocations, and fail_none() right after it.
struct host_case {
    const char *name;
    std::pair<quarn::outcome, std::string> (*call)(long n);
};

// A call that reports through a bool and a text carries no status:
// quarn_failed_for_memory() tells a lack of memory from a refusal.
quarn::outcome from_error(bool ok, std::string error)
{
    if (ok)
        return {};
    const int status = quarn_failed_for_memory() != 0 ? 1 : BAD_PARAMETER;
    return {false, status, std::move(error)};
}

const host_case host_cases[] = {
    {"load_plugins", [](long n) {
         std::string error;
         const std::string path = QUARN_TEST_PLUGIN_DIR;
         fail_allocation(n);
         const bool ok = quarn::load_plugins(path, error);
         fail_none();
         return std::pair{from_error(ok, error), std::string()};
     }},
    {"load_plugins, none found", [](long n) {
         std::string error;
         const std::string path = "/nonexistent/plug-ins";
         fail_allocation(n);
         const bool ok = quarn::load_plugins(path, error);
         fail_none();
         return std::pair{from_error(ok, error), std::string()};
     }},
    {"find_target, no such revision", [](long n) {
         std::string error;
         fail_allocation(n);
         const bool ok = quarn::find_target("DNAT", IPV4, 1, error) != nullptr;
         fail_none();
         return std::pair{from_error(ok, error), std::string()};
     }},
    {"build_rule", [](long n) {
         const std::vector<std::string_view> words = {"--to-destination",
                                                      "10.0.0.1-10.0.0.9:8000-9000/8500"};
         std::vector<unsigned char> data;
         fail_allocation(n);
         quarn::outcome result = quarn::build_rule(*dnat, 6, words, data);
         fail_none();
         return std::pair{std::move(result), std::string(data.begin(), data.end())};
     }},
    {"build_rule, refused by the plug-in", [](long n) {
         const std::vector<std::string_view> words = {"--to-destination",
                                                      "10.0.0.1:9000-8000-and-more-text"};
         std::vector<unsigned char> data;
         fail_allocation(n);
         quarn::outcome result = quarn::build_rule(*dnat, 6, words, data);
         fail_none();
         return std::pair{std::move(result), std::string()};
     }},
    {"build_and_render", [](long n) {
         const std::vector<std::string_view> words = {"--to-destination",
                                                      "10.0.0.1-10.0.0.9:8000-9000/8500"};
         std::vector<unsigned char> data;
         quarn::text_buffer list, save, xlate;
         quarn::rule_texts texts;
         texts.list = &list;
         texts.save = &save;
         texts.xlate = &xlate;
         fail_allocation(n);
         quarn::outcome result =
             quarn::build_and_render(quarn::registration_of(*dnat), 6, words, data, texts);
         fail_none();
         return std::pair{std::move(result), std::string(data.begin(), data.end()) +
                                                 std::string(list.view()) + std::string(save.view()) +
                                                 std::string(xlate.view())};
     }},
    {"list_rule", [](long n) {
         std::string text;
         fail_allocation(n);
         quarn::outcome result = quarn::list_rule(*dnat, stored, text);
         fail_none();
         return std::pair{std::move(result), text};
     }},
    {"save_rule", [](long n) {
         std::string text;
         fail_allocation(n);
         quarn::outcome result = quarn::save_rule(*dnat, stored, text);
         fail_none();
         return std::pair{std::move(result), text};
     }},
    {"translate_rule", [](long n) {
         quarn::translation out;
         fail_allocation(n);
         quarn::outcome result = quarn::translate_rule(*dnat, stored, out);
         fail_none();
         return std::pair{std::move(result), out.text};
     }},
    {"help_text", [](long n) {
         std::string text;
         fail_allocation(n);
         quarn::outcome result = quarn::help_text(*dnat, text);
         fail_none();
         return std::pair{std::move(result), text};
     }},
    {"run_guarded", [](long n) {
         fail_allocation(n);
         quarn::outcome result = quarn::run_guarded([] {
             const std::string text(100, 'x');
             static_cast<void>(text);
         });
         fail_none();
         return std::pair{std::move(result), std::string()};
     }},
    {"set_service_table", [](long n) {
         std::vector<std::pair<std::string, int>> table = {{"http", 80}, {"https-alternative", 8443}};
         fail_allocation(n);
         quarn::outcome result = quarn::set_service_table(std::move(table));
         fail_none();
         return std::pair{std::move(result), std::to_string(quarn_service_to_port("http", nullptr))};
     }},
    {"load_service_file", [](long n) {
         std::string error;
         fail_allocation(n);
         const bool ok = quarn::load_service_file(services_path, error);
         fail_none();
         return std::pair{from_error(ok, error), std::string()};
     }},
};

TEST_F(HostAllocationFailure, EachAllocationOfEachCallFailsCleanly)
{
    for (const host_case &c : host_cases) {
        SCOPED_TRACE(c.name);
        const auto usual = c.call(-1);
        long out_of_memory = 0;
        long n = 0;
        for (;; ++n) {
            std::pair<quarn::outcome, std::string> got;
            try {
                got = c.call(n);
            } catch (const std::bad_alloc &) {
                // <quarn/host.hpp> gives out of memory, its own or the
                // library's, as std::bad_alloc.
                got = {quarn::outcome{false, 1, "out of memory"}, std::string()};
            } catch (...) {
                fail_none();
                ADD_FAILURE() << "an exception left the call when allocation " << n << " failed";
                break;
            }
            if (!failed_one)
                break;  // the call makes fewer allocations
            if (got.first.ok == usual.first.ok && got.first.message == usual.first.message
                && got.second == usual.second)
                continue;  // the host did without that allocation
            ++out_of_memory;
            EXPECT_FALSE(got.first.ok) << "allocation " << n;
            EXPECT_EQ(got.first.status, 1) << "allocation " << n;
            EXPECT_EQ(got.first.message, "out of memory") << "allocation " << n;
            ASSERT_EQ(std::current_exception(), nullptr);
        }
        // The host is whole after every failure.
        const auto again = c.call(-1);
        EXPECT_EQ(again.first.ok, usual.first.ok);
        EXPECT_EQ(again.first.message, usual.first.message);
        EXPECT_EQ(again.second, usual.second);
        EXPECT_GT(out_of_memory, 0) << "no allocation of " << n << " was seen to fail";
    }
    quarn::set_service_table({{"http", 80}});
}

} // namespace
