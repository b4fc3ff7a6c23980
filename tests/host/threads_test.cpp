// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The host beside other threads of the program: every call of the
// interface, from several threads at once, gives what one thread alone gets;
// plug-in files load beside threads that build with the registrations, and
// the accessors read beside a thread that registers; what other threads print
// while a callback's output is captured reaches the real standard output,
// in order and in full, and never a listing; a child forked while another
// thread is inside the host, or by a callback, can use the host.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixture.hpp"
#include "quarn/host.h"
#include "descriptor_calls.hpp"

namespace {

constexpr uint16_t IPV4 = 2;

// The host's state that the calls below share: the two targets, a rule of
// each built before the threads start, and a service file whose entries
// are those of the fixture's table.
struct shared_state {
    // Both handles are borrowed from the registrations and nothing here frees them. The threads
    // take the whole struct by const reference, so nothing in it may be changed once the first
    // worker has started.
    const quarn_registration *dnat;
    const quarn_registration *redirect;
    // The size of this vector is what the calls pass as the stored data size. Some pass one byte
    // more or less on purpose, to bring in the size check.
    std::vector<unsigned char> dnat_rule;
    // The calls pass this size as a literal 20, so the array and those literals have to change
    // together.
    unsigned char redirect_rule[20];
    std::string service_file;
};

// A call's status and the text and message it handed back, which it frees.
// The text and message are read once the call has set them (an argument's
// value could be read before the call that sets it).
struct shown {
    // A reference to the text the caller returns. The destructor runs after the return value is
    // formed, so it must not add to this string.
    std::string &all;
    char *text = nullptr;
    char *message = nullptr;
    // Bytes of a built rule, kept until the destructor so that the caller can still turn them to
    // hex after the status is logged. The pointer itself never goes into the text, since its value
    // would differ between calls.
    unsigned char *data = nullptr;
    // The call to the host stands as the argument, so it has finished and set text and message
    // before this body reads them. A status of 0 with neither set gives "0[|]"; a null pointer and
    // an empty string look the same.
    void operator()(int status)
    {
        all += std::to_string(status) + "[" + (text != nullptr ? text : "") + "|"
               + (message != nullptr ? message : "") + "]";
        quarn_free(text);
        quarn_free(message);
        // One object serves several calls in a row. Without the reset, a call that leaves a
        // pointer alone would have the freed text of the call before it printed and freed again.
        text = message = nullptr;
    }
    ~shown() { quarn_free(data); }
};

// "length:text" of a buffer the call wrote into.
std::string written(const quarn_text_buffer &buffer)
{
    // The length is the one the call reports, which may be more than the buffer holds: a listing
    // of 34 characters put into 6 bytes gives "34: to:1;", five characters and the terminator. The
    // text has to be a terminated string, so a buffer with a null pointer may not come here.
    return std::to_string(buffer.length) + ":" + buffer.text + ";";
}

// Each word carries its length, which has to be kept in step with the text by hand: 8 + 1 + 8 + 1
// + 5 = 23 for the address and port range.
const quarn_word dnat_words[] = {{"--to-destination", 16}, {"10.0.0.1-10.0.0.9:80-90", 23},
                                 {"--random", 8}};
// The last part of the address, 300, does not fit an octet, so a build from these words is
// refused.
const quarn_word bad_dnat_words[] = {{"--to-destination", 16}, {"10.0.0.300", 10}};

// One call of <quarn/host.h> (or a few of a kind) and what it gave, as one
// text: the same from every thread and every round, or a call went wrong.
struct threaded_call {
    // Also the key by which the spot checks look up a result, so renaming an entry means renaming
    // it there too.
    const char *name;
    // A plain function pointer, so the lambdas below can capture nothing and get all they share
    // through the argument. What they return must hold no address, count or other value that can
    // differ between threads or rounds.
    std::string (*run)(const shared_state &);
};

// The order matters for the first, single-threaded run, which goes from top to bottom: an entry
// may count on what an earlier one has left in the host, as the load problem entry does.
const threaded_call threaded_calls[] = {
    {"quarn_build_rule", [](const shared_state &s) {
         std::string all;
         static const char *const words[] = {"--to-destination", "10.0.0.1-10.0.0.9:80-90",
                                             "--random"};
         static const char *const bad[] = {"--to-destination", "10.0.0.300"};
         shown keep{all};
         keep(quarn_build_rule(s.dnat, 6, words, 3, &keep.data, &keep.message));
         all += fixture::hex({keep.data, quarn_registration_data_size(s.dnat)});
         // The refused build is made twice, first with no place for the data and then with one, so
         // that both ways of calling are compared across threads.
         keep(quarn_build_rule(s.dnat, 6, bad, 2, nullptr, &keep.message));
         // Starts as null so that a pointer set by the refused build shows up in the text.
         unsigned char *refused = nullptr;
         keep(quarn_build_rule(s.dnat, 6, bad, 2, &refused, &keep.message));
         all += refused == nullptr ? "" : "data on failure";
         // Right after a failure that was not for memory.
         all += std::to_string(quarn_failed_for_memory());
         return all;
     }},
    {"quarn_build_rule_into", [](const shared_state &s) {
         std::string all;
         shown keep{all};
         const quarn_word ports[] = {{"--to-ports", 10}, {"80", 2}};
         unsigned char into[20];
         keep(quarn_build_rule_into(s.redirect, 17, ports, 2, into, sizeof into, &keep.message));
         all += fixture::hex(into);
         // A known pattern in place of the REDIRECT rule just built, so that the hex after the
         // refused build shows what that call did to the caller's bytes and not what the earlier
         // one left.
         std::memset(into, 0xee, sizeof into);
         keep(quarn_build_rule_into(s.dnat, 6, bad_dnat_words, 2, into, sizeof into,
                                    &keep.message));
         all += fixture::hex(into);
         all += std::to_string(quarn_failed_for_memory());
         return all;
     }},
    {"quarn_list_rule, quarn_save_rule, quarn_translate_rule", [](const shared_state &s) {
         std::string all;
         shown keep{all};
         const size_t size = s.dnat_rule.size();
         keep(quarn_list_rule(s.dnat, s.dnat_rule.data(), size, 0, &keep.text, &keep.message));
         keep(quarn_list_rule(s.redirect, s.redirect_rule, 20, 1, &keep.text, &keep.message));
         keep(quarn_save_rule(s.dnat, s.dnat_rule.data(), size, &keep.text, &keep.message));
         // The -1 is a value of the test's own, so the logged number shows whether the call set
         // it.
         int translated = -1;
         keep(quarn_translate_rule(s.dnat, s.dnat_rule.data(), size, &translated, &keep.text,
                                   &keep.message));
         all += std::to_string(translated);
         // One byte less than the rule has, so that the refusal of a wrong size, with its message,
         // is among the results compared.
         keep(quarn_save_rule(s.dnat, s.dnat_rule.data(), size - 1, &keep.text, &keep.message));
         return all;
     }},
    {"quarn_help_text", [](const shared_state &s) {
         std::string all;
         shown keep{all};
         keep(quarn_help_text(s.redirect, &keep.text, &keep.message));
         return all;
     }},
    {"quarn_list_rule_to", [](const shared_state &s) {
         std::string all;
         shown keep{all};
         char room[64];
         // Too small on purpose: five characters and the terminator fit, while the reported length
         // is still that of the whole listing.
         char few[6];
         quarn_text_buffer big = {room, sizeof room, 0};
         quarn_text_buffer shortened = {few, sizeof few, 0};
         // No room at all: the call can only report the length. That is why just the length is
         // logged below, as written() would read the null text.
         quarn_text_buffer none = {nullptr, 0, 0};
         const size_t size = s.dnat_rule.size();
         keep(quarn_list_rule_to(s.dnat, s.dnat_rule.data(), size, 0, &big, &keep.message));
         all += written(big);
         keep(quarn_list_rule_to(s.dnat, s.dnat_rule.data(), size, 0, &shortened, &keep.message));
         all += written(shortened);
         keep(quarn_list_rule_to(s.dnat, s.dnat_rule.data(), size, 0, &none, &keep.message));
         all += std::to_string(none.length);
         keep(quarn_list_rule_to(s.redirect, s.redirect_rule, 20, 1, &big, &keep.message));
         all += written(big);
         // Refused: nothing written.
         std::strcpy(room, "untouched");
         // With 21 bytes instead of 20 the call is refused, sets the length to 0 and leaves the
         // text alone, which gives "0:untouched;" in the log. One of the spot checks looks for
         // exactly that.
         keep(quarn_list_rule_to(s.dnat, s.dnat_rule.data(), size + 1, 0, &big, &keep.message));
         all += written(big);
         return all;
     }},
    {"quarn_save_rule_to, quarn_translate_rule_to", [](const shared_state &s) {
         std::string all;
         shown keep{all};
         char room[64];
         // Shorter than the option name --to-destination alone, so that the cut-off path is taken
         // for saved text and translations as well.
         char few[8];
         quarn_text_buffer big = {room, sizeof room, 0};
         quarn_text_buffer shortened = {few, sizeof few, 0};
         const size_t size = s.dnat_rule.size();
         keep(quarn_save_rule_to(s.dnat, s.dnat_rule.data(), size, &big, &keep.message));
         all += written(big);
         keep(quarn_save_rule_to(s.dnat, s.dnat_rule.data(), size, &shortened, &keep.message));
         all += written(shortened);
         int translated = -1;
         keep(quarn_translate_rule_to(s.redirect, s.redirect_rule, 20, &translated, &big,
                                      &keep.message));
         all += written(big) + std::to_string(translated);
         keep(quarn_translate_rule_to(s.dnat, s.dnat_rule.data(), size, &translated, &shortened,
                                      &keep.message));
         all += written(shortened) + std::to_string(translated);
         return all;
     }},
    {"quarn_build_and_render", [](const shared_state &s) {
         std::string all;
         shown keep{all};
         const size_t size = quarn_registration_data_size(s.dnat);
         // Larger than the rule and zeroed. The call is given the registration's data size and not
         // the array's, and only that many bytes are logged.
         unsigned char into[64] = {};
         // The middle buffer is small so that one call fills two buffers whole and has to shorten
         // the third.
         char list[64], save[8], xlate[64];
         quarn_text_buffer buffers[3] = {{list, sizeof list, 0}, {save, sizeof save, 0},
                                         {xlate, sizeof xlate, 0}};
         int translated = -1;
         keep(quarn_build_and_render(s.dnat, 6, dnat_words, 3, into, size, 0, &buffers[0],
                                     &buffers[1], &buffers[2], &translated, &keep.message));
         all += fixture::hex({into, size}) + written(buffers[0]) + written(buffers[1])
                + written(buffers[2]) + std::to_string(translated);
         // The rule bytes and the listing are logged again after the refused build, so a thread
         // that saw either one half written would give a different text.
         std::strcpy(list, "untouched");
         keep(quarn_build_and_render(s.dnat, 6, bad_dnat_words, 2, into, size, 0, &buffers[0],
                                     nullptr, nullptr, nullptr, &keep.message));
         all += fixture::hex({into, size}) + written(buffers[0]);
         return all;
     }},
    {"quarn_find_target", [](const shared_state &s) {
         std::string all;
         shown keep{all};
         // The number passed here is the test's own and not a status of the host: 0 if the look-up
         // gave what was expected, 9 if not. The look-up runs first, so its message is set by the
         // time it is logged.
         keep(quarn_find_target("REDIRECT", 2, -1, &keep.message) == s.redirect ? 0 : 9);
         keep(quarn_find_target("DNAT", 2, 0, &keep.message) == s.dnat ? 0 : 9);
         keep(quarn_find_target("NOPE", 2, -1, &keep.message) == nullptr ? 0 : 9);
         keep(quarn_find_target("DNAT", 2, 1, &keep.message) == nullptr ? 0 : 9);
         keep(quarn_find_target("REDIRECT", 7, -1, &keep.message) == nullptr ? 0 : 9);
         return all;
     }},
    {"the registration accessors", [](const shared_state &s) {
         std::string all;
         const size_t count = quarn_registration_count();
         std::vector<const quarn_registration *> every(count);
         // Only the outcome of the comparison is logged, not the count, because the count depends
         // on what else has been registered in the process. The call returns the total, so it may
         // be above the number asked for but not below it.
         all += std::to_string(quarn_registrations(every.data(), count) >= count);
         // The count is tested first, which keeps every[0] from being read in an empty vector.
         all += std::to_string(count >= 6 && every[0] == quarn_registration_at(0));
         all += quarn_registration_name(s.dnat);
         all += std::to_string(quarn_registration_family(s.dnat))
                + std::to_string(quarn_registration_revision(s.redirect))
                + std::to_string(quarn_registration_data_size(s.redirect));
         unsigned int flags = 0;
         // The options are walked until the accessor gives null, so the number of options need not
         // be known. The flags are set anew by each call and belong to the option just returned.
         for (size_t i = 0; const char *option = quarn_registration_option(s.dnat, i, &flags);
              ++i)
             all += std::string(" --") + option + std::to_string(flags);
         return all;
     }},
    {"quarn_registration_plugin", [](const shared_state &s) {
         std::string all;
         for (const quarn_registration *target : {s.dnat, s.redirect}) {
             const char *path = quarn_registration_plugin(target);
             all += path != nullptr ? path : "(none)";
             all += ";";
         }
         // A null registration is a valid question here and is answered with null. The loading
         // test further down counts on that when a look-up finds nothing.
         all += quarn_registration_plugin(nullptr) == nullptr ? "" : "a plug-in for NULL";
         return all;
     }},
    {"quarn_load_plugin_file, quarn_load_plugins", [](const shared_state &) {
         std::string all;
         shown keep{all};
         // Loaded before: nothing loads again, and each reports the same.
         keep(quarn_load_plugin_file(QUARN_TEST_PLUGIN, &keep.message));
         keep(quarn_load_plugins(QUARN_TEST_PLUGIN_DIR, &keep.message));
         // A file that does not exist is refused with status 2 and a message that starts with its
         // path. It also leaves a load problem behind, which the next entry needs.
         keep(quarn_load_plugin_file("/nonexistent/libqn_NONE.so", &keep.message));
         keep(quarn_load_plugin_file(nullptr, &keep.message));
         return all;
     }},
    {"quarn_load_problem_count, quarn_load_problem_at", [](const shared_state &) {
         std::string all;
         const size_t count = quarn_load_problem_count();
         int refused = -1;
         // With no problem recorded, count - 1 would wrap to the largest size_t. The
         // single-threaded run comes to this entry after the one that loads a missing file, so
         // there is a last problem by the time the threads start.
         const char *last = quarn_load_problem_at(count - 1, &refused);
         all += std::string(last != nullptr ? last : "(none)") + std::to_string(refused);
         all += quarn_load_problem_at(count, &refused) == nullptr ? "" : "a problem past the end";
         // Logged once more to record what the call past the end did with the number.
         all += std::to_string(refused);
         return all;
     }},
    {"the service table", [](const shared_state &s) {
         std::string all;
         shown keep{all};
         // Each replaces the table with one that answers these names alike.
         const quarn_service table[] = {{"ssh", 22}, {"http", 80}, {"https", 443},
                                        {"http-alt", 8080}};
         // The table belongs to the whole process, so between any two lines here another thread
         // may put the list or the file in its place. The names asked for below must therefore
         // have the same answer in both. An alias such as www, which only the file has, cannot be
         // asked for.
         keep(quarn_set_service_table(table, 4, &keep.message));
         int port = 0;
         keep(quarn_service_port("http", "tcp", &port, &keep.message));
         all += std::to_string(port);
         keep(quarn_load_service_file(s.service_file.c_str(), &keep.message));
         // The list has no protocols, while the file names one for each entry. This finds 443
         // under either table only because the file has https for udp as well as for tcp.
         keep(quarn_service_port("https", "udp", &port, &keep.message));
         all += std::to_string(port);
         // A name that is not in the table is no failure: the status is 0 and the port -1.
         // Statuses and ports run together in the log, so "4430[|]-1" reads as port 443, then
         // "0[|]", then port -1.
         keep(quarn_service_port("nope", nullptr, &port, &keep.message));
         all += std::to_string(port);
         keep(quarn_load_service_file("/nonexistent/services", &keep.message));
         // Asked after a load that failed, so it also shows that the table in use has stayed.
         all += std::to_string(quarn_service_to_port("http-alt", "tcp"));
         return all;
     }},
    {"matching names", [](const shared_state &s) {
         std::string all;
         size_t index = 0;
         size_t ambiguous[2] = {};
         size_t ambiguous_count = 0;
         // Each result read after the call that sets it.
         int status = quarn_match_option(s.dnat, "rand", 4, &index, nullptr, 0, nullptr);
         all += std::to_string(status) + ":" + std::to_string(index) + ";";
         const quarn_word names[] = {{"to-a", 4}, {"to-b", 4}, {"random", 6}};
         // "to" begins two of the three names, so there is no single match: the index becomes
         // QUARN_NO_NAME, the count 2, and the second candidate is index 1. The log holds
         // "0:1,2,1;", where the first 1 is the outcome of the comparison.
         status = quarn_match_name(names, 3, "to", 2, &index, ambiguous, 2, &ambiguous_count);
         all += std::to_string(status) + ":" + std::to_string(index == QUARN_NO_NAME) + ","
                + std::to_string(ambiguous_count) + "," + std::to_string(ambiguous[1]) + ";";
         // One letter short of "random", so the closest name is index 2.
         status = quarn_closest_name(names, 3, "randm", 5, &index);
         all += std::to_string(status) + ":" + std::to_string(index);
         return all;
     }},
    {"quarn_run_guarded", [](const shared_state &) {
         std::string all;
         shown keep{all};
         // The fatal error raised inside the callback ends only the callback. It comes back as a
         // status and a message, and the program goes on.
         keep(quarn_run_guarded([](void *) { qn_params->fatal_error(BAD_PARAMETER, "bad %d", 7); },
                                nullptr, &keep.message));
         // A callback that does nothing, run straight after the one that failed, to show that
         // nothing of the failure carries over to the next guarded call.
         keep(quarn_run_guarded([](void *) {}, nullptr, &keep.message));
         return all;
     }},
    {"the static texts", [](const shared_state &) {
         std::string all = std::string(quarn_status_text(QUARN_NO_MEMORY)) + "|"
                           + quarn_family_name(QUARN_FAMILY_IPV6) + "|" + quarn_version() + "|"
                           + std::to_string(quarn_version_number()) + "|";
         // Unlike the texts above, this one is handed over to the caller and has to be freed.
         char *path = quarn_default_plugin_path();
         all += path != nullptr ? path : "(no path)";
         quarn_free(path);
         return all;
     }},
    {"a translation buffer of the program's own", [](const shared_state &) {
         std::string all;
         qn_xlate_buffer *buffer = quarn_xlate_buffer_new();
         if (buffer == nullptr)
             return std::string("no buffer");
         qn_xlate_add(buffer, "dnat to %s", "10.0.0.1");
         size_t length = 0;
         all += quarn_xlate_buffer_text(buffer, &length);
         all += ":" + std::to_string(length) + ";";
         quarn_xlate_buffer_clear(buffer);
         all += quarn_xlate_buffer_text(buffer, &length);
         all += ":" + std::to_string(length);
         quarn_xlate_buffer_free(buffer);
         return all;
     }},
};

// The state the calls share, ready; service_file names a file of dir's.
shared_state prepared_state(const std::string &dir)
{
    shared_state s{};
    s.dnat = quarn::registration_of(*fixture::descriptor("DNAT", IPV4, 0)).handle();
    s.redirect = quarn::registration_of(*fixture::descriptor("REDIRECT", IPV4, 0)).handle();
    s.dnat_rule = fixture::build("DNAT", IPV4, 0, 6,
                                 {"--to-destination", "10.0.0.1-10.0.0.9:80-90", "--random"})
                      .data;
    const quarn_word ports[] = {{"--to-ports", 10}, {"5353-5360", 9}};
    // The result is not looked at here. A rule that was not built would show up in the listings
    // that the entries log.
    quarn_build_rule_into(s.redirect, 17, ports, 2, s.redirect_rule, 20, nullptr);
    s.service_file = dir + "/services";
    std::FILE *file = std::fopen(s.service_file.c_str(), "w");
    // If the file cannot be written, the state is still returned with its path. The load then
    // fails in the single-threaded run, where the spot check on the service table catches it.
    if (file != nullptr) {
        // Each name is listed for tcp and udp with one port, because the list that replaces this
        // table does not tell protocols apart.
        std::fputs("ssh 22/tcp\nssh 22/udp\nhttp 80/tcp www\nhttp 80/udp\nhttps 443/tcp\n"
                   "https 443/udp\nhttp-alt 8080/tcp\nhttp-alt 8080/udp\n",
                   file);
        std::fclose(file);
    }
    return s;
}

// A folder of the test's own, removed with what it holds.
struct scratch_folder {
    std::string path;
    scratch_folder()
    {
        // mkdtemp writes the real name over the X's, so this has to be an array of its own and not
        // a pointer to a literal. On failure the path stays empty, which the tests check before
        // they use it.
        char name[] = "/tmp/quarn-threads-XXXXXX";
        path = mkdtemp(name) != nullptr ? name : "";
    }
    ~scratch_folder()
    {
        // The form of remove_all that takes an error code does not throw for files it cannot
        // remove, which matters in a destructor.
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
};

// Each thread makes every call of the table, round after round, each
// starting at a call of its own, so that every call meets every other.
TEST(HostThreads, CallsFromManyThreadsAtOnceGiveWhatOneThreadGets)
{
    // Declared before the state, so the folder and its service file are still there while the
    // workers load that file in every round.
    const scratch_folder scratch;
    ASSERT_FALSE(scratch.path.empty());
    const shared_state state = prepared_state(scratch.path);
    constexpr std::size_t calls = std::size(threaded_calls);
    // Filled in the order of the table, so the same index serves for a call and its expected text.
    std::vector<std::string> expected;
    for (const threaded_call &call : threaded_calls)
        expected.push_back(call.run(state));
    // Spot checks that the one-thread run is itself right.
    const auto result_of = [&expected](std::string_view name) {
        for (std::size_t i = 0; i < calls; ++i)
            if (threaded_calls[i].name == name)
                return expected[i];
        return std::string();
    };
    // The comparison between threads only shows that all results agree. These fixed parts catch a
    // result that is wrong in the same way everywhere.
    const struct {
        const char *call;
        const char *part;
    } spot_checks[] = {
        {"quarn_list_rule, quarn_save_rule, quarn_translate_rule",
         "0[ to:10.0.0.1-10.0.0.9:80-90 random|]"},
        {"quarn_list_rule_to", "0[|]34: to:1;"},
        {"quarn_list_rule_to", "2[|stored data of target DNAT (IPv4, revision 0) has 21 bytes, "
                               "not 20]0:untouched;"},
        {"quarn_registration_plugin", QUARN_TEST_PLUGIN ";"},
        {"quarn_load_plugin_file, quarn_load_plugins", "0[|]0[|]2[|/nonexistent/libqn_NONE.so"},
        {"the service table", "800[|]0[|]4430[|]-12[|cannot read /nonexistent/services"},
        {"matching names", "0:1;0:1,2,1;0:2"},
        {"a translation buffer of the program's own", "dnat to 10.0.0.1:16;:0"},
    };
    for (const auto &check : spot_checks)
        EXPECT_NE(result_of(check.call).find(check.part), std::string::npos)
            << check.call << ": " << result_of(check.call);
    // Prints the expected texts when the variable is set, which helps when a spot check has to be
    // written or adapted.
    if (std::getenv("QUARN_SHOW_THREADED_CALLS") != nullptr)
        for (std::size_t i = 0; i < calls; ++i)
            std::printf("%s: %s\n", threaded_calls[i].name, expected[i].c_str());

    constexpr int threads = 8;
    constexpr int rounds = 150;
    std::atomic<int> wrong{0};
    std::string first_wrong;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round)
                for (std::size_t i = 0; i < calls; ++i) {
                    // Shifting the start by three for each thread keeps the threads on different
                    // entries, and the modulo still visits each entry once a round. With 17
                    // entries, thread 2 begins at index 6 and thread 6 at 18 % 17 = 1.
                    const std::size_t at = (i + static_cast<std::size_t>(t) * 3) % calls;
                    std::string got = threaded_calls[at].run(state);
                    // Only the thread that raises the counter from 0 writes first_wrong, so the
                    // string needs no lock. It is read after all workers have been joined.
                    if (got != expected[at] && wrong.fetch_add(1) == 0)
                        first_wrong = std::string(threaded_calls[at].name) + ": " + got
                                      + "\nexpected\n" + expected[at];
                }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    // The service table entry has replaced the table for the whole process, so the fixture's own
    // is put back for the tests that follow.
    fixture::install_services();
    EXPECT_EQ(wrong.load(), 0) << first_wrong;
}

// Plug-in files loaded by one thread while others build and render rules
// with the registrations there before and with those just published: no
// registration, file name or load problem handed out moves or changes, and
// every call gives what it gives alone.
TEST(HostThreads, PluginFilesLoadBesideBuildsThatUseTheirRegistrations)
{
    const scratch_folder scratch;
    ASSERT_FALSE(scratch.path.empty());
    // Copies of a plug-in that names its target after its file, each with
    // a target of its own (named anew should the test run again in this
    // process), and copies of the NAT plug-in, whose targets all clash.
    static int run = 0;
    // The registrations stay for the life of the process, so a second run needs names that the
    // first has not used: LOADED0X3 becomes LOADED1X3.
    const std::string prefix = "LOADED" + std::to_string(run++) + "X";
    constexpr int named = 24;
    constexpr int clashing = 6;
    std::vector<std::string> files;
    std::vector<char> own_target;
    for (int i = 0; i < named + clashing; ++i) {
        // Every fifth file is a copy of the NAT plug-in. Of the 30 files these are indexes 4, 9,
        // 14, 19, 24 and 29, which makes the six clashing ones and leaves 24 with a target of
        // their own.
        const bool own = i % 5 != 4 || i / 5 >= clashing;
        own_target.push_back(own);
        // The part between "libqn_" and ".so" becomes the name of the target, and the workers look
        // it up as the prefix and the index.
        const std::string file = scratch.path + "/libqn_" + prefix + std::to_string(i) + ".so";
        std::error_code failed;
        std::filesystem::copy_file(own ? QUARN_TEST_TAG_NAMED_PLUGIN : QUARN_TEST_PLUGIN, file,
                                   failed);
        ASSERT_FALSE(failed) << file << ": " << failed.message();
        files.push_back(file);
    }

    const quarn_registration *dnat =
        quarn::registration_of(*fixture::descriptor("DNAT", IPV4, 0)).handle();
    // What was handed out before, and must stay as it is.
    const char *dnat_file = quarn_registration_plugin(dnat);
    ASSERT_NE(dnat_file, nullptr);
    // Both the pointer and a copy of its text are kept: the pointer shows whether the string has
    // moved, the copy whether its content has changed. The same is done for the first load
    // problem.
    const std::string dnat_file_text = dnat_file;
    std::vector<const quarn_registration *> before(quarn_registration_count());
    before.resize(quarn_registrations(before.data(), before.size()));
    std::vector<std::string> before_names;
    for (const quarn_registration *target : before)
        before_names.emplace_back(quarn_registration_name(target));
    // Makes sure that at least one load problem exists, so that index 0 below, and count - 1 in
    // the workers, name a real entry.
    quarn_load_plugin_file("/nonexistent/libqn_NONE.so", nullptr);
    const char *first_problem = quarn_load_problem_at(0, nullptr);
    ASSERT_NE(first_problem, nullptr);
    const std::string first_problem_text = first_problem;

    const auto render = [dnat] {
        unsigned char data[20];
        char list[64];
        quarn_text_buffer buffer = {list, sizeof list, 0};
        const int status = quarn_build_and_render(dnat, 6, dnat_words, 3, data, sizeof data, 0,
                                                  &buffer, nullptr, nullptr, nullptr, nullptr);
        return std::to_string(status) + list;
    };
    const std::string rendered = render();
    ASSERT_EQ(rendered, "0 to:10.0.0.1-10.0.0.9:80-90 random");

    std::atomic<int> loaded{0};  // files [0, loaded) are loaded
    std::atomic<bool> done{false};
    std::vector<std::string> load_results(files.size());
    std::thread loader([&] {
        for (std::size_t i = 0; i < files.size(); ++i) {
            char *message = nullptr;
            const int status = quarn_load_plugin_file(files[i].c_str(), &message);
            load_results[i] = std::to_string(status) + (message != nullptr ? message : "");
            quarn_free(message);
            // Raised only after the load has returned, so a worker that reads n here may count on
            // the first n files being done with, whether registered or refused.
            loaded.store(static_cast<int>(i) + 1);
        }
        done = true;
    });
    constexpr int threads = 6;
    std::atomic<int> wrong{0};
    std::atomic<long> uses_of_new{0};
    std::string first_wrong;
    // Keeps the first fault only. The thread that takes the counter from 0 is the sole writer, and
    // the string is read after the joins.
    const auto fail = [&](std::string what) {
        if (wrong.fetch_add(1) == 0)
            first_wrong = std::move(what);
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (bool last = false; !last;) {
                // Read at the top of the pass, not at its end, so that one whole pass still runs
                // after the loader has finished and the last files are checked too.
                last = done.load();
                if (std::string got = render(); got != rendered)
                    fail("rendered: " + got);
                // The last file loaded that registers a target of its own.
                const int count = loaded.load();
                // The workers spread over the three newest files and then step back over those
                // without a target of their own. With five files loaded, thread 0 starts at 4, a
                // NAT copy, and settles on 3. With one file loaded, thread 2 gets -2 and skips
                // this part.
                int newest = count - 1 - t % 3;
                while (newest >= 0 && own_target[newest] == 0)
                    --newest;
                if (newest >= 0) {
                    const std::string name = prefix + std::to_string(newest);
                    const quarn_registration *target =
                        quarn_find_target(name.c_str(), IPV4, -1, nullptr);
                    const char *file = quarn_registration_plugin(target);
                    // The tag differs with each file, so a listing rendered by the wrong plug-in
                    // would not match.
                    const std::string tag = std::to_string(newest * 7);
                    const quarn_word words[] = {{"--tag", 5}, {tag.c_str(), tag.size()}};
                    unsigned char data[20];
                    char list[32];
                    quarn_text_buffer buffer = {list, sizeof list, 0};
                    const int status =
                        quarn_build_and_render(target, 6, words, 2, data, sizeof data, 0, &buffer,
                                               nullptr, nullptr, nullptr, nullptr);
                    // The order of the tests matters: the file name is compared only if it is not
                    // null, and the listing is read only if the status is 0, since it is not
                    // initialised before the call.
                    if (target == nullptr || file == nullptr || file != files[newest]
                        || status != 0 || list != " tag:" + tag)
                        fail(name + ": " + (file != nullptr ? file : "no file") + ", status "
                             + std::to_string(status));
                    ++uses_of_new;
                }
                if (quarn_registration_plugin(dnat) != dnat_file || dnat_file != dnat_file_text)
                    fail("the NAT plug-in's file name moved or changed");
                if (quarn_load_problem_at(0, nullptr) != first_problem
                    || first_problem != first_problem_text)
                    fail("the first load problem moved or changed");
                // The count is taken first. The loader may add more meanwhile, but the entry just
                // below the count read must already be there.
                const std::size_t problems = quarn_load_problem_count();
                if (quarn_load_problem_at(problems - 1, nullptr) == nullptr)
                    fail("load problem " + std::to_string(problems - 1) + " is missing");
                // New registrations go behind the old ones, so each old index has to give the same
                // handle and the same name throughout.
                for (std::size_t i = 0; i < before.size(); ++i)
                    if (quarn_registration_at(i) != before[i]
                        || quarn_registration_name(before[i]) != before_names[i])
                        fail("registration " + std::to_string(i) + " moved or changed");
            }
        });
    }
    loader.join();
    for (std::thread &worker : workers)
        worker.join();
    EXPECT_EQ(wrong.load(), 0) << first_wrong;
    // Guards against an empty success: the loads could all end before any worker had made use of a
    // new target.
    EXPECT_GT(uses_of_new.load(), 0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        if (own_target[i] != 0)
            EXPECT_EQ(load_results[i], "0");
        else
            EXPECT_EQ(load_results[i], "2" + files[i] + ": registers no target");
    }
    // The six refused files add nothing, so the count grows by the 24 named targets alone.
    EXPECT_EQ(quarn_registration_count(), before.size() + named);
}

