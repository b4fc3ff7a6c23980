// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The host beside other threads of the program: what they print while a
// callback's output is captured reaches the real standard output, in
// order and in full, and never a listing; a child forked while another
// thread is inside the host can use the host and its standard output.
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
#include "descriptor_calls.hpp"

namespace {

constexpr uint16_t IPV4 = 2;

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

TEST(HostThreads, OutputOfOtherThreadsDuringCapturesReachesStdoutInOrder)
{
    const target_descriptor *dnat = fixture::descriptor("DNAT", IPV4, 0);
    ASSERT_NE(dnat, nullptr);
    const fixture::built rule =
        fixture::build("DNAT", IPV4, 0, 6, {"--to-destination", "10.0.0.1-10.0.0.9:80-90"});
    ASSERT_TRUE(rule.result.ok) << rule.result.message;
    const std::string listing = " to:10.0.0.1-10.0.0.9:80-90";

    constexpr int calls = 100000;
    constexpr long lines_per_call = 2;
    std::atomic<int> calls_made{0};
    std::atomic<long> printed{0};
    int wrong = 0;
    std::string first_wrong;
    std::vector<std::string> lines;
    {
        stdout_to_file redirected;
        ASSERT_TRUE(redirected.ready());
        // Paced by the listing calls, so that its lines fall among them.
        std::thread printer([&] {
            for (long i = 0; i < calls * lines_per_call; ++i) {
                while (calls_made.load() < calls && i > calls_made.load() * lines_per_call)
                    std::this_thread::yield();
                std::printf("line %ld\n", i);
                printed.store(i + 1);
            }
        });
        for (int i = 0; i < calls; ++i) {
            std::string text;
            const quarn::outcome result = quarn::list_rule(*dnat, rule.data, text);
            if (!result.ok || text != listing) {
                if (++wrong == 1)
                    first_wrong = result.message + "|" + text;
            }
            calls_made.store(i + 1);
        }
        printer.join();
        lines = redirected.release();
    }
    EXPECT_EQ(wrong, 0) << "a listing held other output: " << first_wrong;
    ASSERT_EQ(printed.load(), calls * lines_per_call);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(printed.load()));
    for (std::size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], "line " + std::to_string(i)) << "line " << i;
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
