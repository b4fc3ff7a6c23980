// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The host library: loading and registration, finding targets, driving the
// callbacks of a rule, caught and uncaught fatal errors, output capture and
// the host operations the plug-in calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <set>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

#include "fixture.hpp"
#include "quarn/host.h"
#include "quarn_host.hpp"

namespace {

// 2 and 10 are the values of AF_INET and AF_INET6 on Linux. FindTarget below also asks for family
// 7, which matches neither, to reach the refusal for a family without the target.
constexpr uint16_t IPV4 = 2;
constexpr uint16_t IPV6 = 10;

// Builds an expected table row. The braces zero every member not set here, so a row differs from
// the all-zero terminator only by these four values.
option_entry row(const char *name, unsigned int kind, unsigned int id, unsigned int flags)
{
    option_entry entry{};
    entry.name = name;
    entry.kind = kind;
    entry.id = id;
    entry.flags = flags;
    return entry;
}

// Looks at raw bytes, so padding inside a struct has to be zero too when the caller passes sizeof
// a whole type. A size of 0 gives true, because all_of holds for an empty range.
bool all_zero(const void *bytes, std::size_t size)
{
    const auto *p = static_cast<const unsigned char *>(bytes);
    return std::all_of(p, p + size, [](unsigned char b) { return b == 0; });
}

// A temporary directory removed at the end of the test.
struct temp_dir {
    // Tests build their file names from this path. The directory lives as long as the object, so
    // the object must outlast every load that reads from it.
    std::filesystem::path path;
    temp_dir()
    {
        // mkdtemp replaces the six X's in place, so this has to be a writable array and not a
        // pointer to a literal. It returns the same buffer, which the path copies before the array
        // goes out of scope.
        char name[] = "/tmp/quarn_host_test.XXXXXX";
        path = mkdtemp(name);
    }
    // Removes the contents as well, so tests can leave the files they wrote where they are.
    ~temp_dir() { std::filesystem::remove_all(path); }
};

// Every test here runs on the fixture host: the plug-in loaded and fatal
// errors caught, also for the tests that drive descriptors of their own.
class HostTest : public testing::Test {
protected:
    // Asking the fixture for a descriptor is what sets up the host. A fatal failure in SetUp keeps
    // the test body from running, so a plug-in that did not load shows up here and not as a null
    // pointer later. The aliases that follow give the tests suite names by topic while they share
    // this one class.
    void SetUp() override { ASSERT_NE(fixture::descriptor("DNAT", IPV4, 0), nullptr); }
};
using HostLoading = HostTest;
using HostRules = HostTest;
using HostFatalErrors = HostTest;
using HostOutput = HostTest;
using HostOperations = HostTest;

// ---- loading and registration ----

struct expected_target {
    const char *name;
    uint16_t family;
    uint8_t revision;
    // Expected in both data_size and second_size of the descriptor.
    std::size_t size;
    bool dnat;  // dnat_options, else redirect_options
};
// The order is part of the expectation: entry i is compared with registration i, and the help text
// test lists its texts in the same order. A new descriptor has to be added at its registered
// position in both places.
constexpr expected_target nat_registrations[] = {
    {"DNAT", IPV4, 0, 20, true},     {"REDIRECT", IPV4, 0, 20, false},
    {"DNAT", IPV6, 1, 40, true},     {"REDIRECT", IPV6, 0, 40, false},
    {"DNAT", IPV4, 2, 44, true},     {"DNAT", IPV6, 2, 44, true},
};

// Compares each registered descriptor field by field with the table above, then its option rows,
// then the row that ends them. The size is asserted first because the loop indexes
// nat_registrations by the number of registrations found.
TEST_F(HostLoading, RegistersTheSixDescriptorsOfOneArrayInOrder)
{
    auto targets = quarn::registrations();
    ASSERT_EQ(targets.size(), std::size(nat_registrations));

    // The third value of a row is the option's id. Both targets use 2 for "random", while
    // "to-destination" has 0 and "to-ports" has 1, so an id names the same option in either table.
    const std::array<option_entry, 3> dnat_rows = {
        row("to-destination", KIND_TEXT, 0, OPTION_MANDATORY), row("random", KIND_NONE, 2, 0),
        row("persistent", KIND_NONE, 3, 0)};
    const std::array<option_entry, 2> redirect_rows = {row("to-ports", KIND_TEXT, 1, 0),
                                                       row("random", KIND_NONE, 2, 0)};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const expected_target &want = nat_registrations[i];
        const target_descriptor &got = *targets[i];
        SCOPED_TRACE(testing::Message() << "descriptor " << i);
        // One call with one array: the descriptors lie side by side.
        EXPECT_EQ(targets[i], targets[0] + i);
        EXPECT_STREQ(got.version_text, "libquarn.so.12");
        EXPECT_STREQ(got.target_name, want.name);
        EXPECT_EQ(got.family, want.family);
        EXPECT_EQ(got.revision, want.revision);
        EXPECT_EQ(got.data_size, want.size);
        EXPECT_EQ(got.second_size, want.size);
        // The reserved members are checked one by one, so a value that slid into a neighbouring
        // slot because of a layout mismatch would be caught here.
        EXPECT_TRUE(got.reserved0 == nullptr && got.reserved1 == nullptr && got.reserved2 == 0);
        EXPECT_TRUE(all_zero(got.reserved3, sizeof got.reserved3));
        EXPECT_TRUE(all_zero(got.reserved4, sizeof got.reserved4));
        EXPECT_TRUE(all_zero(got.reserved5, sizeof got.reserved5));
        // All six callbacks have to be filled in, since the host refuses a call through an empty
        // slot, as EmptyCallbackSlotsAreRefused shows.
        EXPECT_TRUE(got.help_fn && got.parse_fn && got.final_check_fn && got.print_fn
                    && got.save_fn && got.translate_fn);

        // The two arrays have different lengths and so different types. Converting both arms to a
        // span of run-time length gives the conditional expression one common type.
        std::span<const option_entry> rows = want.dnat ? std::span<const option_entry>(dnat_rows)
                                                       : std::span<const option_entry>(redirect_rows);
        ASSERT_NE(got.option_table, nullptr);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const option_entry &entry = got.option_table[r];
            SCOPED_TRACE(rows[r].name);
            EXPECT_STREQ(entry.name, rows[r].name);
            EXPECT_EQ(entry.kind, rows[r].kind);
            EXPECT_EQ(entry.id, rows[r].id);
            EXPECT_EQ(entry.flags, rows[r].flags);
            EXPECT_TRUE(entry.reserved0 == 0 && entry.reserved1 == 0 && entry.reserved2 == 0
                        && entry.reserved3 == 0 && entry.reserved4 == 0 && entry.reserved5 == 0);
        }
        // The row after the last expected one has to be the terminator. For DNAT that is index 3,
        // for REDIRECT index 2, so an extra option in the plug-in's table fails here even though
        // the loop compared only the known rows.
        EXPECT_TRUE(all_zero(&got.option_table[rows.size()], sizeof(option_entry)))
            << "the table ends with an all-zero row";
    }
}

