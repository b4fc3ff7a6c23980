// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The host takes no calls from its callbacks: each of its calls, made from
// inside each kind of callback, is refused with status 1, and the call that
// runs the callback goes on as if nothing had been tried.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fixture.hpp"
#include "descriptor_calls.hpp"

namespace {

constexpr uint16_t IPV4 = 2;

std::string reentry(const char *name)
{
    return std::string(name)
           + ": called from inside a plug-in callback (the host does not take calls from its "
             "callbacks)";
}

enum class callback { none, parse, final_check, print, save, translate, help };

// A host call tried from inside a callback, on the real plug-in's DNAT
// descriptor with data that the host would accept from outside.
struct inner_call {
    const char *name;
    quarn::outcome (*call)();
};

// Looked up before any callback runs (a look-up is a host call too).
const target_descriptor *dnat_descriptor = nullptr;
const target_descriptor &dnat()
{
    return *dnat_descriptor;
}

std::vector<unsigned char> &stored()
{
    static std::vector<unsigned char> data = fixture::build("DNAT", IPV4, 0, 6,
                                                            {"--to-destination", "10.0.0.1:80"})
                                                 .data;
    return data;
}

quarn::outcome from_error(bool ok, const std::string &error)
{
    return ok ? quarn::outcome{} : quarn::outcome{false, 1, error};
}

const inner_call inner_calls[] = {
    {"quarn_build_rule_into", [] {
         const std::vector<std::string_view> words = {"--to-destination", "10.0.0.2"};
         std::vector<unsigned char> data;
         return quarn::build_rule(dnat(), 6, words, data);
     }},
    {"quarn_list_rule", [] {
         std::string text;
         return quarn::list_rule(dnat(), stored(), text);
     }},
    {"quarn_save_rule", [] {
         std::string text;
         return quarn::save_rule(dnat(), stored(), text);
     }},
    {"quarn_translate_rule", [] {
         quarn::translation out;
         return quarn::translate_rule(dnat(), stored(), out);
     }},
    {"quarn_help_text", [] {
         std::string text;
         return quarn::help_text(dnat(), text);
     }},
    {"quarn_run_guarded", [] { return quarn::run_guarded([] {}); }},
    {"quarn_load_plugins", [] {
         std::string error;
         return from_error(quarn::load_plugins(QUARN_TEST_PLUGIN_DIR, error), error);
     }},
    {"quarn_find_target", [] {
         std::string error;
         return from_error(quarn::find_target("DNAT", IPV4, 0, error) != nullptr, error);
     }},
    {"quarn_load_service_file", [] {
         std::string error;
         return from_error(quarn::load_service_file("/nonexistent", error), error);
     }},
    {"quarn_set_service_table", [] { return quarn::set_service_table({{"http", 80}}); }},
};

// The test's choice: which callback tries which call, and what it got.
struct attempt_state {
    callback where = callback::none;  // no attempt
    const inner_call *what = nullptr;
    void (*no_report)() = nullptr;  // a call with no result, made instead
    int tries = 0;
    quarn::outcome got;
};
attempt_state attempt;

void try_from(callback here)
{
    if (here != attempt.where)
        return;
    ++attempt.tries;
    if (attempt.no_report != nullptr)
        attempt.no_report();  // refused by a jump back to this callback's guard
    else
        attempt.got = attempt.what->call();
}

const option_entry reentering_options[] = {{"word", KIND_TEXT, 0, 0, 0, 0, 0, 0, 0, 0},
                                           option_entry{}};

// A descriptor whose every callback does its own work around the attempt.
target_descriptor reentering_target()
{
    target_descriptor target = fixture::test_target("REENTER", IPV4, 4);
    target.option_table = reentering_options;
    target.parse_fn = [](option_call *call) {
        quarn_option_parse(call);
        try_from(callback::parse);
        static_cast<unsigned char *>(call->target_data)[0] = 0x11;
    };
    target.final_check_fn = [](final_check_call *call) {
        try_from(callback::final_check);
        static_cast<unsigned char *>(call->target_data)[3] = 0xfc;
    };
    target.print_fn = [](const void *, const target_entry *, int) {
        std::fputs(" before", stdout);
        try_from(callback::print);
        std::fputs(" after", stdout);
    };
    target.save_fn = [](const void *, const target_entry *) {
        std::fputs(" --before", stdout);
        try_from(callback::save);
        std::fputs(" --after", stdout);
    };
    target.translate_fn = [](qn_xlate_buffer *buffer, const xlate_params *) {
        qn_xlate_add(buffer, "before");
        try_from(callback::translate);
        qn_xlate_add(buffer, " after");
        return 1;
    };
    target.help_fn = [] {
        std::fputs("help before", stdout);
        try_from(callback::help);
        std::puts(" after");
    };
    return target;
}

// Runs the call that drives the callback where, and gives its outcome and
// what it produced.
quarn::outcome run_outer(callback where, std::string &produced)
{
    static const target_descriptor target = reentering_target();
    const std::vector<unsigned char> data = {1, 2, 3, 4};
    produced.clear();
    switch (where) {
    case callback::none:
    case callback::parse:
    case callback::final_check: {
        const std::vector<std::string_view> words = {"--word", "x"};
        std::vector<unsigned char> built;
        quarn::outcome result = quarn::build_rule(target, 6, words, built);
        produced = fixture::hex(built);
        return result;
    }
    case callback::print:
        return quarn::list_rule(target, data, produced);
    case callback::save:
        return quarn::save_rule(target, data, produced);
    case callback::translate: {
        quarn::translation out;
        quarn::outcome result = quarn::translate_rule(target, data, out);
        produced = out.text;
        return result;
    }
    case callback::help:
        return quarn::help_text(target, produced);
    }
    return {};
}

struct callback_case {
    const char *name;
    callback where;
    const char *produced;  // by the outer call, when nothing went wrong
};
const callback_case callback_cases[] = {
    {"parse", callback::parse, "11 00 00 fc"},
    {"final check", callback::final_check, "11 00 00 fc"},
    {"print", callback::print, " before after"},
    {"save", callback::save, " --before --after"},
    {"translate", callback::translate, "before after"},
    {"help", callback::help, "help before after\n"},
};

void PrintTo(const callback_case &c, std::ostream *out)
{
    *out << c.name;
}

class HostReentry : public testing::TestWithParam<callback_case> {
protected:
    void SetUp() override
    {
        dnat_descriptor = fixture::descriptor("DNAT", IPV4, 0);
        ASSERT_NE(dnat_descriptor, nullptr);
        ASSERT_EQ(stored().size(), 20u);
    }
    void TearDown() override
    {
        attempt = attempt_state{};
        fixture::install_services();
    }
};

TEST_P(HostReentry, EveryHostCallIsRefusedAndTheOuterCallGoesOn)
{
    const callback_case &c = GetParam();
    for (const inner_call &inner : inner_calls) {
        SCOPED_TRACE(inner.name);
        attempt = attempt_state{};
        attempt.where = c.where;
        attempt.what = &inner;
        std::string produced;
        const quarn::outcome outer = run_outer(c.where, produced);
        ASSERT_TRUE(outer.ok) << outer.message;
        EXPECT_EQ(produced, c.produced);
        ASSERT_EQ(attempt.tries, 1);
        EXPECT_FALSE(attempt.got.ok);
        EXPECT_EQ(attempt.got.status, 1);
        EXPECT_EQ(attempt.got.message, reentry(inner.name));
    }
    // And the host is whole: the same calls from outside work.
    for (const inner_call &inner : inner_calls) {
        SCOPED_TRACE(inner.name);
        const quarn::outcome result = inner.call();
        if (std::string_view(inner.name) == "quarn_load_service_file")
            EXPECT_EQ(result.message.rfind("cannot read /nonexistent: ", 0), 0u) << result.message;
        else
            EXPECT_TRUE(result.ok) << result.message;
    }
}

// A call with no result to carry a refusal raises it as a fatal error: the
// callback's guard catches it, and the outer call fails with it. (The
// registration accessors are not refused: they read without the lock.)
TEST_P(HostReentry, ACallWithNoResultFailsTheOuterCall)
{
    const callback_case &c = GetParam();
    const struct {
        const char *name;
        void (*call)();
    } cases[] = {
        {"quarn_register_targets", [] { quarn_register_targets(nullptr, 0); }},
    };
    for (const auto &inner : cases) {
        SCOPED_TRACE(inner.name);
        attempt = attempt_state{};
        attempt.where = c.where;
        attempt.no_report = inner.call;
        std::string produced = "left over";
        const quarn::outcome outer = run_outer(c.where, produced);
        EXPECT_FALSE(outer.ok);
        EXPECT_EQ(outer.status, 1);
        EXPECT_EQ(outer.message, reentry(inner.name));
        EXPECT_EQ(attempt.tries, 1);
        if (c.where != callback::parse && c.where != callback::final_check) {
            EXPECT_EQ(produced, "") << "nothing half-done is handed back";
        }
    }
    attempt = attempt_state{};
    std::string produced;
    const quarn::outcome again = run_outer(c.where, produced);
    ASSERT_TRUE(again.ok) << again.message;
    EXPECT_EQ(produced, c.produced);
}

INSTANTIATE_TEST_SUITE_P(FromEachCallback, HostReentry, testing::ValuesIn(callback_cases),
                         [](const testing::TestParamInfo<callback_case> &info) {
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

} // namespace
