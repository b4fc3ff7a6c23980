// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The C interface for host programs (<quarn/host.h>) against the C++ layer
// over it and the plug-in itself: the same data, texts, statuses and
// messages for accepted and refused rules; registrations, options, services
// and translation buffers as the plug-in and the program gave them; misuse
// refused without a crash.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fixture.hpp"
#include "quarn/host.h"
#include "test_support.hpp"

namespace {

// A text the C interface handed back, released when the test is done with it.
std::string take(char *text)
{
    // A NULL text becomes "(null)", since a std::string can't be made from a null pointer; a
    // missing message then fails a comparison instead of crashing the test.
    std::string copy = text != nullptr ? text : "(null)";
    // The copy is made first, because the text is gone after this; a caller must not use or
    // release its pointer again.
    quarn_free(text);
    return copy;
}

// One rule as a program would hand it to quarn_build_rule. Whether it is accepted is not recorded
// here: the C++ layer's answer decides that when the test runs.
struct c_rule_case {
    const char *name;
    uint16_t family;
    int revision;
    uint16_t protocol;
    // Plain C strings, so that words.data() can go to the C call as it is; the count goes beside
    // it, and no NULL ends the list.
    std::vector<const char *> words;
};

// What a failing case shows (the record itself has padding bytes).
void PrintTo(const c_rule_case &rule, std::ostream *out)
{
    *out << rule.name << " family " << rule.family << " revision " << rule.revision
         << " protocol " << rule.protocol << ":";
    for (const char *word : rule.words)
        *out << " " << word;
}

// Holds no state of its own; each c_rule_case in the list below becomes one run of the test.
class CHostRules : public ::testing::TestWithParam<c_rule_case> {};

// Every step through the C calls gives what the C++ calls give.
TEST_P(CHostRules, MatchTheCppApi)
{
    const c_rule_case &rule = GetParam();
    const target_descriptor *descriptor =
        fixture::descriptor(rule.name, rule.family, rule.revision);
    ASSERT_NE(descriptor, nullptr);
    const quarn_registration *target = quarn::registration_of(*descriptor).handle();
    // A pointer that is not NULL and must not be followed: the check after the call passes only if
    // a successful call sets the message to NULL itself.
    char *message = reinterpret_cast<char *>(1);
    EXPECT_EQ(quarn_find_target(rule.name, rule.family, rule.revision, &message), target);
    EXPECT_EQ(message, nullptr);

    std::vector<std::string_view> words(rule.words.begin(), rule.words.end());
    // The C++ layer builds the rule first, and its outcome is the yardstick for both the accepted
    // and the refused path below.
    const fixture::built expected = fixture::build(*descriptor, rule.protocol, words);

    // Not NULL at the start for the same reason as the message: a refused build has to clear it.
    unsigned char *data = reinterpret_cast<unsigned char *>(1);
    const int status = quarn_build_rule(target, rule.protocol, rule.words.data(),
                                        rule.words.size(), &data, &message);
    // A refused rule must agree in status and message and leave no data; there is nothing to
    // render, so the test ends here.
    if (!expected.result.ok) {
        EXPECT_EQ(status, expected.result.status);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(take(message), expected.result.message);
        return;
    }
    // The streamed part runs only when the assertion fails, so take() releases a message just in
    // that case.
    ASSERT_EQ(status, 0) << take(message);
    ASSERT_EQ(message, nullptr);
    ASSERT_NE(data, nullptr);
    // The C call reports no size for its block, so the length comes from the descriptor. The bytes
    // are copied so that the block can be released before any check can end the test.
    const std::vector<unsigned char> bytes(data, data + descriptor->data_size);
    quarn_free(data);
    // Compared as hex so that a failure shows readable bytes.
    EXPECT_EQ(fixture::hex(bytes), fixture::hex(expected.data));

    std::string text;
    char *c_text = nullptr;
    // From here on both layers get the same bytes, so a difference in a text comes from the
    // rendering and not from the build.
    ASSERT_TRUE(quarn::list_rule(*descriptor, bytes, text, 0).ok);
    EXPECT_EQ(quarn_list_rule(target, bytes.data(), bytes.size(), 0, &c_text, &message), 0);
    EXPECT_EQ(take(c_text), text);
    ASSERT_TRUE(quarn::save_rule(*descriptor, bytes, text).ok);
    EXPECT_EQ(quarn_save_rule(target, bytes.data(), bytes.size(), &c_text, &message), 0);
    EXPECT_EQ(take(c_text), text);
    quarn::translation translation;
    ASSERT_TRUE(quarn::translate_rule(*descriptor, bytes, translation).ok);
    // Starts at a value that is neither 0 nor 1, so a result the call did not write would show.
    int translated = -1;
    EXPECT_EQ(quarn_translate_rule(target, bytes.data(), bytes.size(), &translated, &c_text,
                                   &message),
              0);
    EXPECT_EQ(translated, translation.result);
    EXPECT_EQ(take(c_text), translation.text);
    ASSERT_TRUE(quarn::help_text(*descriptor, text).ok);
    EXPECT_EQ(quarn_help_text(target, &c_text, &message), 0);
    EXPECT_EQ(take(c_text), text);
    EXPECT_EQ(message, nullptr);
}

// Each case reads target, family (2 is IPv4, 10 is IPv6), revision, protocol (6 is TCP, 17 is UDP)
// and words. With no words at all, words.data() may be NULL with a count of 0, so that input is
// covered too. Accepted and refused rules can stand in any order, as the test picks its path from
// the C++ outcome.
INSTANTIATE_TEST_SUITE_P(
    Rules, CHostRules,
    ::testing::Values(
        c_rule_case{"DNAT", 2, 2, 6, {"--to-destination", "10.0.0.1:80-90", "--random"}},
        c_rule_case{"DNAT", 2, 0, 17, {"--to-destination", "10.0.0.1-10.0.0.9:53"}},
        c_rule_case{"DNAT", 10, 1, 6, {"--to-destination", "[2001:db8::1]:8080", "--persistent"}},
        // Accepted, and no translation: 0 with nothing, not a failure.
        c_rule_case{"DNAT", 10, 2, 6, {"--to-destination", "[2001:db8::1]:80-90/100"}},
        c_rule_case{"REDIRECT", 10, 0, 17, {"--to-ports", "5353"}},
        c_rule_case{"REDIRECT", 2, 0, 6, {}},
        // Refused by the plug-in, and by the host.
        c_rule_case{"DNAT", 2, 2, 0, {"--to-destination", "10.0.0.1:80"}},
        c_rule_case{"DNAT", 10, 1, 6, {"--to-destination", "[2001:db8::1]:80-90/100"}},
        c_rule_case{"REDIRECT", 2, 0, 6, {"--to-ports", "90-80"}},
        c_rule_case{"DNAT", 2, 2, 6, {"--to-destination"}},
        c_rule_case{"DNAT", 2, 2, 6, {"--random", "--random"}},
        c_rule_case{"DNAT", 2, 2, 6, {"--random"}},
        c_rule_case{"REDIRECT", 2, 0, 6, {"--to-destination", "10.0.0.1"}},
        c_rule_case{"REDIRECT", 2, 0, 6, {"8080"}}));

TEST(CHostLookups, RegistrationsAndRefusedNames)
{
    ASSERT_NE(fixture::descriptor("DNAT", 2, 2), nullptr);  // loaded
    char *message = nullptr;
    // The fixture has loaded the plug-in already, so this load, with its targets in place, must
    // still answer 0. It comes before the list is read, so the count and the list describe the
    // same state.
    EXPECT_EQ(quarn_load_plugins(QUARN_TEST_PLUGIN_DIR, &message), 0) << take(message);
    const std::vector<quarn::registration> all = quarn::registrations();
    ASSERT_EQ(quarn_registration_count(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        // What the accessors say is what the plug-in's descriptor holds.
        const target_descriptor &d = *quarn::descriptor_of(all[i]);
        const quarn_registration *r = quarn_registration_at(i);
        // The same pointer, not just equal contents: the C and C++ layers hand out one handle for
        // each registration, so handles can be compared.
        EXPECT_EQ(r, all[i].handle());
        EXPECT_STREQ(quarn_registration_name(r), d.target_name);
        EXPECT_EQ(quarn_registration_family(r), d.family);
        EXPECT_EQ(quarn_registration_revision(r), d.revision);
        EXPECT_EQ(quarn_registration_data_size(r), d.data_size);
        size_t count = 0;
        // A value the accessor would not give, so flags left unwritten show up.
        unsigned int flags = 99;
        // The table ends at the entry without a name. count is the index during the loop and the
        // number of options after it.
        for (const option_entry *o = d.option_table; o->name != nullptr; ++o, ++count) {
            EXPECT_STREQ(quarn_registration_option(r, count, &flags), o->name);
            // The plug-in's own kind and flag bits are translated into the C interface's: a
            // mandatory option that takes a text gives both bits, an optional one without an
            // argument gives 0.
            EXPECT_EQ(flags, (o->kind == KIND_TEXT ? QUARN_OPTION_ARGUMENT : 0u)
                                 | ((o->flags & OPTION_MANDATORY) != 0 ? QUARN_OPTION_REQUIRED : 0u));
        }
        // One past the last option gives NULL and also clears the flags, so a caller that walks
        // the options by index does not keep the previous option's bits.
        EXPECT_EQ(quarn_registration_option(r, count, &flags), nullptr);
        EXPECT_EQ(flags, 0u);
        EXPECT_EQ(all[i].options().size(), count);
    }
    // One past the last index gives NULL, and so do the accessors when given no registration.
    EXPECT_EQ(quarn_registration_at(all.size()), nullptr);
    EXPECT_EQ(quarn_registration_name(nullptr), nullptr);
    EXPECT_EQ(quarn_registration_option(nullptr, 0, nullptr), nullptr);

    // A misspelt name, two real names with a revision that has no target, and an empty name.
    const struct {
        const char *name;
        uint16_t family;
        int revision;
    } refused[] = {{"DNTA", 2, -1}, {"REDIRECT", 10, 2}, {"DNAT", 2, 1}, {"", 2, -1}};
    for (const auto &lookup : refused) {
        SCOPED_TRACE(lookup.name);
        std::string expected;
        // The C++ lookup supplies the expected text, so its wording is not repeated here; the C
        // lookup must refuse with the same message.
        ASSERT_FALSE(quarn::find_target(lookup.name, lookup.family, lookup.revision, expected));
        EXPECT_EQ(quarn_find_target(lookup.name, lookup.family, lookup.revision, &message),
                  nullptr);
        EXPECT_EQ(take(message), expected);
        // No message wanted: the same answer.
        EXPECT_EQ(quarn_find_target(lookup.name, lookup.family, lookup.revision, nullptr),
                  nullptr);
    }

    EXPECT_EQ(quarn_load_plugins("/nonexistent-quarn-dir", &message), 2);
    EXPECT_EQ(take(message), "no plug-in found in /nonexistent-quarn-dir");
    // This text too belongs to the caller, which is why it goes through take().
    EXPECT_EQ(take(quarn_default_plugin_path()), quarn::default_plugin_path());
}

// The names of statuses and families.
TEST(CHostNames, StatusesAndFamilies)
{
    EXPECT_STREQ(quarn_status_text(QUARN_OK), "ok");
    EXPECT_STREQ(quarn_status_text(QUARN_HOST_FAULT), "host fault");
    EXPECT_STREQ(quarn_status_text(QUARN_BAD_INPUT), "bad input");
    EXPECT_STREQ(quarn_status_text(QUARN_NO_MEMORY), "out of memory");
    // Numbers outside the set still get a text and not NULL, so a program can print any status
    // directly.
    EXPECT_STREQ(quarn_status_text(4), "unknown status");
    EXPECT_STREQ(quarn_status_text(-1), "unknown status");
    EXPECT_STREQ(quarn_family_name(QUARN_FAMILY_IPV4), "IPv4");
    EXPECT_STREQ(quarn_family_name(QUARN_FAMILY_IPV6), "IPv6");
    // The two layers differ here: for a family without a name C gives NULL, while C++ gives the
    // number as text.
    EXPECT_EQ(quarn_family_name(7), nullptr);
    EXPECT_EQ(quarn::family_name(7), "7");
    // The plug-in interface's numbers are the same.
    EXPECT_EQ(QUARN_BAD_INPUT, BAD_PARAMETER);
    EXPECT_STREQ(QUARN_VERSION_TEXT, QUARN_SONAME);
}

// A plug-in routine that the program calls itself: its fatal error comes
// back from quarn_run_guarded as status and message, and the program goes
// on; a routine that returns gives 0.
TEST(CHostGuardedRuns, FatalErrorsComeBackAsAStatus)
{
    ASSERT_NE(fixture::descriptor("DNAT", 2, 2), nullptr);  // the host is set up
    char *message = reinterpret_cast<char *>(1);
    int calls = 0;
    // A lambda without captures converts to the plain function pointer the C call takes, so the
    // counter has to travel through the context pointer.
    EXPECT_EQ(quarn_run_guarded([](void *context) { ++*static_cast<int *>(context); }, &calls,
                                &message),
              QUARN_OK);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(message, nullptr);
    // The format and its arguments are put together before the message comes back: "bad %s %d"
    // with "port" and 7 reads "bad port 7".
    EXPECT_EQ(quarn_run_guarded(
                  [](void *) { qn_params->fatal_error(BAD_PARAMETER, "bad %s %d", "port", 7); },
                  nullptr, &message),
              QUARN_BAD_INPUT);
    EXPECT_EQ(take(message), "bad port 7");
    // A missing function is the program's mistake, reported as a host fault with a message that
    // names the call.
    EXPECT_EQ(quarn_run_guarded(nullptr, nullptr, &message), QUARN_HOST_FAULT);
    EXPECT_EQ(take(message), "quarn_run_guarded: no function");

    // The C++ layer: the same outcome. A plug-in's message that reads "out
    // of memory" is a fault like any other: only the host's own lack of
    // memory (quarn_failed_for_memory) is std::bad_alloc.
    const quarn::outcome refused =
        quarn::run_guarded([] { qn_params->fatal_error(BAD_PARAMETER, "bad %s", "port"); });
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.status, QUARN_BAD_INPUT);
    EXPECT_EQ(refused.message, "bad port");
    const quarn::outcome worded =
        quarn::run_guarded([] { qn_params->fatal_error(QUARN_HOST_FAULT, "out of memory"); });
    EXPECT_EQ(worded.status, QUARN_HOST_FAULT);
    EXPECT_EQ(quarn_failed_for_memory(), 0);
    // Begins like "out of memory" but differs after that; status and text must come through
    // unchanged.
    const quarn::outcome other_fault =
        quarn::run_guarded([] { qn_params->fatal_error(QUARN_HOST_FAULT, "out of luck"); });
    EXPECT_EQ(other_fault.status, QUARN_HOST_FAULT);
    EXPECT_EQ(other_fault.message, "out of luck");
}

// Whatever status a plug-in's fatal error passes, the call returns one of
// the set: BAD_PARAMETER is bad input, every other is a host fault with the
// plug-in's message.
int passed_status = 0;
// Reads the status from a global because the print callback has a fixed signature with no room for
// it; the guarded run below shares it.
void fail_with_passed_status()
{
    qn_params->fatal_error(passed_status, "failed with %d", passed_status);
}
// Stands in the descriptor as the print callback, so that quarn_list_rule reaches the fatal error
// from inside the host.
void print_failing(const void *, const target_entry *, int)
{
    fail_with_passed_status();
}

TEST(CHostStatuses, APluginsFatalErrorStatusBecomesOneOfTheSet)
{
    ASSERT_NE(fixture::descriptor("DNAT", 2, 2), nullptr);
    // A data size of 4 matches the block below, so the call gets past the size check and as far as
    // the callback.
    target_descriptor failing = fixture::test_target("FAILING", 2, 4);
    failing.print_fn = print_failing;
    const quarn_registration *target = quarn::registration_of(failing).handle();
    const unsigned char data[4] = {};
    // Even a fatal error that passes 0 must come back as a host fault, or a failed call would read
    // as a success.
    const struct {
        int passed;
        int returned;
    } cases[] = {{BAD_PARAMETER, QUARN_BAD_INPUT}, {42, QUARN_HOST_FAULT}, {0, QUARN_HOST_FAULT},
                 {-1, QUARN_HOST_FAULT}, {3, QUARN_HOST_FAULT}, {1, QUARN_HOST_FAULT}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.passed);
        // Set before both calls of the round, as each of them reads it when it fails.
        passed_status = c.passed;
        char *message = nullptr;
        // Not NULL at the start, so the check below proves that the failed call cleared it.
        char *text = reinterpret_cast<char *>(1);
        EXPECT_EQ(quarn_list_rule(target, data, sizeof data, 0, &text, &message), c.returned);
        EXPECT_EQ(take(message), "failed with " + std::to_string(c.passed));
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(quarn_failed_for_memory(), 0);
        // The same status without a descriptor or callback in between: the mapping must not depend
        // on which call set up the guard.
        EXPECT_EQ(quarn_run_guarded([](void *) { fail_with_passed_status(); }, nullptr, &message),
                  c.returned);
        EXPECT_EQ(take(message), "failed with " + std::to_string(c.passed));
    }
}

