// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The host's promises on its failure paths: which quarn_strdup copy a caught
// fatal error frees, and calls from several threads taking turns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fixture.hpp"
#include "heap_count.hpp"
#include "quarn/host.h"
#include "descriptor_calls.hpp"

namespace {

constexpr uint16_t IPV4 = 2;

class HostContract : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(fixture::descriptor("DNAT", IPV4, 0), nullptr); }
};

// ---- what the host frees after a caught fatal error ----

char *copy_of(std::size_t length, char fill)
{
    const std::string text(length, fill);
    return quarn_strdup(text.c_str());
}

void fail_now()
{
    qn_params->fatal_error(BAD_PARAMETER, "failed");
}

// Sequences a callback may run under the copy rule of quarn.h. Copies of
// different sizes, so that malloc does not hand a freed block out again and
// hide a second free.
struct sequence {
    const char *name;
    void (*body)();
    bool ok;
};
const sequence allowed_sequences[] = {
    {"copy, fail", [] {
         copy_of(10, 'a');
         fail_now();
     }, false},
    {"copy, free, copy, fail", [] {
         std::free(copy_of(10, 'a'));
         copy_of(300, 'b');
         fail_now();
     }, false},
    {"three copies, each freed before the next, fail", [] {
         std::free(copy_of(10, 'a'));
         std::free(copy_of(300, 'b'));
         copy_of(5000, 'c');
         fail_now();
     }, false},
    {"fail with no copy", [] { fail_now(); }, false},
    {"copy, free, return", [] { std::free(copy_of(10, 'a')); }, true},
};

// No sequence frees a block twice (the allocator, AddressSanitizer or
// valgrind would stop the run) or frees a block the caller still holds (a
// copy made before the call stays readable), and none leaves memory behind.
TEST_F(HostContract, NoAllowedSequenceFreesABlockTwiceOrLosesOne)
{
    const bool counted = heap_count::counts_the_heap();
    char *before_the_call = quarn_strdup("made outside any guarded call");
    for (const sequence &s : allowed_sequences) {
        SCOPED_TRACE(s.name);
        const std::size_t before = heap_count::heap_in_use();
        for (int round = 0; round < 200; ++round) {
            const quarn::outcome result = quarn::run_guarded(s.body);
            ASSERT_EQ(result.ok, s.ok) << result.message;
        }
        if (counted) {
            EXPECT_LT(heap_count::heap_in_use(), before + 16 * 1024) << "copies were left behind";
        }
    }
    EXPECT_STREQ(before_the_call, "made outside any guarded call");
    std::free(before_the_call);
    // The blocks freed twice would have stopped the run by now; what was
    // left behind could not be counted.
    SKIP_UNLESS_THE_HEAP_IS_COUNTED();
}

// The plug-in's own failures: the copy of --to-destination it held is freed
// by the host, once, whichever check refused the text.
TEST_F(HostContract, ThePluginsFailuresLeaveNothingBehind)
{
    SKIP_UNLESS_THE_HEAP_IS_COUNTED();
    const char *refused[] = {"10.0.0.300", "10.0.0.1-10.0.0.x", "10.0.0.1:90-80", "[::1]:80",
                             "10.0.0.1:x", "10.0.0.1:80-90/100/7"};
    const target_descriptor *target = fixture::descriptor("DNAT", IPV4, 2);
    ASSERT_NE(target, nullptr);
    std::vector<unsigned char> data;
    const std::size_t before = heap_count::heap_in_use();
    for (int round = 0; round < 500; ++round) {
        for (const char *text : refused) {
            std::vector<std::string_view> words = {"--to-destination", text};
            ASSERT_FALSE(quarn::build_rule(*target, 6, words, data).ok) << text;
        }
    }
    EXPECT_LT(heap_count::heap_in_use(), before + 16 * 1024);
}

// ---- calls take turns ----