// Registrations appended by one thread are read by another without a lock:
// every index below a count it read holds a whole registration.
TEST(HostThreads, TheAccessorsReadBesideAThreadThatRegisters)
{
    const target_descriptor *dnat = fixture::descriptor("DNAT", IPV4, 0);
    ASSERT_NE(dnat, nullptr);
    constexpr int batches = 200;
    constexpr unsigned batch = 7;
    // Whole descriptors (the real one's callbacks), each of its own name.
    static std::vector<std::string> names;
    // The registrations outlive the test, so the descriptors and the names they point to have to
    // be static.
    static std::vector<target_descriptor> made(batches * batch);
    for (std::size_t i = 0; i < made.size(); ++i)
        names.push_back("APPENDED" + std::to_string(i));
    // A loop of its own, after all the names are in place: while the vector of names still grew,
    // its strings could move and leave target_name pointing at old memory.
    for (std::size_t i = 0; i < made.size(); ++i) {
        made[i] = *dnat;
        made[i].target_name = names[i].c_str();
    }
    const std::size_t before = quarn_registration_count();
    std::atomic<bool> done{false};
    std::thread registering([&] {
        for (int b = 0; b < batches; ++b)
            quarn_register_targets(&made[b * batch], batch);
        done = true;
    });
    std::size_t checked = 0;
    std::string fault;
    // As above, the flag is read before the pass, so the last pass sees all the batches.
    for (bool last = false; !last;) {
        last = done.load();
        const std::size_t count = quarn_registration_count();
        // A batch has to appear as a whole, so the growth seen is always a multiple of 7. A
        // difference of 10 would mean that three descriptors of a batch were visible before the
        // rest.
        if ((count - before) % batch != 0)
            fault = "a batch was published in part: " + std::to_string(count - before);
        std::vector<const quarn_registration *> all(count);
        // The vector has room for the count read before. The call may report more by now, which is
        // fine, but never less.
        if (quarn_registrations(all.data(), count) < count)
            fault = "the count went down";
        // Each pass looks at what has been added since the last one. The first pass starts at 0
        // and so takes in the registrations that were there before the test.
        for (std::size_t i = checked; i < count; ++i) {
            const char *name = quarn_registration_name(quarn_registration_at(i));
            if (name == nullptr || all[i] != quarn_registration_at(i))
                fault = "registration " + std::to_string(i) + " is not whole";
        }
        checked = count;
    }
    registering.join();
    EXPECT_EQ(fault, "");
    EXPECT_EQ(quarn_registration_count(), before + batches * batch);
    EXPECT_EQ(quarn_registration_name(quarn_registration_at(before + batches * batch - 1)),
              names.back());
}