// Covers loading the same directory again, directories that offer nothing, and a file that has a
// plug-in's name but is no shared object. The count of six is checked after the reload and again
// after the failures, so none of them may add or drop a registration.
TEST_F(HostLoading, ReloadingAndBadDirectories)
{
    std::string error;
    // The same plug-in again, through a path list with empty members.
    EXPECT_TRUE(quarn::load_plugins(std::string(":") + QUARN_TEST_PLUGIN_DIR + ":", error)) << error;
    EXPECT_EQ(quarn::registrations().size(), 6u) << "a loaded plug-in registers once";

    // An empty directory and one that does not exist give the same message, with the path as it
    // was passed in.
    temp_dir empty;
    EXPECT_FALSE(quarn::load_plugins(empty.path.string(), error));
    EXPECT_EQ(error, "no plug-in found in " + empty.path.string());
    EXPECT_FALSE(quarn::load_plugins(empty.path.string() + "/missing", error));
    EXPECT_EQ(error, "no plug-in found in " + empty.path.string() + "/missing");

    temp_dir broken;
    // Each stream is a temporary that closes at the end of its statement, so the text is in the
    // file before load_plugins looks at it.
    std::ofstream(broken.path / "libqn_broken.so") << "not an object\n";
    std::ofstream(broken.path / "other.so") << "not a plug-in name\n";
    EXPECT_FALSE(quarn::load_plugins(broken.path.string(), error));
    // Only the file's name is looked for in the message; the wording around it is left open.
    EXPECT_NE(error.find("libqn_broken.so"), std::string::npos) << error;
    EXPECT_EQ(quarn::registrations().size(), 6u);
}

TEST_F(HostLoading, DefaultPluginPath)
{
    const char *saved = std::getenv("QUARN_PLUGIN_PATH");
    // The value is copied because a later setenv may invalidate the pointer that getenv returned.
    // From here on, saved is used only to tell set from unset.
    std::string kept = saved != nullptr ? saved : "";
    setenv("QUARN_PLUGIN_PATH", "/a:/b", 1);
    EXPECT_EQ(quarn::default_plugin_path(), "/a:/b");
    // Empty counts as unset: the plug-ins beside the library of this build.
    setenv("QUARN_PLUGIN_PATH", "", 1);
    std::string beside = quarn::default_plugin_path();
    std::error_code ignored;
    // Compares the directories themselves and not their spelling, so a path with a symbolic link
    // or a ".." still matches. With the error_code argument a missing path gives false instead of
    // an exception.
    EXPECT_TRUE(std::filesystem::equivalent(beside, QUARN_TEST_PLUGIN_DIR, ignored)) << beside;
    // The environment belongs to the whole process, so it is put back for later tests. A variable
    // that was set but empty is restored as empty, not removed.
    if (saved != nullptr)
        setenv("QUARN_PLUGIN_PATH", kept.c_str(), 1);
    else
        unsetenv("QUARN_PLUGIN_PATH");
}

// Revision -1 asks for the highest one the family has: DNAT for IPv4 has 0 and 2, so 2 is found.
// The refusals come in three kinds: the name is unknown, the name exists but not for this family,
// or the family lacks the revision and the message lists those it has. Names are matched by case,
// so "dnat" is unknown.
TEST_F(HostLoading, FindTarget)
{
    struct {
        const char *name;
        uint16_t family;
        int revision;
        int found;  // revision found, or -1
        // Compared only when found is -1; rows that succeed leave it empty.
        const char *message;
    } cases[] = {
        {"DNAT", IPV4, -1, 2, ""},
        {"DNAT", IPV6, -1, 2, ""},
        {"DNAT", IPV6, 1, 1, ""},
        {"REDIRECT", IPV4, -1, 0, ""},
        {"REDIRECT", IPV6, -1, 0, ""},
        {"DNAT", IPV4, 1, -1, "target DNAT has no revision 1 for IPv4 (revisions: 0, 2)"},
        {"DNAT", IPV6, 0, -1, "target DNAT has no revision 0 for IPv6 (revisions: 1, 2)"},
        {"REDIRECT", IPV6, 2, -1, "target REDIRECT has no revision 2 for IPv6 (revisions: 0)"},
        {"DNAT", 7, -1, -1, "target DNAT is not available for 7"},
        {"dnat", IPV4, -1, -1, "unknown target \"dnat\""},
        {"", IPV4, -1, -1, "unknown target \"\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.family << " " << c.revision);
        std::string error;
        const target_descriptor *target = quarn::find_target(c.name, c.family, c.revision, error);
        if (c.found < 0) {
            EXPECT_EQ(target, nullptr);
            EXPECT_EQ(error, c.message);
            continue;
        }
        ASSERT_NE(target, nullptr) << error;
        EXPECT_STREQ(target->target_name, c.name);
        EXPECT_EQ(target->family, c.family);
        EXPECT_EQ(target->revision, c.found);
    }
}

TEST_F(HostLoading, HelpTextsEndInOneNewline)
{
    const char *dnat =
        "DNAT target options:\n"
        " --to-destination [<ipaddr>[-<ipaddr>]][:port[-port]]\n"
        "\t\t\t\tAddress to map destination to.\n"
        "[--random] [--persistent]\n";
    // Differs from the text above only in the port part, where a third port may follow a slash.
    // Both revision 2 descriptors use it.
    const char *dnat_v2 =
        "DNAT target options:\n"
        " --to-destination [<ipaddr>[-<ipaddr>]][:port[-port[/port]]]\n"
        "\t\t\t\tAddress to map destination to.\n"
        "[--random] [--persistent]\n";
    const char *redirect =
        "REDIRECT target options:\n"
        " --to-ports <port>[-<port>]\n"
        "\t\t\t\tPort (range) to map to.\n"
        " [--random]\n";
    // In registration order, so the two DNAT texts for revision 2 come last.
    const char *texts[] = {dnat, redirect, dnat, redirect, dnat_v2, dnat_v2};
    auto targets = quarn::registrations();
    ASSERT_EQ(targets.size(), std::size(texts));
    for (std::size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "descriptor " << i);
        // Starts with other text to show that help_text replaces the string and does not append to
        // it.
        std::string text = "left over";
        quarn::outcome result = quarn::help_text(*targets[i], text);
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(text, texts[i]);
    }
}

// ---- the host's refusals while building a rule ----