// What the callback below returns next; the test sets it before each call, since the signature
// leaves no other way in.
int translate_result = 0;
// Adds its text before returning, whatever the result, so a refused result also shows that text
// already written is dropped.
int translate_returning(qn_xlate_buffer *buffer, const xlate_params *)
{
    qn_xlate_add(buffer, "words");
    return translate_result;
}

TEST(CHostStatuses, ATranslateResultOtherThanZeroOrOneIsAFaultNamingTheCallback)
{
    ASSERT_NE(fixture::descriptor("DNAT", 2, 2), nullptr);
    target_descriptor odd = fixture::test_target("ODD", 2, 4);
    odd.translate_fn = translate_returning;
    const quarn_registration *target = quarn::registration_of(odd).handle();
    const unsigned char data[4] = {};
    // 256 has a low byte of 0, so it would pass for 0 if the result were narrowed to one byte
    // before the check.
    for (int result : {0, 1, 2, -1, 256}) {
        SCOPED_TRACE(result);
        translate_result = result;
        char *message = nullptr;
        char *text = nullptr;
        // Neither 0 nor 1, so both the stored result and the reset to 0 on a fault can be seen.
        int translated = 7;
        const int status = quarn_translate_rule(target, data, sizeof data, &translated, &text,
                                                &message);
        // The result does not decide whether there is text: with 0 the call still succeeds and
        // hands back "words".
        if (result == 0 || result == 1) {
            EXPECT_EQ(status, QUARN_OK);
            EXPECT_EQ(translated, result);
            EXPECT_EQ(take(text), "words");
        } else {
            EXPECT_EQ(status, QUARN_HOST_FAULT);
            EXPECT_EQ(translated, 0);
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(take(message), "the translate callback of target ODD (IPv4, revision 0) "
                                     "returned " + std::to_string(result) + ", not 0 or 1");
        }
    }
}

