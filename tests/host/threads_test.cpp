// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The host beside other threads of the program: calls from several threads
// at once take turns and give what one thread alone gets; the registration
// accessors read beside a thread that registers; what other threads print
// while a callback's output is captured reaches the real standard output,
// in order and in full, and never a listing; a child forked while another
// thread is inside the host, or by a callback, can use the host.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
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

// What one round of every call of <quarn/host.h> that drives a plug-in or
// reads the host's state gives, as one text: the same from every thread and
// every round, or a call went wrong.
std::string one_round(const quarn_registration *dnat, const quarn_registration *redirect)
{
    std::string all;
    // The text and message are read once the call has set them (an
    // argument's value could be read before the call that sets it).
    auto keep = [&all](int status, char **text_of, char **message_of) {
        char *text = text_of != nullptr ? *text_of : nullptr;
        char *message = message_of != nullptr ? *message_of : nullptr;
        all += std::to_string(status) + "[" + (text != nullptr ? text : "") + "|"
               + (message != nullptr ? message : "") + "]";
        quarn_free(text);
        quarn_free(message);
        if (text_of != nullptr)
            *text_of = nullptr;
        if (message_of != nullptr)
            *message_of = nullptr;
    };
    static const char *const words[] = {"--to-destination", "10.0.0.1-10.0.0.9:80-90", "--random"};
    static const char *const bad_words[] = {"--to-destination", "10.0.0.300"};
    unsigned char *data = nullptr;
    char *message = nullptr;
    keep(quarn_build_rule(dnat, 6, words, 3, &data, &message), nullptr, &message);
    keep(quarn_build_rule(dnat, 6, bad_words, 2, nullptr, &message), nullptr, &message);
    unsigned char *bad = nullptr;
    keep(quarn_build_rule(dnat, 6, bad_words, 2, &bad, &message), nullptr, &message);
    const size_t size = quarn_registration_data_size(dnat);
    char *text = nullptr;
    keep(quarn_list_rule(dnat, data, size, 0, &text, &message), &text, &message);
    keep(quarn_save_rule(dnat, data, size, &text, &message), &text, &message);
    int translated = -1;
    keep(quarn_translate_rule(dnat, data, size, &translated, &text, &message), &text, &message);
    all += std::to_string(translated);
    keep(quarn_help_text(redirect, &text, &message), &text, &message);
    const quarn_word ports[] = {{"--to-ports", 10}, {"80", 2}};
    unsigned char redirected[20];
    keep(quarn_build_rule_into(redirect, 17, ports, 2, redirected, sizeof redirected, &message),
         nullptr, &message);
    keep(quarn_list_rule(redirect, redirected, sizeof redirected, 1, &text, &message), &text,
         &message);
    // The calls into the caller's buffers: one rule in one call, a text
    // that does not fit, and a refused rule that writes nothing.
    const quarn_word c_words[] = {{words[0], 16}, {words[1], 23}, {words[2], 8}};
    unsigned char into[64] = {};
    char list[64], save[8], xlate[64];
    quarn_text_buffer buffers[3] = {{list, sizeof list, 0}, {save, sizeof save, 0},
                                    {xlate, sizeof xlate, 0}};
    translated = -1;
    keep(quarn_build_and_render(dnat, 6, c_words, 3, into, size, 0, &buffers[0], &buffers[1],
                                &buffers[2], &translated, &message),
         nullptr, &message);
    all += std::string(list) + "|" + save + "|" + xlate + "|" + std::to_string(buffers[1].length)
           + std::to_string(translated);
    const quarn_word bad_c_words[] = {{bad_words[0], 16}, {bad_words[1], 10}};
    keep(quarn_build_and_render(dnat, 6, bad_c_words, 2, into, size, 0, &buffers[0], nullptr,
                                nullptr, nullptr, &message),
         nullptr, &message);
    all += std::string(list) + std::to_string(buffers[0].length);
    keep(quarn_save_rule_to(dnat, into, size, &buffers[0], &message), nullptr, &message);
    all += list;
    keep(quarn_translate_rule_to(redirect, redirected, sizeof redirected, &translated,
                                 &buffers[2], &message),
         nullptr, &message);
    all += xlate;
    const quarn_registration *found = quarn_find_target("REDIRECT", 2, -1, &message);
    keep(found == redirect ? 0 : 1, nullptr, &message);
    keep(quarn_find_target("NOPE", 2, -1, &message) == nullptr ? 0 : 1, nullptr, &message);
    size_t index = 0;
    keep(quarn_match_option(dnat, "rand", 4, &index, nullptr, 0, nullptr), nullptr, nullptr);
    all += std::to_string(index);
    keep(quarn_run_guarded([](void *) { qn_params->fatal_error(BAD_PARAMETER, "bad %d", 7); },
                           nullptr, &message),
         nullptr, &message);
    all += std::to_string(quarn_service_to_port("http", nullptr));
    all += std::to_string(quarn_registration_count() >= 6);
    quarn_free(data);
    return all;
}