TEST_F(HostRules, RefusalsLeaveTheDataAlone)
{
    // Rows cover unknown options, a missing argument, a repeated option, a missing mandatory
    // option and a stray word. "--to-destination=::1" is unknown as a whole because the host does
    // not split a word at "=". In the row with a repeated "--random" the mandatory option is
    // present, so the repetition is the only thing wrong.
    struct {
        const char *target;
        uint16_t family;
        int revision;
        std::vector<std::string_view> words;
        const char *message;
    } cases[] = {
        {"DNAT", IPV4, 0, {"--foo"}, "unknown option \"--foo\" for target DNAT"},
        {"DNAT", IPV4, 2, {"-r"}, "unknown option \"-r\" for target DNAT"},
        {"DNAT", IPV4, 0, {"--"}, "unknown option \"--\" for target DNAT"},
        {"DNAT", IPV6, 1, {"--to-destination=::1"},
         "unknown option \"--to-destination=::1\" for target DNAT"},
        {"REDIRECT", IPV4, 0, {"--persistent"}, "unknown option \"--persistent\" for target REDIRECT"},
        {"REDIRECT", IPV6, 0, {"--to-destination", "::1"},
         "unknown option \"--to-destination\" for target REDIRECT"},
        {"DNAT", IPV4, 0, {"--to-destination"}, "option \"--to-destination\" needs an argument"},
        {"REDIRECT", IPV4, 0, {"--random", "--to-ports"}, "option \"--to-ports\" needs an argument"},
        {"DNAT", IPV4, 0, {"--random", "--random", "--to-destination", "10.0.0.1"},
         "option \"--random\" given twice"},
        {"REDIRECT", IPV6, 0, {"--to-ports", "80", "--to-ports", "90"},
         "option \"--to-ports\" given twice"},
        {"DNAT", IPV4, 0, {}, "target DNAT needs option \"--to-destination\""},
        {"DNAT", IPV6, 2, {"--random", "--persistent"}, "target DNAT needs option \"--to-destination\""},
        {"DNAT", IPV4, 0, {"10.0.0.1"}, "unexpected argument \"10.0.0.1\""},
        {"DNAT", IPV4, 2, {"--random", "extra"}, "unexpected argument \"extra\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const target_descriptor *target = fixture::descriptor(c.target, c.family, c.revision);
        ASSERT_NE(target, nullptr);
        // Three bytes of 0xa5 match neither the length nor the content of any real target data, so
        // a resize and an overwrite would both be noticed after the refusal.
        std::vector<unsigned char> data(3, 0xa5);
        quarn::outcome result = quarn::build_rule(*target, 6, c.words, data);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.status, BAD_PARAMETER);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(data, std::vector<unsigned char>(3, 0xa5));
    }
}

// Each callback slot is emptied in turn and the call that needs it has to fail with a message
// naming the target, family, revision and slot. Without that check the host would call a null
// pointer.
TEST_F(HostRules, EmptyCallbackSlotsAreRefused)
{
    const target_descriptor *real = fixture::descriptor("DNAT", IPV4, 0);
    ASSERT_NE(real, nullptr);
    std::vector<unsigned char> data;
    std::string text;
    quarn::translation translated;
    // Works on a copy, so the registered descriptor keeps its callbacks for the other tests.
    target_descriptor empty = *real;
    empty.parse_fn = nullptr;
    // With no words at all, DNAT would also lack its mandatory option. The expected message shows
    // that the slot is checked first, and that the parse slot has to be filled even when there is
    // no option to parse.
    EXPECT_EQ(quarn::build_rule(empty, 6, {}, data).message,
              "target DNAT (IPv4, revision 0) has no parse callback");
    // Starts again from the real descriptor, so that the final check is the only empty slot.
    empty = *real;
    empty.final_check_fn = nullptr;
    EXPECT_EQ(quarn::build_rule(empty, 6, {}, data).message,
              "target DNAT (IPv4, revision 0) has no final check callback");

    // Everything but the name and family is zero, so every callback is missing. The messages
    // describe the descriptor passed in, not the registered REDIRECT target of the same name.
    target_descriptor bare{};
    bare.target_name = "REDIRECT";
    bare.family = IPV6;
    // data_size is 0 here and the stored data is just as long, so a wrong length cannot be the
    // reason for the refusals that follow.
    std::vector<unsigned char> stored(bare.data_size);
    EXPECT_EQ(quarn::help_text(bare, text).message,
              "target REDIRECT (IPv6, revision 0) has no help callback");
    EXPECT_EQ(quarn::list_rule(bare, stored, text).message,
              "target REDIRECT (IPv6, revision 0) has no print callback");
    EXPECT_EQ(quarn::save_rule(bare, stored, text).message,
              "target REDIRECT (IPv6, revision 0) has no save callback");
    quarn::outcome result = quarn::translate_rule(bare, stored, translated);
    EXPECT_EQ(result.message, "target REDIRECT (IPv6, revision 0) has no translate callback");
    EXPECT_EQ(result.status, BAD_PARAMETER);

    // One byte short of the 20 that DNAT revision 0 stores. The length has to match exactly, or
    // the print callback would read past the end of the buffer.
    std::vector<unsigned char> short_data(19);
    EXPECT_EQ(quarn::list_rule(*real, short_data, text).message,
              "stored data of target DNAT (IPv4, revision 0) has 19 bytes, not 20");
}

// ---- what the host hands to the callbacks: test-local descriptors ----

// What a probing parse callback saw, one record per call.
struct parse_seen {
    std::string argument;  // "(none)" for a null arg_text
    // Kept as a pointer, because the test compares addresses with probe_options: the callback has
    // to get the table's own row, not a copy of it.
    const option_entry *entry;
    void *data;
    bool data_zero;  // target data all zero on entry, apart from earlier calls' marks
    // The two bytes at offsets 80 and 128 of the rule record. The test expects the protocol in the
    // first for IPv4 and in the second for IPv6, with the other left at zero.
    uint16_t protocol_80;
    uint16_t protocol_128;
};
// Callbacks are plain function pointers and carry no state, so what they see goes into these
// globals. They keep growing from test to test; a test that reads them has to clear them first.
std::vector<parse_seen> parse_log;
std::vector<uint32_t> final_log;
// Data size of the probe descriptor and the loop bound in the callbacks that read its data. They
// have to agree, so all of them take it from here.
std::size_t probe_size = 8;

