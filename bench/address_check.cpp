// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The address formatter against inet_ntop on every IPv4 address (2^32 of
// them, split over the processors) and on a seeded sample of IPv6 ones:
// a benchmark-type program run by hand (docs/performance.md), not a test,
// for it takes minutes. Prints the first difference and exits 1, or the
// counts and the time each conversion took.
//
//     quarn_address_check [THREADS] [IPV6_SAMPLE]
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "address_text.h"

namespace {

std::atomic<bool> differs{false};

// Compares the addresses [first, last] of IPv4; false at a difference.
bool check_ipv4(uint64_t first, uint64_t last)
{
    for (uint64_t value = first; value <= last && !differs.load(std::memory_order_relaxed); ++value) {
        const uint8_t address[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                                    static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        char theirs[INET_ADDRSTRLEN], ours[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, address, theirs, sizeof theirs);
        if (write_address(2, address, ours, sizeof ours) == nullptr || std::strcmp(theirs, ours) != 0) {
            std::printf("differs: inet_ntop \"%s\", ours \"%s\"\n", theirs, ours);
            differs = true;
            return false;
        }
    }
    return true;
}

// Seconds that convert takes over count addresses from the generator.
template <typename Convert>
double time_of(uint64_t count, Convert convert)
{
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < count; ++i)
        convert(i);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    const unsigned threads =
        argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::max(1u, std::thread::hardware_concurrency());
    const uint64_t sample = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100000000;

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    const uint64_t all = uint64_t{1} << 32, share = all / threads;
    for (unsigned t = 0; t < threads; ++t) {
        const uint64_t first = t * share, last = t + 1 == threads ? all - 1 : first + share - 1;
        workers.emplace_back([first, last] { check_ipv4(first, last); });
    }
    for (std::thread &w : workers)
        w.join();
    if (differs)
        return 1;
    const double ipv4_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("IPv4: all %llu addresses give inet_ntop's text (%u threads, %.1f s)\n",
                static_cast<unsigned long long>(all), threads, ipv4_seconds);

    // IPv6: groups zero half the time, so that every run and both IPv4 forms come up.
    std::mt19937_64 random(1);
    for (uint64_t i = 0; i < sample; ++i) {
        uint8_t address[16];
        for (int g = 0; g < 8; ++g) {
            const uint64_t draw = random();
            const uint16_t group = (draw & 3) < 2 ? 0 : (draw & 3) == 2 ? 0xffff : static_cast<uint16_t>(draw >> 32);
            address[2 * g] = static_cast<uint8_t>(group >> 8);
            address[2 * g + 1] = static_cast<uint8_t>(group);
        }
        char theirs[INET6_ADDRSTRLEN], ours[INET6_ADDRSTRLEN];
        inet_ntop(AF_INET6, address, theirs, sizeof theirs);
        if (write_address(10, address, ours, sizeof ours) == nullptr || std::strcmp(theirs, ours) != 0) {
            std::printf("differs: inet_ntop \"%s\", ours \"%s\"\n", theirs, ours);
            return 1;
        }
    }
    std::printf("IPv6: %llu seeded addresses give inet_ntop's text\n", static_cast<unsigned long long>(sample));

    // What each costs, on one thread, over the same 10^7 IPv4 addresses.
    constexpr uint64_t timed = 10000000;
    char text[INET6_ADDRSTRLEN];
    auto address_of = [](uint64_t i, uint8_t (&address)[4]) {
        const uint32_t value = static_cast<uint32_t>(i * 2654435761u);
        std::memcpy(address, &value, 4);
    };
    const double c_library = time_of(timed, [&](uint64_t i) {
        uint8_t address[4];
        address_of(i, address);
        inet_ntop(AF_INET, address, text, sizeof text);
    });
    const double own = time_of(timed, [&](uint64_t i) {
        uint8_t address[4];
        address_of(i, address);
        write_address(2, address, text, sizeof text);
    });
    std::printf("IPv4, ns per address: inet_ntop %.1f, ours %.1f\n", c_library * 1e9 / timed, own * 1e9 / timed);
    return 0;
}