// Matching names from C: the whole name, a unique beginning, an ambiguous
// one with only the room given filled, the hint, and missing pointers.
TEST(CHostNames, MatchingAndClosestNames)
{
    const quarn_word names[] = {{"to-a", 4}, {"to-b", 4}, {"to-c", 4}, {"random", 6}};
    // Room for two indexes although three names begin with "to", to show that a short array is not
    // overrun.
    size_t index = 0, ambiguous[2] = {9, 9}, count = 9;
    // "rand" begins one name, so its index 3 comes back and the count of ambiguous names is 0.
    ASSERT_EQ(quarn_match_name(names, 4, "rand", 4, &index, ambiguous, 2, &count), QUARN_OK);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(count, 0u);
    // Length 2 makes the word "to", whatever follows it. No index is chosen; the count gives all 3
    // matches, while the array holds the first two, 0 and 1.
    ASSERT_EQ(quarn_match_name(names, 4, "to-xyz", 2, &index, ambiguous, 2, &count), QUARN_OK);
    EXPECT_EQ(index, QUARN_NO_NAME);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(ambiguous[0], 0u);
    EXPECT_EQ(ambiguous[1], 1u);
    EXPECT_EQ(quarn::match_name(std::vector<std::string_view>{"to-a", "to-b", "to-c"}, "to").ambiguous,
              (std::vector<size_t>{0, 1, 2}));
    // One letter short of "random", near enough for a hint; "persistent" is near none of the
    // names, which is still QUARN_OK but with QUARN_NO_NAME.
    ASSERT_EQ(quarn_closest_name(names, 4, "randm", 5, &index), QUARN_OK);
    EXPECT_EQ(index, 3u);
    ASSERT_EQ(quarn_closest_name(names, 4, "persistent", 10, &index), QUARN_OK);
    EXPECT_EQ(index, QUARN_NO_NAME);

    const target_descriptor *dnat = fixture::descriptor("DNAT", 2, 2);
    ASSERT_NE(dnat, nullptr);
    const quarn_registration *target = quarn::registration_of(*dnat).handle();
    // The index counts in the target's own options, so it can go straight to
    // quarn_registration_option. No array is fine as long as its room is given as 0.
    ASSERT_EQ(quarn_match_option(target, "to", 2, &index, nullptr, 0, &count), QUARN_OK);
    EXPECT_STREQ(quarn_registration_option(target, index, nullptr), "to-destination");
    EXPECT_EQ(quarn_match_name(names, 4, "to", 2, nullptr, nullptr, 0, nullptr), QUARN_HOST_FAULT);
    // Room for 1 but no array contradicts itself and is refused, unlike NULL with room 0 above.
    EXPECT_EQ(quarn_match_name(names, 4, "to", 2, &index, nullptr, 1, nullptr), QUARN_HOST_FAULT);
    EXPECT_EQ(quarn_match_option(nullptr, "to", 2, &index, nullptr, 0, nullptr), QUARN_HOST_FAULT);
    EXPECT_EQ(quarn_closest_name(nullptr, 1, "to", 2, &index), QUARN_HOST_FAULT);
}