// Records what the host handed over and leaves one mark per call in the target data. The number of
// records so far serves as the call's index, which is why the record is added only at the end.
void probe_parse(option_call *call)
{
    quarn_option_parse(call);
    auto *data = static_cast<unsigned char *>(call->target_data);
    bool zero = true;
    // Skips the bytes that earlier calls marked. On the third call parse_log holds two records, so
    // bytes 2 to 7 are checked; bytes 0 and 1 hold marks by then.
    for (std::size_t i = parse_log.size(); i < probe_size; ++i)
        zero = zero && data[i] == 0;
    const auto *rule = static_cast<const unsigned char *>(call->rule);
    parse_seen seen{call->arg_text ? call->arg_text : "(none)", call->matched_entry,
                    call->target_data, zero, 0, 0};
    // Copied bytewise because the rule is seen here only as raw bytes, which avoids reading it
    // through a pointer of another type.
    std::memcpy(&seen.protocol_80, rule + 80, 2);
    std::memcpy(&seen.protocol_128, rule + 128, 2);
    // Marks kept from one option to the next show the data is the same.
    data[parse_log.size()] = static_cast<unsigned char>(0x10 + call->matched_entry->id);
    parse_log.push_back(seen);
}

// Logs the option bits and writes the last data byte, which shows that the final check works on
// the same data as the parse calls and that its change reaches the result.
void probe_final_check(final_check_call *call)
{
    final_log.push_back(call->seen_options);
    static_cast<unsigned char *>(call->target_data)[probe_size - 1] = 0xfc;
}

// A parse callback that marks the data and then fails on the text "bad",
// or fails with a copy of its argument still unreleased on "leak".
void failing_parse(option_call *call)
{
    quarn_option_parse(call);
    // Written before any failure, so that target data handed back after a refusal would show 0xee.
    // On success the same byte proves that the callback ran.
    static_cast<unsigned char *>(call->target_data)[0] = 0xee;
    // An option without an argument, such as "--flag", has nothing to compare or copy.
    if (call->arg_text == nullptr)
        return;
    if (std::strcmp(call->arg_text, "bad") == 0)
        qn_params->fatal_error(BAD_PARAMETER, "bad word \"%s\"", call->arg_text);
    // From here on the callback owns a copy. The "leak" branch leaves through fatal_error without
    // reaching the free below, so that copy is the host's to release. The "%.8s" shortens
    // "leak-and-fail" to "leak-and" in the message.
    char *copy = quarn_strdup(call->arg_text);
    if (std::strncmp(copy, "leak", 4) == 0)
        qn_params->fatal_error(BAD_PARAMETER, "left \"%.8s\"", copy);
    std::free(copy);
}

// Fails only after every parse call has succeeded, which covers a failure in the last stage. Bit 7
// belongs to "--flag", whose id is 7 in probe_options.
void failing_final_check(final_check_call *call)
{
    if (call->seen_options & (1u << 7))
        qn_params->fatal_error(BAD_PARAMETER, "flag %d refused", 7);
}

// A parse callback that hands back a record other than the one it got.
void misusing_parse(option_call *call)
{
    // The copy has the same contents and differs only in its address, so the host can refuse it
    // only by checking which record it was given.
    option_call other = *call;
    quarn_option_parse(&other);
}

// The ids 0, 7 and 4 differ from the row numbers except for the first, so code that mixed up id
// and index would set the wrong bit in seen_options. The empty entry at the end terminates the
// table.
const option_entry probe_options[] = {
    row("word", KIND_TEXT, 0, OPTION_MANDATORY), row("flag", KIND_NONE, 7, 0),
    row("other", KIND_TEXT, 4, 0), option_entry{}};

// Returns a descriptor that is used directly and not registered. Print, save and translate are
// left as the fixture made them; a test that needs them sets them on its own copy.
target_descriptor probe_target(uint16_t family, void (*parse)(option_call *),
                               void (*check)(final_check_call *))
{
    target_descriptor target = fixture::test_target("PROBE", family, probe_size);
    target.parse_fn = parse;
    target.final_check_fn = check;
    target.option_table = probe_options;
    return target;
}

// Follows one rule with three options through the host: the order of the calls, what each one
// receives, the bits given to the final check and the bytes that come back.
TEST_F(HostRules, CallsParseOncePerOptionThenTheFinalCheck)
{
    for (uint16_t family : {IPV4, IPV6}) {
        SCOPED_TRACE(family);
        parse_log.clear();
        final_log.clear();
        target_descriptor target = probe_target(family, probe_parse, probe_final_check);
        // Options are given in another order than in the table. A word after an option that takes
        // text is its argument even if it starts with "--", and an empty word counts as an
        // argument, not as a missing one.
        std::vector<std::string_view> words = {"--flag", "--word", "--flag-like text",
                                               "--other", ""};
        // Has the wrong length and content beforehand; success has to replace it with exactly
        // probe_size bytes.
        std::vector<unsigned char> data = {1, 2, 3};
        quarn::outcome result = quarn::build_rule(target, 0x1234, words, data);
        ASSERT_TRUE(result.ok) << result.message;

        ASSERT_EQ(parse_log.size(), 3u);
        const char *arguments[] = {"(none)", "--flag-like text", ""};
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(parse_log[i].argument, arguments[i]);
            EXPECT_EQ(parse_log[i].data, parse_log[0].data);
            EXPECT_TRUE(parse_log[i].data_zero);
            // The two bytes of 0x1234 differ, so a protocol cut to one byte or stored with its
            // bytes swapped would not match.
            EXPECT_EQ(parse_log[i].protocol_80, family == IPV4 ? 0x1234 : 0);
            EXPECT_EQ(parse_log[i].protocol_128, family == IPV6 ? 0x1234 : 0);
        }
        EXPECT_EQ(parse_log[0].entry, &probe_options[1]);
        EXPECT_EQ(parse_log[1].entry, &probe_options[0]);
        EXPECT_EQ(parse_log[2].entry, &probe_options[2]);
        // A single entry means that the final check ran once. Bits 7, 0 and 4 stand for flag, word
        // and other, which makes 0x91.
        EXPECT_EQ(final_log, std::vector<uint32_t>{1u << 7 | 1u << 0 | 1u << 4});
        // The marks are 0x10 plus the id in call order: 0x17 for flag, 0x10 for word, 0x14 for
        // other. The bytes between stay zero and the final check wrote the fc.
        EXPECT_EQ(fixture::hex(data), "17 10 14 00 00 00 00 fc");
    }
}