// Another thread inside the host, in a guarded call, until release().
class other_thread_inside {
public:
    other_thread_inside()
        : thread_([this] {
              quarn::run_guarded([this] {
                  inside_ = true;
                  while (!released_)
                      std::this_thread::yield();
              });
          })
    {
        while (!inside_)
            std::this_thread::yield();
    }
    ~other_thread_inside() { release(); }
    void release()
    {
        released_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> inside_{false};
    std::atomic<bool> released_{false};
    std::thread thread_;
};

// Runs call on a thread of its own while another thread is inside the
// host: true when it was still waiting after a while, and returned once
// the other thread left.
template <typename Call>
bool waits_for_the_thread_inside(Call &&call)
{
    other_thread_inside other;
    std::atomic<bool> done{false};
    std::thread caller([&] {
        call();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool waited = !done;
    other.release();
    caller.join();
    return waited && done;
}

// A C call's status and message as an outcome.
template <typename Call>
quarn::outcome c_outcome(Call &&call)
{
    char *message = nullptr;
    const int status = call(&message);
    quarn::outcome result{status == 0, status, message != nullptr ? message : ""};
    quarn_free(message);
    return result;
}

struct host_call_case {
    const char *name;
    std::function<quarn::outcome()> call;
};

std::vector<host_call_case> calls_with_a_result()
{
    static std::vector<unsigned char> stored(20);
    static std::string text;
    static quarn::translation translated;
    static const std::vector<std::string_view> words = {"--to-destination", "10.0.0.1"};
    const target_descriptor *dnat = fixture::descriptor("DNAT", IPV4, 0);
    const quarn_registration *c_dnat = quarn::registration_of(*dnat).handle();
    auto error_of = [](bool ok, const std::string &error) {
        return ok ? quarn::outcome{} : quarn::outcome{false, 1, error};
    };
    // The C++ layer of <quarn/host.hpp>, named by the C call it makes.
    return {
        {"quarn_build_rule_into", [=] { return quarn::build_rule(*dnat, 6, words, stored); }},
        {"quarn_list_rule", [=] { return quarn::list_rule(*dnat, stored, text); }},
        {"quarn_save_rule", [=] { return quarn::save_rule(*dnat, stored, text); }},
        {"quarn_translate_rule", [=] { return quarn::translate_rule(*dnat, stored, translated); }},
        {"quarn_help_text", [=] { return quarn::help_text(*dnat, text); }},
        {"quarn_run_guarded", [] { return quarn::run_guarded([] {}); }},
        {"quarn_load_plugins", [=] {
             std::string error;
             return error_of(quarn::load_plugins(QUARN_TEST_PLUGIN_DIR, error), error);
         }},
        // A target that is there is found without waiting (below); one
        // that is not waits, as its message may name a refused plug-in.
        {"quarn_find_target", [=] {
             std::string error;
             return error_of(bool(quarn::find_target("NOPE", IPV4, -1, error)), error);
         }},
        {"quarn_load_service_file", [=] {
             std::string error;
             return error_of(quarn::load_service_file("/nonexistent", error), error);
         }},
        {"quarn_set_service_table", [] { return quarn::set_service_table({{"http", 80}}); }},
        {"quarn_use_system_services", [] { return quarn::use_system_services(); }},
        // The C interface of <quarn/host.h> itself.
        {"quarn_build_rule", [=] {
             static const char *const c_words[] = {"--to-destination", "10.0.0.1"};
             unsigned char *data = nullptr;
             return c_outcome([&](char **message) {
                 const int status = quarn_build_rule(c_dnat, 6, c_words, 2, &data, message);
                 quarn_free(data);
                 return status;
             });
         }},
        {"quarn_list_rule", [=] {
             return c_outcome([&](char **message) {
                 char *words = nullptr;
                 const int status = quarn_list_rule(c_dnat, stored.data(), 20, 0, &words, message);
                 quarn_free(words);
                 return status;
             });
         }},
        {"quarn_load_plugins", [] {
             return c_outcome([](char **message) {
                 return quarn_load_plugins(QUARN_TEST_PLUGIN_DIR, message);
             });
         }},
        {"quarn_find_target", [] {
             return c_outcome([](char **message) {
                 return quarn_find_target("NOPE", IPV4, -1, message) != nullptr ? 0 : 2;
             });
         }},
    };
}

TEST_F(HostContract, ASecondThreadWaitsWhileOneIsInsideThenRuns)
{
    for (const host_call_case &c : calls_with_a_result()) {
        SCOPED_TRACE(c.name);
        quarn::outcome result;
        EXPECT_TRUE(waits_for_the_thread_inside([&] { result = c.call(); }));
        if (std::string_view(c.name) == "quarn_load_service_file") {
            EXPECT_EQ(result.message.rfind("cannot read /nonexistent: ", 0), 0u) << result.message;
        } else if (std::string_view(c.name) == "quarn_find_target") {
            EXPECT_EQ(result.message, "unknown target \"NOPE\"");
        } else {
            EXPECT_TRUE(result.ok) << result.message;
        }
    }
    fixture::install_services();
}

// The operations that plug-ins call wait their turn too; the registration
// accessors, and the look-up of a target that is there, do not wait at all.
TEST_F(HostContract, OperationsOfPluginsWaitAndAccessorsDoNot)
{
    qn_xlate_buffer *const buffer = quarn::xlate_buffer_new();
    ASSERT_NE(buffer, nullptr);
    const struct {
        const char *name;
        std::function<void()> call;
    } waiting[] = {
        {"quarn_strdup", [] { std::free(quarn_strdup("x")); }},
        {"quarn_service_to_port", [] { EXPECT_EQ(quarn_service_to_port("http", nullptr), 80); }},
        {"quarn_option_parse", [] {
             option_call call{};
             quarn_option_parse(&call);
         }},
        {"qn_xlate_add", [buffer] { qn_xlate_add(buffer, "x"); }},
        {"quarn_register_targets", [] { quarn_register_targets(nullptr, 0); }},
    };
    for (const auto &c : waiting) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(waits_for_the_thread_inside(c.call));
    }
    EXPECT_STREQ(quarn::xlate_buffer_text(buffer).data(), "x");
    quarn::xlate_buffer_free(buffer);

    other_thread_inside other;
    const std::size_t count = quarn_registration_count();
    EXPECT_GE(count, 6u);
    EXPECT_NE(quarn_registration_at(0), nullptr);
    EXPECT_EQ(quarn::registrations().size(), count);
    std::string error;
    EXPECT_NE(quarn::find_target("DNAT", IPV4, 0, error), nullptr) << error;
    EXPECT_NE(quarn_find_target("REDIRECT", IPV4, -1, nullptr), nullptr);
}

// A fatal error raised outside any guarded call, on a thread that is not
// inside, waits for the thread inside to leave before it ends the run.
TEST_F(HostContract, AFatalErrorFromAnotherThreadEndsTheRunOnceTheHostIsFree)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<bool> entered{false};
            std::thread inside([&] {
                quarn::run_guarded([&] {
                    entered = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    std::fputs("the thread inside leaves\n", stderr);
                });
            });
            inside.detach();
            while (!entered)
                std::this_thread::yield();
            qn_params->fatal_error(BAD_PARAMETER, "from the other thread");
        },
        testing::ExitedWithCode(2),
        testing::Eq("the thread inside leaves\nquarn: from the other thread\n"));
}

} // namespace