// The rule built into the program's own block: the same bytes as the heap
// block, written only on success; a block of the wrong size is refused.
TEST(CHostBuildInto, SameDataAndNothingWrittenOnFailure)
{
    const target_descriptor *dnat = fixture::descriptor("DNAT", 2, 2);
    ASSERT_NE(dnat, nullptr);
    const quarn_registration *target = quarn::registration_of(*dnat).handle();
    const fixture::built expected = fixture::build("DNAT", 2, 2, 6, {"--to-destination", "10.0.0.1:80"});
    ASSERT_TRUE(expected.result.ok);
    // Words need not end in a NUL.
    const std::string text = "--to-destination10.0.0.1:80xyz";
    const quarn_word words[] = {{text.data(), 16}, {text.data() + 16, 11}};
    // Filled with 0xee so that a byte the call leaves unwritten differs from the expected data.
    std::vector<unsigned char> data(dnat->data_size, 0xee);
    char *message = nullptr;
    ASSERT_EQ(quarn_build_rule_into(target, 6, words, 2, data.data(), data.size(), &message), 0)
        << take(message);
    EXPECT_EQ(fixture::hex(data), fixture::hex(expected.data));

    // Port 99999 is above 65535, the highest a port can be, so this rule is refused.
    const quarn_word bad[] = {{"--to-destination", 16}, {"10.0.0.1:99999", 14}};
    // Filled again because the successful build above has overwritten the block; the comparison
    // below then shows a single changed byte.
    std::fill(data.begin(), data.end(), 0xee);
    EXPECT_EQ(quarn_build_rule_into(target, 6, bad, 2, data.data(), data.size(), &message), 2);
    // take() gives "(null)" for a missing message, so this asks for some message without fixing
    // its wording.
    EXPECT_NE(take(message), "(null)");
    EXPECT_EQ(data, std::vector<unsigned char>(dnat->data_size, 0xee));
    // One byte short is the program's mistake and gives 1, where the bad rule above gave 2. The
    // message begins with quarn_build_rule, without "_into", and its sizes, 43 and 44, follow the
    // target's data size.
    EXPECT_EQ(quarn_build_rule_into(target, 6, words, 2, data.data(), data.size() - 1, &message), 1);
    EXPECT_EQ(take(message), "quarn_build_rule: room for 43 bytes, not the target's 44");
}