TEST_F(HostRules, ACaughtFailureLeavesTheDataAlone)
{
    // One row for each point of failure: in the first parse call, in a later one that still holds
    // a copy, and in the final check after all parse calls went through.
    struct {
        std::vector<std::string_view> words;
        int status;
        const char *message;
    } cases[] = {
        {{"--word", "bad"}, BAD_PARAMETER, "bad word \"bad\""},
        {{"--word", "fine", "--other", "leak-and-fail"}, BAD_PARAMETER, "left \"leak-and\""},
        {{"--word", "fine", "--flag"}, BAD_PARAMETER, "flag 7 refused"},
    };
    target_descriptor target = probe_target(IPV4, failing_parse, failing_final_check);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // Has the right length already, so only its content can give away a partial result.
        // failing_parse had written 0xee to byte 0 of the data it was given, and that must not
        // appear here.
        std::vector<unsigned char> data(probe_size, 0x5a);
        quarn::outcome result = quarn::build_rule(target, 6, c.words, data);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(data, std::vector<unsigned char>(probe_size, 0x5a));
    }
    // The same descriptor builds once nothing fails: the failures above left
    // no state behind in the host.
    std::vector<unsigned char> data;
    std::vector<std::string_view> words = {"--word", "fine"};
    quarn::outcome result = quarn::build_rule(target, 6, words, data);
    ASSERT_TRUE(result.ok) << result.message;
    // The ee comes from failing_parse; failing_final_check writes nothing, so the rest is still
    // zero.
    EXPECT_EQ(fixture::hex(data), "ee 00 00 00 00 00 00 00");
}

TEST_F(HostRules, QuarnOptionParseRefusesAnotherRecord)
{
    target_descriptor target = probe_target(IPV4, misusing_parse, probe_final_check);
    std::vector<unsigned char> data;
    std::vector<std::string_view> words = {"--word", "x"};
    quarn::outcome result = quarn::build_rule(target, 6, words, data);
    EXPECT_FALSE(result.ok);
    // Status 1 and not BAD_PARAMETER: the callback broke the host's rules, the user's words were
    // fine.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.message, "quarn_option_parse: not the option being parsed");
}

// Bytes in use on the heap, or 0 when the allocator does not say.
std::size_t heap_in_use()
{
    // uordblks is glibc's count of allocated bytes. It covers the whole process, so the test
    // compares it with some slack instead of expecting an exact value.
    return mallinfo2().uordblks;
}

TEST_F(HostFatalErrors, TheCallbacksUnreleasedCopyIsFreed)
{
    target_descriptor target = probe_target(IPV4, failing_parse, probe_final_check);
    // 404 characters, which makes a copy of 405 bytes with the terminating NUL.
    const std::string argument = "leak" + std::string(400, 'x');
    // The first option's copy is released by the callback, which returns;
    // the second option's is left behind by a failure. A host that freed
    // the first again would crash; one that skipped the second would grow.
    std::vector<std::string_view> words = {"--word", "fine", "--other", argument};
    std::vector<unsigned char> data;
    // One build before the first measurement, so that memory allocated once and then kept is not
    // taken for growth.
    quarn::build_rule(target, 6, words, data);
    std::size_t before = heap_in_use();
    for (int i = 0; i < 2000; ++i) {
        quarn::outcome result = quarn::build_rule(target, 6, words, data);
        ASSERT_FALSE(result.ok);
    }
    std::size_t after = heap_in_use();
    // A kept copy per round would add about 810,000 bytes, far above the 65,536 allowed. Without a
    // usable count only the rounds themselves remain as a check.
    if (before != 0) {
        EXPECT_LT(after, before + 64 * 1024) << "2000 copies of 405 bytes each were kept";
    }

    // The same through run_guarded, for code driven by hand.
    for (int i = 0; i < 2000; ++i) {
        // fatal_error leaves the lambda before anything could free the copy, so run_guarded has to
        // do it. The length in the message shows that the copy was whole when it was formatted.
        quarn::outcome result = quarn::run_guarded([&] {
            char *copy = quarn_strdup(argument.c_str());
            qn_params->fatal_error(BAD_PARAMETER, "dropped %zu", std::strlen(copy));
        });
        ASSERT_FALSE(result.ok);
        ASSERT_EQ(result.message, "dropped 404");
    }
    if (before != 0) {
        EXPECT_LT(heap_in_use(), after + 64 * 1024);
    }
}

// EXPECT_EXIT runs its statement in a child process, so turning catching off there does not reach
// the other tests. The pattern is anchored at both ends and matched against the child's stderr, so
// text before or after the message would fail it.
TEST(HostFatalErrorsDeathTest, TheDefaultEndsTheRun)
{
    // Directly, with catching off.
    EXPECT_EXIT(
        {
            quarn::catch_fatal_errors(false);
            qn_params->fatal_error(BAD_PARAMETER, "Bad IP address \"%s\"", "10.0.0.x");
        },
        testing::ExitedWithCode(2), "^quarn: Bad IP address \"10\\.0\\.0\\.x\"\n$");
    // From a callback whose output is being captured: the message is the
    // only thing written, and the given status is kept.
    EXPECT_EXIT(
        {
            quarn::catch_fatal_errors(false);
            target_descriptor target{};
            target.target_name = "DYING";
            target.help_fn = [] {
                // Goes to stdout while help_text is capturing it, so the fatal error strikes in
                // the middle of a capture.
                std::fputs("half a help text", stdout);
                // 3 differs from BAD_PARAMETER, which is 2 in the case above, so a host that ended
                // with a fixed status would be noticed.
                qn_params->fatal_error(3, "status %d", 3);
            };
            std::string text;
            quarn::help_text(target, text);
        },
        testing::ExitedWithCode(3), "^quarn: status 3\n$");
}

// A host that breaks the promise: its fatal_error returns.
void returning_fatal_error(int, const char *, ...) {}

