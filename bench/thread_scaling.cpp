// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// quarn_thread_bench: the host library from 1, 2, 4 and 8 threads at once,
// each building, listing, saving and translating the rules of the usual mix
// (cases.cpp) through the C interface of <quarn/host.h>, for a fixed time.
// Every result is compared with what one thread alone got; a difference or
// a refusal fails the run (exit 1). Prints the rules per second of each
// thread count and its ratio to one thread.
//
//   quarn_thread_bench [SECONDS_PER_COUNT]   (default 1)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <quarn/host.h>

#include "cases.hpp"

namespace {

struct rule {
    const quarn_registration *target;
    const bench::render_case *source;
    std::vector<const char *> words;
    std::string expected;  // what one thread gets for the whole rule
};

// Builds, lists, saves and translates one rule; the four results as one text,
// or the first failure's status and message.
std::string run_rule(const rule &r)
{
    unsigned char *data = nullptr;
    char *message = nullptr;
    std::string all;
    int status = quarn_build_rule(r.target, r.source->protocol, r.words.data(), r.words.size(),
                                  &data, &message);
    const size_t size = quarn_registration_data_size(r.target);
    char *text = nullptr;
    if (status == QUARN_OK) {
        all.assign(reinterpret_cast<const char *>(data), size);
        status = quarn_list_rule(r.target, data, size, 1, &text, &message);
    }
    if (status == QUARN_OK) {
        all += text;
        quarn_free(text);
        status = quarn_save_rule(r.target, data, size, &text, &message);
    }
    if (status == QUARN_OK) {
        all += text;
        quarn_free(text);
        int translated = 0;
        status = quarn_translate_rule(r.target, data, size, &translated, &text, &message);
        if (status == QUARN_OK) {
            all += std::to_string(translated) + text;
            quarn_free(text);
        }
    }
    quarn_free(data);
    if (status != QUARN_OK)
        all = "failed: " + std::to_string(status) + " " + (message != nullptr ? message : "");
    quarn_free(message);
    return all;
}

struct result {
    double rules_per_second;
    double slowest_share;  // the slowest thread's rules over an even share
    long wrong;
    std::string first_wrong;
};

result measure(const std::vector<rule> &rules, int threads, double seconds)
{
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<long> done{0};
    std::atomic<long> fewest{-1};
    std::atomic<long> wrong{0};
    std::string first_wrong;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            long mine = 0;
            for (std::size_t i = static_cast<std::size_t>(t); !stop; ++i, ++mine) {
                const rule &r = rules[i % rules.size()];
                std::string got = run_rule(r);
                if (got != r.expected && wrong.fetch_add(1) == 0)
                    first_wrong = r.source->name + std::string(": ") + got;
            }
            done += mine;
            for (long seen = fewest.load(); (seen < 0 || mine < seen)
                                            && !fewest.compare_exchange_weak(seen, mine);) {
            }
        });
    }
    const auto start = std::chrono::steady_clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread &worker : workers)
        worker.join();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double even = static_cast<double>(done) / threads;
    return {static_cast<double>(done) / elapsed, even > 0 ? static_cast<double>(fewest) / even : 0,
            wrong, first_wrong};
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    char *message = nullptr;
    if (quarn_load_plugins(nullptr, &message) != QUARN_OK) {
        std::fprintf(stderr, "quarn_thread_bench: %s\n", message != nullptr ? message : "?");
        return 1;
    }
    std::vector<rule> rules;
    for (const bench::render_case &c : bench::render_cases()) {
        rule r{quarn_find_target(c.target, c.family, c.revision, &message), &c, {}, {}};
        if (r.target == nullptr) {
            std::fprintf(stderr, "quarn_thread_bench: %s\n", message != nullptr ? message : "?");
            return 1;
        }
        for (const char *const *word = c.words; *word != nullptr; ++word)
            r.words.push_back(*word);
        r.expected = run_rule(r);
        if (r.expected.starts_with("failed")) {
            std::fprintf(stderr, "quarn_thread_bench: %s: %s\n", c.name, r.expected.c_str());
            return 1;
        }
        rules.push_back(std::move(r));
    }
    std::printf("%-8s %14s %10s %9s %8s\n", "threads", "rules/s", "vs 1", "slowest", "wrong");
    double one = 0;
    bool failed = false;
    for (int threads : {1, 2, 4, 8}) {
        const result got = measure(rules, threads, seconds);
        if (threads == 1)
            one = got.rules_per_second;
        std::printf("%-8d %14.0f %9.2fx %8.2fx %8ld\n", threads, got.rules_per_second,
                    got.rules_per_second / one, got.slowest_share, got.wrong);
        if (got.wrong != 0) {
            std::fprintf(stderr, "  first wrong result: %s\n", got.first_wrong.c_str());
            failed = true;
        }
    }
    std::printf("(one rule: quarn_build_rule, quarn_list_rule, quarn_save_rule, "
                "quarn_translate_rule; slowest: the slowest thread's rules over an even share)\n");
    return failed ? 1 : 0;
}