// The service table set from C, read by the plug-in's port names, then the
// test's own table back.
TEST(CHostServices, TableFromNamesAndPorts)
{
    // Comes before the table is set: the fixture installs its own services on first use, which
    // would otherwise replace this table in the middle of the test.
    ASSERT_NE(fixture::descriptor("REDIRECT", 2, 0), nullptr);
    const quarn_service services[] = {{"web", 8081}, {"mail", 2525}};
    char *message = nullptr;
    ASSERT_EQ(quarn_set_service_table(services, 2, &message), 0) << take(message);
    fixture::built built = fixture::build("REDIRECT", 2, 0, 6, {"--to-ports", "mail"});
    EXPECT_TRUE(built.result.ok) << built.result.message;
    // "mail" must build the same bytes as its number 2525, which shows that the new table was
    // read.
    EXPECT_EQ(fixture::hex(built.data), fixture::hex(fixture::build("REDIRECT", 2, 0, 6, {"--to-ports", "2525"}).data));
    // The new table replaces the old one as a whole, so "http" is unknown now.
    built = fixture::build("REDIRECT", 2, 0, 6, {"--to-ports", "http"});
    EXPECT_FALSE(built.result.ok);
    const quarn_service nameless[] = {{nullptr, 1}};
    EXPECT_EQ(quarn_set_service_table(nameless, 1, &message), 1);
    EXPECT_EQ(take(message), "quarn_set_service_table: service 0 has no name");
    EXPECT_EQ(quarn_load_service_file("/nonexistent-quarn-services", &message), 2);
    // What follows the path is the reason for the failure, so only the beginning is compared:
    // rfind from position 0 finds a match there or nowhere.
    EXPECT_EQ(take(message).rfind("cannot read /nonexistent-quarn-services: ", 0), 0u);
    // The table is shared by the whole program, so later tests that use service names need it put
    // back.
    test_support::install_services();
    built = fixture::build("REDIRECT", 2, 0, 6, {"--to-ports", "http"});
    EXPECT_TRUE(built.result.ok) << built.result.message;
}