// The plug-in's raisers do not trust the host: when fatal_error comes back,
// the run ends by abort, in the parse callbacks and in the final checks.
TEST(HostFatalErrorsDeathTest, AFatalErrorThatReturnsEndsTheRunByAbort)
{
    // Each text is one the plug-in refuses: an octet above 255, a bracket left open, a range that
    // runs backwards, an unknown service name, and a "/port" part for revision 0, whose help text
    // offers none.
    struct {
        const char *target;
        uint16_t family;
        int revision;
        std::vector<std::string_view> words;
    } cases[] = {
        {"DNAT", IPV4, 0, {"--to-destination", "10.0.0.300"}},
        {"DNAT", IPV6, 2, {"--to-destination", "[2001:db8::1"}},
        {"DNAT", IPV4, 2, {"--to-destination", "10.0.0.1:90-80"}},
        {"REDIRECT", IPV4, 0, {"--to-ports", "nosuchservice"}},
        {"DNAT", IPV4, 0, {"--to-destination", "10.0.0.1:80-90/100"}},
        {"REDIRECT", IPV6, 0, {"--to-ports", "80-90/100"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words.back());
        const target_descriptor *target = fixture::descriptor(c.target, c.family, c.revision);
        ASSERT_NE(target, nullptr);
        // The record with the returning fatal_error is installed only in the child, so the parent
        // keeps the real one. If build_rule came back, the child would leave with status 0, and
        // the check for SIGABRT would fail.
        EXPECT_EXIT(
            {
                qn_param_record breaking = *qn_params;
                breaking.fatal_error = returning_fatal_error;
                qn_params = &breaking;
                std::vector<unsigned char> data;
                quarn::build_rule(*target, 6, c.words, data);
                std::exit(0);
            },
            testing::KilledBySignal(SIGABRT), "");
    }
}

// ---- output capture ----

void writing_print(const void *, const target_entry *target, int numeric)
{
    const auto *data = static_cast<const unsigned char *>(target_entry_data(target));
    // Callbacks may read wider fields through this pointer, so the host has to hand over the entry
    // on an 8-byte boundary even though the test's data is a plain byte vector.
    std::printf(" aligned:%d", reinterpret_cast<uintptr_t>(target) % 8 == 0 ? 1 : 0);
    // The header in front of the data has to be all zero, so the callback sees no leftovers from
    // an earlier call.
    std::printf(" header:%d", all_zero(target, sizeof(target_entry)) ? 1 : 0);
    std::printf(" numeric:%d data:", numeric);
    for (std::size_t i = 0; i < probe_size; ++i)
        std::printf("%02x", data[i]);
    // The output goes through printf, fputs, putchar and puts to show that the capture catches
    // each of them. puts adds the newline that ends the expected text.
    std::fputs(" fputs", stdout);
    std::putchar(' ');
    std::puts("puts");
}

void failing_save(const void *, const target_entry *)
{
    // Output written before the failure; the test checks that it is thrown away.
    std::fputs(" half", stdout);
    qn_params->fatal_error(BAD_PARAMETER, "cannot save");
}

int writing_translate(qn_xlate_buffer *buffer, const xlate_params *params)
{
    // Adds its text in two calls, which have to join into "probe first byte 1" for a first byte of
    // 1. The return value depends on that byte, so the test can ask for both results with one
    // callback.
    const auto *data = static_cast<const unsigned char *>(target_entry_data(params->target));
    qn_xlate_add(buffer, "probe");
    qn_xlate_add(buffer, " %s %d", "first byte", data[0]);
    return data[0] == 0 ? 0 : 1;
}

TEST_F(HostOutput, CapturesWhatTheCallbacksWrite)
{
    target_descriptor target = probe_target(IPV6, probe_parse, probe_final_check);
    target.print_fn = writing_print;
    target.save_fn = failing_save;
    target.translate_fn = writing_translate;
    // Exactly probe_size bytes, as the stored data has to match the descriptor's data_size.
    std::vector<unsigned char> data = {1, 2, 3, 4, 5, 6, 7, 0xff};
    // The stream variable is remembered so that the test can see it unchanged after each capture,
    // whether the callback returned or failed.
    std::FILE *program_stdout = stdout;

    std::string text;
    quarn::outcome result = quarn::list_rule(target, data, text, 1);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(text, " aligned:1 header:1 numeric:1 data:01020304050607ff fputs puts\n");
    EXPECT_EQ(stdout, program_stdout);

    result = quarn::save_rule(target, data, text);
    // text still holds the earlier listing when save_rule is called, so the empty string expected
    // below shows that a failure clears it.
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "cannot save");
    EXPECT_EQ(text, "") << "nothing half-done is handed back";
    EXPECT_EQ(stdout, program_stdout);

    // Capturing again after a failure starts clean.
    result = quarn::list_rule(target, data, text);
    ASSERT_TRUE(result.ok) << result.message;
    // The call left out the last argument, and the callback then sees numeric as 0.
    EXPECT_EQ(text, " aligned:1 header:1 numeric:0 data:01020304050607ff fputs puts\n");

    quarn::translation translated;
    // Two rounds on the same translation: a buffer that was kept would give the text twice in the
    // second one.
    for (int round = 0; round < 2; ++round) {
        result = quarn::translate_rule(target, data, translated);
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(translated.result, 1);
        EXPECT_EQ(translated.text, "probe first byte 1") << "a fresh buffer every time";
    }
    data[0] = 0;
    result = quarn::translate_rule(target, data, translated);
    // A callback's 0 is passed on in translated.result, apart from the status of the call itself.
    EXPECT_EQ(translated.result, 0);
}

// ---- host operations ----

TEST_F(HostOperations, StrtouiAtItsBounds)
{
    // Digits are read as decimal, so "0080" is 80, and reading stops at the first other character,
    // which the caller has to look at. A sign or leading space is refused, although strtoul would
    // take it. 4294967296 would wrap to 0 in 32 bits and 18446744073709551617 to 1 in 64 bits, so
    // both have to be caught as overflow and not by the range.
    struct {
        const char *text;
        unsigned int min, max;
        bool ok;
        unsigned int value;
        std::size_t stop;  // offset of the stop position
    } cases[] = {
        {"0", 0, 65535, true, 0, 1},
        {"65535", 0, 65535, true, 65535, 5},
        {"65536", 0, 65535, false, 0, 0},
        {"80x", 0, 65535, true, 80, 2},
        {"80-90", 0, 65535, true, 80, 2},
        {"0080", 0, 65535, true, 80, 4},
        {"0", 1, 65535, false, 0, 0},
        {"1", 1, 65535, true, 1, 1},
        {"", 0, 65535, false, 0, 0},
        {"-1", 0, 65535, false, 0, 0},
        {"+1", 0, 65535, false, 0, 0},
        {" 1", 0, 65535, false, 0, 0},
        {"x80", 0, 65535, false, 0, 0},
        {"4294967295", 0, UINT_MAX, true, 4294967295u, 10},
        {"4294967296", 0, UINT_MAX, false, 0, 0},
        {"99999999999", 0, UINT_MAX, false, 0, 0},
        {"18446744073709551617", 0, UINT_MAX, false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" in " << c.min << ".." << c.max);
        // Neither 12345 nor the address of sentinel can come out of a successful call, so any
        // store on a failure path shows.
        unsigned int value = 12345;
        char sentinel = 0;
        char *stop = &sentinel;
        bool ok = quarn_strtoui(c.text, &stop, &value, c.min, c.max);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
            // Compared as a pointer into the input. For "80-90" it is offset 2, the dash, where a
            // range parser would carry on.
            EXPECT_EQ(stop, c.text + c.stop);
        } else {
            EXPECT_EQ(value, 12345u) << "nothing stored on failure";
            EXPECT_EQ(stop, &sentinel);
        }
    }
}

class HostServices : public HostTest {
protected:
    // The service table is shared by the whole process and stays in use until it is replaced, so
    // each test here puts the fixture's table back, also after a failure.
    void TearDown() override { fixture::install_services(); }
};