// A callback that forks: the child, still inside the callback, can use the
// operations a plug-in calls; neither process waits for the other's lock.
void forking_print(const void *, const target_entry *, int)
{
    // Still in the stdio buffer when the process forks, so the child holds a copy of it. The child
    // leaves through _exit, which does not flush, and so " parent" appears only once.
    std::fputs(" parent", stdout);
    const pid_t child = fork();
    if (child == 0) {
        char *copy = quarn_strdup("child");
        const int port = quarn_service_to_port("http", nullptr);
        // The child reports through its exit code alone: 0 if both the copy and the look-up of
        // http were right.
        _exit(copy != nullptr && std::string(copy) == "child" && port == 80 ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    // Written by the parent into the capture that is still going on. A child that did not exit by
    // itself is shown as -1.
    std::printf(" child %d", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

TEST(HostThreads, ACallbackThatForksDeadlocksNeither)
{
    // This descriptor is passed to the listing directly and is not registered, so it can live on
    // the stack. The data size of 4 has to match the array below.
    target_descriptor forking = fixture::test_target("FORKING", IPV4, 4);
    forking.print_fn = forking_print;
    static const unsigned char data[4] = {};
    std::string text;
    const quarn::outcome result = quarn::list_rule(forking, data, text);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(text, " parent child 0");
}

// File descriptor 1 sent to a temporary file until release().
class stdout_to_file {
public:
    stdout_to_file()
    {
        // Sends out what is already buffered, so that text printed before the switch goes to the
        // old output and not into the file.
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = dup(STDOUT_FILENO);
        if (file_ != nullptr && saved_ >= 0)
            dup2(fileno(file_), STDOUT_FILENO);
    }
    // Does nothing after an explicit release(), which leaves the object not ready. It puts the
    // output back when a failed assertion leaves the scope early.
    ~stdout_to_file() { release(); }
    bool ready() const { return file_ != nullptr && saved_ >= 0; }

    // Puts descriptor 1 back and gives the lines written meanwhile.
    std::vector<std::string> release()
    {
        std::vector<std::string> lines;
        if (!ready())
            return lines;
        // The flush has to come before descriptor 1 is put back, or text still in the buffer would
        // go to the real output and be missing from the lines.
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
        // The file and the redirected descriptor share one file position, which stands at the end
        // of what was written.
        std::rewind(file_);
        std::string line;
        for (int ch; (ch = std::fgetc(file_)) != EOF;) {
            if (ch == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += static_cast<char>(ch);
            }
        }
        // A last line that was cut short is marked, so that it cannot be taken for a whole one.
        if (!line.empty())
            lines.push_back(line + " (no newline)");
        std::fclose(file_);
        file_ = nullptr;
        return lines;
    }

private:
    std::FILE *file_ = nullptr;
    // A value of -1, or a null file, means that nothing is redirected.
    int saved_ = -1;
};

// How another thread writes its lines to standard output.
enum class writer { stdio, descriptor };

// stdout as another thread reads it while the host switches it (read as
// the host writes it, so that the thread sanitizer sees no race of the
// test's own; the C library's own reads are not instrumented).
std::FILE *current_stdout()
{
    return __atomic_load_n(&stdout, __ATOMIC_ACQUIRE);
}

void write_line(writer how, const std::string &line)
{
    if (how == writer::stdio) {
        std::fputs(line.c_str(), current_stdout());
        std::fflush(current_stdout());  // each line whole, and the flush must reach the file
    } else {
        // Goes past the stdio buffer with a single write for each line. The result is dropped
        // here, as a lost or partial line is found when the lines are counted and compared.
        ssize_t written = write(fileno(current_stdout()), line.data(), line.size());
        static_cast<void>(written);
    }
}

TEST(HostThreads, OutputOfOtherThreadsDuringCapturesReachesStdoutInOrder)
{
    const target_descriptor *dnat = fixture::descriptor("DNAT", IPV4, 0);
    ASSERT_NE(dnat, nullptr);
    const fixture::built rule =
        fixture::build("DNAT", IPV4, 0, 6, {"--to-destination", "10.0.0.1-10.0.0.9:80-90"});
    ASSERT_TRUE(rule.result.ok) << rule.result.message;
    const std::string listing = " to:10.0.0.1-10.0.0.9:80-90";
    const bool terminal = isatty(STDOUT_FILENO) != 0;

    constexpr int calls = 40000;
    constexpr long lines_per_call = 2;
    std::atomic<int> calls_made{0};
    std::atomic<long> wrong_descriptor{0};
    int wrong = 0;
    std::string first_wrong;
    std::vector<std::string> lines;
    const writer ways[] = {writer::stdio, writer::descriptor};
    {
        // The scope ends before the checks below, so that messages about failures go to the real
        // output and not into the file.
        stdout_to_file redirected;
        ASSERT_TRUE(redirected.ready());
        // Taken after the redirection: this is the answer the printers must get from stdout while
        // captures are going on.
        const bool file_terminal = isatty(STDOUT_FILENO) != 0;
        // One thread for each way of writing, each paced by the listing
        // calls, so that its lines fall among them.
        std::vector<std::thread> printers;
        for (writer how : ways) {
            printers.emplace_back([&, how] {
                const std::string name = how == writer::stdio ? "stdio " : "write ";
                for (long i = 0; i < calls * lines_per_call; ++i) {
                    while (calls_made.load() < calls && i > calls_made.load() * lines_per_call)
                        std::this_thread::yield();
                    if (fileno(current_stdout()) != STDOUT_FILENO
                        || (isatty(fileno(current_stdout())) != 0) != file_terminal)
                        ++wrong_descriptor;
                    write_line(how, name + std::to_string(i) + "\n");
                }
            });
        }
        for (int i = 0; i < calls; ++i) {
            std::string text;
            const quarn::outcome result = quarn::list_rule(*dnat, rule.data, text);
            // The listing must be exactly the rule's own text: a printer's line that got into the
            // capture would make it longer.
            if (!result.ok || text != listing) {
                if (++wrong == 1)
                    first_wrong = result.message + "|" + text;
            }
            calls_made.store(i + 1);
        }
        // The printers have to be done before the release, or their last lines would go to the
        // real output.
        for (std::thread &printer : printers)
            printer.join();
        lines = redirected.release();
    }
    EXPECT_EQ(isatty(STDOUT_FILENO) != 0, terminal);
    EXPECT_EQ(wrong, 0) << "a listing held other output: " << first_wrong;
    EXPECT_EQ(wrong_descriptor.load(), 0) << "fileno(stdout) or isatty answered wrongly";
    // 2 printers, 40000 calls and 2 lines for each call make 160000 lines, so a lost line or one
    // written twice is seen here.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(2 * calls * lines_per_call));
    // One counter for each way of writing. The two kinds of line may be mixed in any manner, but
    // each kind has to come in unbroken order from 0.
    long next[2] = {0, 0};
    for (const std::string &line : lines) {
        const int way = line.starts_with("stdio ") ? 0 : 1;
        ASSERT_EQ(line, (way == 0 ? "stdio " : "write ") + std::to_string(next[way]));
        ++next[way];
    }
}

// What cannot be kept: a callback that writes to fileno(stdout) itself
// writes to the program's standard output, past the capture; what it writes
// through stdio is captured.
void print_to_the_descriptor(const void *, const target_entry *, int)
{
    std::fputs(" through stdio", stdout);
    // The 9 bytes are "straight" and its newline, which lets release() give it back as a whole
    // line.
    ssize_t written = write(fileno(stdout), "straight\n", 9);
    static_cast<void>(written);
}

TEST(HostThreads, ACallbacksOwnWriteToTheDescriptorIsNotCaptured)
{
    target_descriptor direct = fixture::test_target("DIRECT", IPV4, 4);
    direct.print_fn = print_to_the_descriptor;
    static const unsigned char data[4] = {};
    std::string text;
    std::vector<std::string> lines;
    {
        stdout_to_file redirected;
        ASSERT_TRUE(redirected.ready());
        const quarn::outcome result = quarn::list_rule(direct, data, text);
        ASSERT_TRUE(result.ok) << result.message;
        lines = redirected.release();
    }
    // The two outputs are checked apart: the stdio text is in the listing and not in the file, and
    // the direct write is in the file and not in the listing.
    EXPECT_EQ(text, " through stdio");
    EXPECT_EQ(lines, std::vector<std::string>{"straight"});
}

// A print callback that waits, inside the capture, until the test lets it
// go on.
std::atomic<bool> print_inside{false};
// Shared by two tests, so each sets both flags to false before it starts its listing thread.
std::atomic<bool> print_released{false};

void waiting_print(const void *, const target_entry *, int)
{
    std::fputs(" before", stdout);
    // Set after the first text is printed, so a test that sees it knows that the capture is open
    // and already holds something.
    print_inside = true;
    while (!print_released)
        std::this_thread::yield();
    std::fputs(" after", stdout);
}

// A target that is registered is found while another thread is inside the
// host (here held inside a print callback), as the registration accessors
// read: a program that looks up a target for each rule does not wait for
// another thread's listing or load. A look-up that fails waits its turn
// (its message may name a refused plug-in's load problem).
TEST(HostThreads, AFoundTargetWaitsForNoThreadInsideTheHost)
{
    const quarn_registration *dnat =
        quarn::registration_of(*fixture::descriptor("DNAT", IPV4, 0)).handle();
    target_descriptor waiting = fixture::test_target("WAITING", IPV4, 4);
    waiting.print_fn = waiting_print;
    print_inside = false;
    print_released = false;
    std::string listed;
    std::thread lister([&] {
        static const unsigned char data[4] = {};
        quarn::list_rule(waiting, data, listed);
    });
    // From here on the other thread is known to be inside the host, and it stays there until
    // print_released is set.
    while (!print_inside)
        std::this_thread::yield();

    std::atomic<bool> found{false};
    std::atomic<bool> refused{false};
    std::string c_result;
    std::string cxx_result;
    std::thread finder([&] {
        // A pointer that is not null and must not be freed or read. The look-ups that succeed have
        // to replace it with null, which the check two statements below makes visible.
        char *message = reinterpret_cast<char *>(1);
        const bool c_found = quarn_find_target("DNAT", IPV4, -1, &message) != nullptr
                             && quarn_find_target("DNAT", IPV4, 0, &message) == dnat;
        c_result = std::to_string(c_found) + (message == nullptr ? "" : " and a message");
        std::string error;
        cxx_result = std::to_string(quarn::find_target("REDIRECT", IPV4, 0, error) != nullptr);
        // Set before the look-up that is meant to wait, so that the main thread can go on and let
        // the callback finish. Set any later, it would only be reached after the time limit.
        found = true;
        const bool none = quarn_find_target("NOPE", IPV4, -1, &message) == nullptr;
        refused = none && message != nullptr
                  && std::string(message) == "unknown target \"NOPE\"";
        quarn_free(message);
    });
    // Bounded, so that a look-up that waits fails the test instead of
    // hanging it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!found && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    const bool found_while_inside = found.load();
    // Both flags are read before the callback is let go. Afterwards the failed look-up can finish
    // too, and the reading would no longer tell whether it had waited.
    const bool refused_while_inside = refused.load();
    // Has to come before the joins: the listing thread spins until it is set, and the finder's
    // last look-up waits for that thread.
    print_released = true;
    lister.join();
    finder.join();
    EXPECT_TRUE(found_while_inside) << "the look-up waited for the thread inside the host";
    EXPECT_EQ(c_result, "1");
    EXPECT_EQ(cxx_result, "1");
    EXPECT_FALSE(refused_while_inside) << "a failed look-up went past the lock";
    EXPECT_TRUE(refused.load());
    EXPECT_EQ(listed, " before after");
}

TEST(HostThreads, AChildForkedDuringACaptureInAnotherThreadUsesTheHostAndItsStdout)
{
    const target_descriptor *dnat = fixture::descriptor("DNAT", IPV4, 0);
    ASSERT_NE(dnat, nullptr);
    const fixture::built rule = fixture::build("DNAT", IPV4, 0, 6, {"--to-destination", "10.0.0.1"});
    ASSERT_TRUE(rule.result.ok) << rule.result.message;
    target_descriptor waiting = fixture::test_target("WAITING", IPV4, 4);
    waiting.print_fn = waiting_print;

    // The host puts another stream in place of stdout during a capture, so the program's own is
    // remembered before any capture starts. The child and the final check compare against it.
    std::FILE *const program_stdout = stdout;
    // Empties the buffer before the fork, so that the child does not inherit pending text and send
    // it down the pipe.
    std::fflush(program_stdout);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);

    print_inside = false;
    print_released = false;
    // A thread of its own that holds no heap block, so that the child, in
    // which that thread does not exist, loses none.
    struct listing {
        // The struct lives in the test's stack frame and is written by the other thread, so its
        // results are read only after the join.
        const target_descriptor *target;
        std::string text;
        quarn::outcome result;
    } waited{&waiting, {}, {}};
    pthread_t lister;
    ASSERT_EQ(pthread_create(
                  &lister, nullptr,
                  [](void *context) -> void * {
                      static const unsigned char data[4] = {};
                      auto *call = static_cast<listing *>(context);
                      call->result = quarn::list_rule(*call->target, data, call->text);
                      return nullptr;
                  },
                  &waited),
              0);
    while (!print_inside)
        std::this_thread::yield();

    const pid_t child = fork();
    if (child == 0) {
        // The other thread is gone here; the host and stdout are ours.
        close(pipe_ends[0]);
        // Only the child's descriptor 1 is changed. Its listing and its printf reach the parent
        // through the pipe.
        dup2(pipe_ends[1], STDOUT_FILENO);
        std::string text;
        // At the fork the other thread was inside the host, and it does not exist in the child.
        // This call would hang if the child had to wait for that thread to leave.
        const quarn::outcome result = quarn::list_rule(*dnat, rule.data, text);
        std::printf("child: %s%s, stdout %s\n", result.ok ? "" : "refused: ",
                    result.ok ? text.c_str() : result.message.c_str(),
                    stdout == program_stdout ? "restored" : "still switched");
        std::fflush(stdout);
        // Leaves without running the exit handlers and destructors that belong to the parent's
        // test run.
        _exit(result.ok ? 0 : 1);
    }
    // The parent's copy of the write end has to be closed, or the read below would never see the
    // end of the data.
    close(pipe_ends[1]);
    std::string from_child;
    char chunk[256];
    for (ssize_t got; (got = read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
        from_child.append(chunk, static_cast<std::size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The callback is let go only after the child has ended, so the parent's capture stays open
    // for the child's whole life.
    print_released = true;
    pthread_join(lister, nullptr);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The two spaces are right: one is from the format and the other is the one each listing
    // begins with.
    EXPECT_EQ(from_child, "child:  to:10.0.0.1, stdout restored\n");
    ASSERT_TRUE(waited.result.ok) << waited.result.message;
    EXPECT_EQ(waited.text, " before after") << "the parent's capture went on undisturbed";
    EXPECT_EQ(stdout, program_stdout);
}

} // namespace