// A translation buffer of the program's, for a translate callback it calls.
TEST(CHostXlateBuffers, TextKeptWholeAndCleared)
{
    qn_xlate_buffer *buffer = quarn_xlate_buffer_new();
    ASSERT_NE(buffer, nullptr);
    size_t length = 99;
    // A new buffer gives an empty text, not NULL, and writes the length over the 99.
    EXPECT_STREQ(quarn_xlate_buffer_text(buffer, &length), "");
    EXPECT_EQ(length, 0u);
    // Long enough that a text cut at a small fixed size would show.
    const std::string long_word(5000, 'w');
    // Carries both pointers through the single context argument, as the function passed below
    // cannot capture anything.
    struct appending {
        qn_xlate_buffer *buffer;
        const char *word;
    } context = {buffer, long_word.c_str()};
    ASSERT_EQ(quarn_run_guarded(
                  [](void *c) {
                      const appending &to = *static_cast<const appending *>(c);
                      qn_xlate_add(to.buffer, "dnat to %s", "10.0.0.1");
                      qn_xlate_add(to.buffer, " %s", to.word);
                  },
                  &context, nullptr),
              0);
    EXPECT_EQ(std::string(quarn_xlate_buffer_text(buffer, &length)), "dnat to 10.0.0.1 " + long_word);
    EXPECT_EQ(length, 17 + long_word.size());
    quarn_xlate_buffer_clear(buffer);
    // The buffer is still usable after clearing, and a caller that does not want the length may
    // pass NULL.
    EXPECT_STREQ(quarn_xlate_buffer_text(buffer, nullptr), "");
    quarn_xlate_buffer_free(buffer);
    quarn_xlate_buffer_free(nullptr);
    quarn::xlate_buffer owned;
    EXPECT_EQ(owned.text(), "");
}