TEST_F(HostServices, TheTableAndServicesFiles)
{
    fixture::install_services();
    // A null protocol matches any entry with the name. Names are matched by case, and an unknown,
    // empty or null name gives -1.
    struct {
        const char *name;
        const char *protocol;
        int port;
    } table_cases[] = {
        {"http", nullptr, 80},       {"3com-tsmux", nullptr, 106}, {"http-alt", "tcp", 8080},
        {"domain", "udp", 53},       {"gopher", nullptr, -1},      {"HTTP", nullptr, -1},
        {"", nullptr, -1},           {nullptr, nullptr, -1},
    };
    for (const auto &c : table_cases) {
        // A null pointer must not be streamed into the trace, hence the replacement text.
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(quarn_service_to_port(c.name, c.protocol), c.port);
    }

    temp_dir dir;
    const std::string path = (dir.path / "services").string();
    std::ofstream(path) << "# a small services file\n"
                           "\n"
                           "echo\t\t7/tcp\n"
                           "echo\t\t7/udp\n"
                           "www  8008/tcp  web  # an alias\n"
                           "  talk 517/udp\n";
    std::string error;
    ASSERT_TRUE(quarn::load_service_file(path, error)) << error;
    // Loading replaces the table and does not add to it: "http" was found above and is gone now.
    // An alias works like the name itself, leading blanks are skipped, and a name with another
    // protocol counts as not found.
    struct {
        const char *name;
        const char *protocol;
        int port;
    } file_cases[] = {
        {"echo", nullptr, 7}, {"echo", "udp", 7},   {"www", nullptr, 8008}, {"web", "tcp", 8008},
        {"web", "udp", -1},   {"talk", "tcp", -1},  {"talk", nullptr, 517}, {"http", nullptr, -1},
    };
    for (const auto &c : file_cases) {
        SCOPED_TRACE(testing::Message() << c.name << "/" << (c.protocol ? c.protocol : "any"));
        EXPECT_EQ(quarn_service_to_port(c.name, c.protocol), c.port);
    }

    std::ofstream(path) << "echo 7/tcp\nbroken 70000/tcp\n";
    EXPECT_FALSE(quarn::load_service_file(path, error));
    EXPECT_EQ(error, path + ":2: not a service entry (name port/protocol [aliases])");
    // In order: no port, no slash, nothing after the slash, no port before the slash, and a port
    // that is not a number.
    for (const char *line : {"lonely\n", "name 80\n", "name 80/\n", "name /tcp\n", "name x/tcp\n"}) {
        std::ofstream(path) << line;
        EXPECT_FALSE(quarn::load_service_file(path, error)) << line;
    }
    // Only the first file had "www", so finding it shows that none of the refused files touched
    // the table.
    EXPECT_EQ(quarn_service_to_port("www", nullptr), 8008) << "a refused file keeps the table";
    EXPECT_FALSE(quarn::load_service_file((dir.path / "none").string(), error));
    // rfind with position 0 tests for a prefix. What follows the path is the system's reason,
    // which may differ between systems.
    EXPECT_EQ(error.rfind("cannot read " + (dir.path / "none").string() + ": ", 0), 0u) << error;
}

// Lines a services file may not hold: each refused at its own line number,
// the table in use kept.
TEST_F(HostServices, BadLinesOfAServicesFileAreRefusedWithTheirLineNumber)
{
    temp_dir dir;
    const std::string path = (dir.path / "services").string();
    const std::string good = "echo 7/tcp\n";
    // One byte over the limit of 65536.
    const std::string over_long(65537, 'x');
    // Texts with a NUL byte are built with an explicit length, since a plain literal would end at
    // the first NUL; whoever edits one has to count it again. The limit applies to comments and to
    // a last line without a newline as well. In the last row 12 characters and 65524 blanks make a
    // line of exactly 65536 bytes, so only the line after it is wrong.
    const struct {
        const char *name;
        std::string text;
        std::string error;  // after "PATH:"
    } cases[] = {
        {"NUL at the start", good + std::string("\0http 80/tcp\n", 13), "2: line holds a NUL byte"},
        {"NUL inside", good + std::string("http 80/tcp\0\nssh 22/tcp\n", 24),
         "2: line holds a NUL byte"},
        {"NUL in a comment", std::string("echo 7/tcp # \0\n", 15), "1: line holds a NUL byte"},
        {"NUL on the last line", good + std::string("\0", 1), "2: line holds a NUL byte"},
        {"over-long line", good + good + over_long + "\n" + good, "3: line is longer than 65536 bytes"},
        {"over-long comment", "#" + over_long + "\n", "1: line is longer than 65536 bytes"},
        {"over-long last line", good + over_long, "2: line is longer than 65536 bytes"},
        {"bad after a long good line", "www 8008/tcp" + std::string(65536 - 12, ' ') + "\nlonely\n",
         "2: not a service entry (name port/protocol [aliases])"},
    };
    fixture::install_services();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        std::string error;
        EXPECT_FALSE(quarn::load_service_file(path, error));
        EXPECT_EQ(error, path + ":" + c.error);
        // The fixture's table has no "echo", while most of these files start with a valid one.
        // Finding it would mean that the lines before the bad one had been taken over.
        EXPECT_EQ(quarn_service_to_port("echo", nullptr), -1) << "the table in use is kept";
        EXPECT_EQ(quarn_service_to_port("http", nullptr), 80);
    }

    // A line exactly at the limit is an entry like any other.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "www 8008/tcp" << std::string(65536 - 12, ' ') << "\n";
    std::string error;
    ASSERT_TRUE(quarn::load_service_file(path, error)) << error;
    // The newline is not part of the 65536 bytes, and the blanks after the entry are ignored.
    EXPECT_EQ(quarn_service_to_port("www", nullptr), 8008);
}

// A large table: every name found, the first entry of a name that fits the
// protocol wins, and a name not in the table is not found.
TEST_F(HostServices, ALargeTableKeepsTheOrderOfTheFile)
{
    temp_dir dir;
    const std::string path = (dir.path / "services").string();
    {
        // The inner block closes the file, so everything is written before it is loaded.
        std::ofstream file(path);
        // Ports run from 0 to 49999, all within 16 bits, so each name can be told by its port.
        for (int i = 0; i < 50000; ++i)
            file << "svc" << i << " " << i << "/tcp alias" << i << "\n";
        file << "svc7 9/udp\nsvc7 10/udp\nlate 11/udp\nlate 12/tcp\n";
    }
    std::string error;
    ASSERT_TRUE(quarn::load_service_file(path, error)) << error;
    // "svc7" without a protocol gives 7 from its first entry; with "udp" that entry is passed over
    // and 9 wins over the later 10. "late" gives 11 or 12 in the same way. "svc" is only a prefix
    // of names in the table and "svc50000" is one past the last.
    const struct {
        const char *name;
        const char *protocol;
        int port;
    } cases[] = {
        {"svc0", nullptr, 0},         {"alias0", "tcp", 0},       {"svc49999", nullptr, 49999},
        {"alias12345", nullptr, 12345}, {"svc7", nullptr, 7}, {"svc7", "udp", 9},
        {"late", nullptr, 11},        {"late", "tcp", 12},        {"late", "sctp", -1},
        {"svc50000", nullptr, -1},   {"svc", nullptr, -1},       {"", nullptr, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << "/" << (c.protocol ? c.protocol : "any"));
        EXPECT_EQ(quarn_service_to_port(c.name, c.protocol), c.port);
    }
}

