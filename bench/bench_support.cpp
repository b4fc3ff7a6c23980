// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "bench_support.hpp"

#include <cstdlib>

#include "descriptor_calls.hpp"

namespace bench {

void die(const std::string &message)
{
    std::fprintf(stderr, "quarn_bench: %s\n", message.c_str());
    std::exit(1);
}

const target_descriptor &descriptor(const char *name, uint16_t family, int revision)
{
    std::string error;
    const target_descriptor *target =
        quarn::descriptor_of(quarn::find_target(name, family, revision, error));
    if (target == nullptr)
        die(error);
    return *target;
}

stdout_sink::stdout_sink()
{
    // One /dev/null stream serves every stdout_sink: the first constructor call opens it and later
    // calls reuse it.
    static std::FILE *sink = [] {
        std::FILE *f = std::fopen("/dev/null", "w");
        if (f == nullptr)
            die("cannot open /dev/null");
        // Static because setvbuf keeps using the array as long as the stream is open.
        static char buffer[1 << 16];
        std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
        return f;
    }();
    std::fflush(stdout);
    saved_ = stdout;
    stdout = sink;
}

stdout_sink::~stdout_sink()
{
    // Flushed while stdout still names the sink, so text left in its buffer goes to /dev/null.
    // Nested sinks must end in reverse order, since each restores the stream it found.
    std::fflush(stdout);
    stdout = saved_;
}

} // namespace bench