// Null pointers and wrong sizes from the program: a status and a message,
// never a crash; a NULL message pointer is allowed everywhere.
TEST(CHostMisuse, RefusedWithAStatus)
{
    ASSERT_NE(fixture::descriptor("DNAT", 2, 0), nullptr);
    const quarn_registration *dnat = quarn::registration_of(*fixture::descriptor("DNAT", 2, 0)).handle();
    // Passed with a count of 2, so the NULL is a word and not an end mark; the message counts from
    // 0 and calls it word 1.
    const char *const with_null[] = {"--to-destination", nullptr};
    // Exactly the 20 bytes that revision 0 stores; the short cases pass 19 of them, one too few.
    const unsigned char stored[20] = {};
    // data and text start as NULL and are shared by all cases, so the checks after each call show
    // that no refused call left a block behind.
    unsigned char *data = nullptr;
    char *text = nullptr;
    char *message = nullptr;

    // Status 1 marks a wrong call by the program, 2 stored data that does not fit the target.
    const struct {
        const char *what;
        int status;
        // Takes the message pointer as an argument so that the loop can make the same call with
        // and without one. quarn_find_target returns no status, so its case turns a NULL result
        // into 1.
        std::function<int(char **)> call;
        std::string message;
    } cases[] = {
        {"no target", 1,
         [&](char **m) { return quarn_build_rule(nullptr, 6, nullptr, 0, &data, m); },
         "quarn_build_rule: no target, data or words"},
        {"no data pointer", 1,
         [&](char **m) { return quarn_build_rule(dnat, 6, nullptr, 0, nullptr, m); },
         "quarn_build_rule: no target, data or words"},
        {"null word", 1,
         [&](char **m) { return quarn_build_rule(dnat, 6, with_null, 2, &data, m); },
         "quarn_build_rule: option word 1 is NULL"},
        {"no text pointer", 1,
         [&](char **m) { return quarn_list_rule(dnat, stored, 20, 0, nullptr, m); },
         "quarn_list_rule: no target, data or text"},
        {"no data", 1, [&](char **m) { return quarn_save_rule(dnat, nullptr, 20, &text, m); },
         "quarn_save_rule: no target, data or text"},
        {"short data", 2,
         [&](char **m) { return quarn_list_rule(dnat, stored, 19, 0, &text, m); },
         "stored data of target DNAT (IPv4, revision 0) has 19 bytes, not 20"},
        {"short data to translate", 2,
         [&](char **m) {
             // The place for the result is NULL here as well, yet the message is about the size.
             return quarn_translate_rule(dnat, stored, 19, nullptr, &text, m);
         },
         "stored data of target DNAT (IPv4, revision 0) has 19 bytes, not 20"},
        {"no target for help", 1, [&](char **m) { return quarn_help_text(nullptr, &text, m); },
         "quarn_help_text: no target or text"},
        {"no name", 1,
         [&](char **m) { return quarn_find_target(nullptr, 2, -1, m) == nullptr ? 1 : 0; },
         "quarn_find_target: no target name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(&message), c.status);
        EXPECT_EQ(take(message), c.message);
        // The second run, without a message pointer, must give the same status.
        EXPECT_EQ(c.call(nullptr), c.status);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(text, nullptr);
    }
}

} // namespace