TEST(HostThreads, CallsFromManyThreadsAtOnceGiveWhatOneThreadGets)
{
    const quarn_registration *dnat =
        quarn::registration_of(*fixture::descriptor("DNAT", IPV4, 0)).handle();
    const quarn_registration *redirect =
        quarn::registration_of(*fixture::descriptor("REDIRECT", IPV4, 0)).handle();
    const std::string expected = one_round(dnat, redirect);
    ASSERT_NE(expected.find(" to:10.0.0.1-10.0.0.9:80-90 random"), std::string::npos) << expected;
    constexpr int threads = 8;
    constexpr int rounds = 300;
    std::atomic<int> wrong{0};
    std::string first_wrong;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int round = 0; round < rounds; ++round) {
                std::string got = one_round(dnat, redirect);
                if (got != expected && wrong.fetch_add(1) == 0)
                    first_wrong = std::move(got);
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    EXPECT_EQ(wrong.load(), 0) << first_wrong << "\nexpected\n" << expected;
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
    static std::vector<target_descriptor> made(batches * batch);
    for (std::size_t i = 0; i < made.size(); ++i)
        names.push_back("APPENDED" + std::to_string(i));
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
    for (bool last = false; !last;) {
        last = done.load();
        const std::size_t count = quarn_registration_count();
        if ((count - before) % batch != 0)
            fault = "a batch was published in part: " + std::to_string(count - before);
        std::vector<const quarn_registration *> all(count);
        if (quarn_registrations(all.data(), count) < count)
            fault = "the count went down";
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
    std::fputs(" parent", stdout);
    const pid_t child = fork();
    if (child == 0) {
        char *copy = quarn_strdup("child");
        const int port = quarn_service_to_port("http", nullptr);
        _exit(copy != nullptr && std::string(copy) == "child" && port == 80 ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    std::printf(" child %d", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

TEST(HostThreads, ACallbackThatForksDeadlocksNeither)
{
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
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = dup(STDOUT_FILENO);
        if (file_ != nullptr && saved_ >= 0)
            dup2(fileno(file_), STDOUT_FILENO);
    }
    ~stdout_to_file() { release(); }
    bool ready() const { return file_ != nullptr && saved_ >= 0; }

    // Puts descriptor 1 back and gives the lines written meanwhile.
    std::vector<std::string> release()
    {
        std::vector<std::string> lines;
        if (!ready())
            return lines;
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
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
        if (!line.empty())
            lines.push_back(line + " (no newline)");
        std::fclose(file_);
        file_ = nullptr;
        return lines;
    }

private:
    std::FILE *file_ = nullptr;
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
        stdout_to_file redirected;
        ASSERT_TRUE(redirected.ready());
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
            if (!result.ok || text != listing) {
                if (++wrong == 1)
                    first_wrong = result.message + "|" + text;
            }
            calls_made.store(i + 1);
        }
        for (std::thread &printer : printers)
            printer.join();
        lines = redirected.release();
    }
    EXPECT_EQ(isatty(STDOUT_FILENO) != 0, terminal);
    EXPECT_EQ(wrong, 0) << "a listing held other output: " << first_wrong;
    EXPECT_EQ(wrong_descriptor.load(), 0) << "fileno(stdout) or isatty answered wrongly";
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(2 * calls * lines_per_call));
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
    EXPECT_EQ(text, " through stdio");
    EXPECT_EQ(lines, std::vector<std::string>{"straight"});
}

// A print callback that waits, inside the capture, until the test lets it
// go on.
std::atomic<bool> print_inside{false};
std::atomic<bool> print_released{false};

void waiting_print(const void *, const target_entry *, int)
{
    std::fputs(" before", stdout);
    print_inside = true;
    while (!print_released)
        std::this_thread::yield();
    std::fputs(" after", stdout);
}

TEST(HostThreads, AChildForkedDuringACaptureInAnotherThreadUsesTheHostAndItsStdout)
{
    const target_descriptor *dnat = fixture::descriptor("DNAT", IPV4, 0);
    ASSERT_NE(dnat, nullptr);
    const fixture::built rule = fixture::build("DNAT", IPV4, 0, 6, {"--to-destination", "10.0.0.1"});
    ASSERT_TRUE(rule.result.ok) << rule.result.message;
    target_descriptor waiting = fixture::test_target("WAITING", IPV4, 4);
    waiting.print_fn = waiting_print;

    std::FILE *const program_stdout = stdout;
    std::fflush(program_stdout);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);

    print_inside = false;
    print_released = false;
    // A thread of its own that holds no heap block, so that the child, in
    // which that thread does not exist, loses none.
    struct listing {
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
        dup2(pipe_ends[1], STDOUT_FILENO);
        std::string text;
        const quarn::outcome result = quarn::list_rule(*dnat, rule.data, text);
        std::printf("child: %s%s, stdout %s\n", result.ok ? "" : "refused: ",
                    result.ok ? text.c_str() : result.message.c_str(),
                    stdout == program_stdout ? "restored" : "still switched");
        std::fflush(stdout);
        _exit(result.ok ? 0 : 1);
    }
    close(pipe_ends[1]);
    std::string from_child;
    char chunk[256];
    for (ssize_t got; (got = read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
        from_child.append(chunk, static_cast<std::size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    print_released = true;
    pthread_join(lister, nullptr);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(from_child, "child:  to:10.0.0.1, stdout restored\n");
    ASSERT_TRUE(waited.result.ok) << waited.result.message;
    EXPECT_EQ(waited.text, " before after") << "the parent's capture went on undisturbed";
    EXPECT_EQ(stdout, program_stdout);
}

} // namespace