TEST_F(HostOperations, XlateAddAppendsInOrderAndGrows)
{
    qn_xlate_buffer *buffer = quarn::xlate_buffer_new();
    std::string expected;
    qn_xlate_add(buffer, "dnat");
    expected += "dnat";
    // An empty piece adds nothing, so expected stays as it is.
    qn_xlate_add(buffer, "%s", "");
    // One piece of 5000 characters, followed by 1000 short ones: the first shows that a long
    // formatted text is not cut, the others that the order holds while the buffer grows.
    const std::string wide(5000, 'w');
    qn_xlate_add(buffer, " to %s", wide.c_str());
    expected += " to " + wide;
    for (int i = 0; i < 1000; ++i) {
        qn_xlate_add(buffer, "%s%d", i == 0 ? " " : ",", i);
        expected += (i == 0 ? " " : ",") + std::to_string(i);
    }
    EXPECT_EQ(quarn::xlate_buffer_text(buffer), expected);
    // Clearing empties the text but keeps the buffer usable, so the next piece starts at the
    // beginning.
    quarn::xlate_buffer_clear(buffer);
    EXPECT_EQ(quarn::xlate_buffer_text(buffer), "");
    qn_xlate_add(buffer, "%srandom", " ");
    EXPECT_EQ(quarn::xlate_buffer_text(buffer), " random");
    // The test made the buffer and has to free it; this comes after the last read of its text.
    quarn::xlate_buffer_free(buffer);
}

// ---- the plug-in file ----

// The lines a command writes to stdout; empty when it cannot run.
std::vector<std::string> command_lines(const std::string &command)
{
    std::vector<std::string> lines;
    std::FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return lines;
    char line[512];
    // fgets keeps the newline, so callers that want the bare text strip it themselves.
    while (std::fgets(line, sizeof line, pipe) != nullptr)
        lines.emplace_back(line);
    pclose(pipe);
    return lines;
}

TEST(HostPluginFile, ExportsOnlyItsConstructorAndNeedsTheHost)
{
    // The test reads the file with outside tools, so it is skipped and not failed where they are
    // missing.
    if (std::system("command -v nm >/dev/null 2>&1 && command -v readelf >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "nm or readelf not installed";
    std::set<std::string> defined;
    for (const std::string &line :
         command_lines(std::string("nm -D --defined-only ") + QUARN_TEST_PLUGIN)) {
        // "ADDRESS TYPE NAME"; the last word is the name.
        std::string name = line.substr(line.find_last_of(' ') + 1);
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        defined.insert(name);
    }
    // The whole set is compared, so any further symbol that becomes visible fails the test, as
    // does a missing constructor.
    EXPECT_EQ(defined, std::set<std::string>{"libqn_DNAT_init"});

    bool needs_host = false;
    // Looks for the NEEDED entry with the host's SONAME. It makes the dynamic loader resolve the
    // plug-in's host calls against that library.
    for (const std::string &line : command_lines(std::string("readelf -d ") + QUARN_TEST_PLUGIN))
        needs_host = needs_host
                     || (line.find("(NEEDED)") != std::string::npos
                         && line.find("[libquarn.so.12]") != std::string::npos);
    EXPECT_TRUE(needs_host);
}

// ---- the host library file ----

std::string library_path()
{
    // dladdr names the file that contains the address of quarn_version, which gives the library
    // this program really runs with and not a path from the build. An empty string means that it
    // could not be told.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&quarn_version), &info) == 0
        || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

TEST(HostLibraryFile, VersionAndSonameFollowTheBuildsVersion)
{
    // The version exists as a string, a number and three parts, and through both the C and the C++
    // call. All of them have to agree, so a change to one macro alone fails here.
    EXPECT_EQ(std::string(quarn_version()), QUARN_VERSION_STRING);
    EXPECT_EQ(quarn::library_version(), QUARN_VERSION_STRING);
    EXPECT_EQ(quarn_version_number(), QUARN_VERSION_NUMBER);
    EXPECT_EQ(std::to_string(QUARN_VERSION_MAJOR) + "." + std::to_string(QUARN_VERSION_MINOR)
                  + "." + std::to_string(QUARN_VERSION_PATCH),
              QUARN_VERSION_STRING);
    // The program found the library by the SONAME it was linked with.
    const std::string path = library_path();
    ASSERT_FALSE(path.empty());
    // The part after the last slash is the file name the loader used. It carries the major version
    // alone, so it stays the same across minor and patch versions.
    EXPECT_EQ(path.substr(path.rfind('/') + 1), QUARN_VERSION_TEXT);
    EXPECT_EQ(std::string(QUARN_VERSION_TEXT),
              "libquarn.so." + std::to_string(QUARN_VERSION_MAJOR));
}

TEST(HostLibraryFile, ExportsItsCAndCppInterfacesOnly)
{
    if (std::system("command -v nm >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "nm not installed";
    const std::string path = library_path();
    ASSERT_FALSE(path.empty());
    // A set, because different symbols can have the same demangled name.
    std::set<std::string> names;
    // "ADDRESS TYPE NAME", demangled; C++ names hold spaces.
    for (std::string line : command_lines("nm -D --defined-only -C '" + path + "'")) {
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        // The first blank ends the address. Skipping it, the one-letter type and the next blank
        // makes type + 3 the start of the name, which may hold blanks of its own and so cannot be
        // found from the end.
        const size_t type = line.find(' ');
        ASSERT_NE(type, std::string::npos) << line;
        names.insert(line.substr(type + 3));
    }
    for (const std::string &name : names) {
        // A symbol passes only by exact name or prefix, so a helper that slips into the exports is
        // reported by name. The detail namespace also starts with "quarn::" and is therefore
        // refused separately.
        const bool ours = name == "qn_params" || name == "qn_xlate_add"
                          || name.starts_with("quarn_") || name.starts_with("quarn::");
        EXPECT_TRUE(ours) << name;
        EXPECT_FALSE(name.starts_with("quarn::detail::")) << name;
    }
    // The loop above would pass on an empty list, so some names from both interfaces have to be
    // present as well.
    for (const char *name :
         {"qn_params", "quarn_register_targets", "quarn_option_parse", "quarn_strdup",
          "quarn_version", "quarn_load_plugins", "quarn_build_rule", "quarn_translate_rule",
          "quarn_free", "quarn::library_version()", "quarn::catch_fatal_errors(bool)"})
        EXPECT_EQ(names.count(name), 1u) << name;
}

} // namespace
