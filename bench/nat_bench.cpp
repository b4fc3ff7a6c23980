// SPDX-License-Identifier: MIT
// Per-call benchmarks of the NAT plug-in's hot paths, each beside a floor:
// the C library calls that the path cannot avoid on the same input
// (inet_pton and a number read for a parse; inet_ntop and one formatted
// write for a render). The table printed at the end gives the ratios and
// the heap allocations per call.
//
// Parse and render paths call the descriptor's callbacks of the real
// libqn_DNAT.so (loaded through the host library) with records made here,
// the way a host hands them over; format_range is called from the plug-in's
// objects linked into this program. BM_Host* run the same work through the
// host's C++ API, to show what the host adds.
//
//     quarn_bench                              all, then the table
//     quarn_bench --benchmark_filter=Parse     a subset (its rows only)
//     quarn_bench --benchmark_repetitions=5    the table takes medians
#include <arpa/inet.h>
#include <sys/socket.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "alloc_count.hpp"
#include "layout_conversions.h"
#include "nat_render.h"
#include "quarn_host.hpp"
#include "ratio_table.hpp"

namespace {

[[noreturn]] void die(const std::string &message)
{
    std::fprintf(stderr, "quarn_bench: %s\n", message.c_str());
    std::exit(1);
}

const target_descriptor &descriptor(const char *name, uint16_t family, int revision)
{
    std::string error;
    const target_descriptor *target = quarn::find_target(name, family, revision, error);
    if (target == nullptr)
        die(error);
    return *target;
}

// Allocations per call, counted over a batch run after the timed loop (so
// that first-use growth of reused buffers is over). No counter when the
// hook does not see allocations: the table then reports the goal unchecked.
template <typename Call>
void count_allocs(benchmark::State &state, Call &&call)
{
    if (!alloc_count::active())
        return;
    constexpr int calls = 256;
    std::size_t before = alloc_count::total();
    for (int i = 0; i < calls; ++i)
        call();
    state.counters["allocs"] = static_cast<double>(alloc_count::total() - before) / calls;
}

// Times call, then counts its allocations.
template <typename Call>
void time_and_count(benchmark::State &state, Call &&call)
{
    for (auto _ : state)
        call();
    count_allocs(state, call);
}

// Listing and save text goes to standard output; during those benchmarks
// stdout is a fully buffered stream on /dev/null, so a write costs what it
// costs in a host that prints to a file.
struct stdout_sink {
    std::FILE *saved;
    stdout_sink()
    {
        static std::FILE *sink = [] {
            std::FILE *f = std::fopen("/dev/null", "w");
            if (f == nullptr)
                die("cannot open /dev/null");
            static char buffer[1 << 16];
            std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
            return f;
        }();
        std::fflush(stdout);
        saved = stdout;
        stdout = sink;
    }
    ~stdout_sink()
    {
        std::fflush(stdout);
        stdout = saved;
    }
};

// ---------------------------------------------------------------- parsing

struct parse_case {
    const char *name;
    const char *target;
    uint16_t family;
    int revision;
    uint16_t protocol;
    const char *option;  // without the dashes
    const char *text;
    // The floor's input, cut apart beforehand: each address for inet_pton,
    // and the port numbers joined by '-' for strtoul.
    const char *addresses[2];
    const char *ports;
    int allocs;  // the working copy of --to-destination; --to-ports makes none
};

const parse_case parse_cases[] = {
    {"dest_v4_addr", "DNAT", 2, 2, 6, "to-destination", "10.0.0.1", {"10.0.0.1", nullptr},
     nullptr, 1},
    {"dest_v4_addr_port", "DNAT", 2, 2, 6, "to-destination", "10.0.0.1:80", {"10.0.0.1", nullptr},
     "80", 1},
    {"dest_v4_range_ports", "DNAT", 2, 2, 6, "to-destination", "10.0.0.1-10.0.0.9:80-90",
     {"10.0.0.1", "10.0.0.9"}, "80-90", 1},
    {"dest_v6_bracket_ports", "DNAT", 10, 2, 6, "to-destination", "[2001:db8::1]:80-90",
     {"2001:db8::1", nullptr}, "80-90", 1},
    // The same texts through the 20- and 40-byte adapters.
    {"dest_v4_addr_port_rev0", "DNAT", 2, 0, 6, "to-destination", "10.0.0.1:80",
     {"10.0.0.1", nullptr}, "80", 1},
    {"dest_v6_bracket_ports_rev1", "DNAT", 10, 1, 6, "to-destination", "[2001:db8::1]:80-90",
     {"2001:db8::1", nullptr}, "80-90", 1},
    {"ports_v4_single", "REDIRECT", 2, 0, 6, "to-ports", "8080", {nullptr, nullptr}, "8080", 0},
    {"ports_v4_range", "REDIRECT", 2, 0, 17, "to-ports", "80-90", {nullptr, nullptr}, "80-90", 0},
    {"ports_v6_range", "REDIRECT", 10, 0, 6, "to-ports", "80-90", {nullptr, nullptr}, "80-90", 0},
};

// One option handed to parse_fn as the host hands it: the matched row of
// the descriptor's table, target data the size of the layout, and a rule
// entry with the protocol at the family's offset. Parsing the same option
// again into the same data gives the same data, so it is not reset.
struct parse_driver {
    const parse_case *c;
    const target_descriptor *target;
    const option_entry *entry;
    alignas(8) unsigned char data[sizeof(nat_range)];
    alignas(16) unsigned char rule[256];
    option_call call;
    std::string option_word;
    std::vector<std::string_view> words;  // for the host's build_rule
    final_check_call check;

    explicit parse_driver(const parse_case &pc) : c(&pc), data{}, rule{}, call{}, check{}
    {
        target = &descriptor(pc.target, pc.family, pc.revision);
        entry = nullptr;
        for (const option_entry *row = target->option_table; row->name != nullptr; ++row)
            if (std::strcmp(row->name, pc.option) == 0)
                entry = row;
        if (entry == nullptr)
            die(std::string("no option ") + pc.option);
        if (target->data_size > sizeof data)
            die("target data larger than a nat_range");
        std::size_t at = pc.family == 10 ? RULE_PROTOCOL_OFFSET_IPV6 : RULE_PROTOCOL_OFFSET_IPV4;
        std::memcpy(rule + at, &pc.protocol, sizeof pc.protocol);
        call.arg_text = pc.text;
        call.matched_entry = entry;
        call.target_data = data;
        call.rule = rule;
        option_word = std::string("--") + pc.option;
        words = {option_word, pc.text};
        check.target_data = data;
        check.seen_options = 1u << entry->id;
    }

    void parse() { target->parse_fn(&call); }
};

std::vector<std::unique_ptr<parse_driver>> parse_drivers;

void BM_Parse(benchmark::State &state, parse_driver *d)
{
    time_and_count(state, [d] {
        d->parse();
        benchmark::DoNotOptimize(d->data);
    });
}

// Each floor is one call of a floor_* function, kept out of line so that
// callgrind counts its calls and instructions (bench/callgrind_paths.py).

// The conversions a parse cannot avoid: inet_pton for each address and
// strtoul for each port number.
[[gnu::noinline]] void floor_parse(const parse_case *c, unsigned char (&field)[16])
{
    const int family = c->family == 10 ? AF_INET6 : AF_INET;
    for (const char *address : c->addresses)
        if (address != nullptr)
            benchmark::DoNotOptimize(inet_pton(family, address, field));
    for (const char *at = c->ports; at != nullptr;) {
        char *end = nullptr;
        benchmark::DoNotOptimize(std::strtoul(at, &end, 10));
        at = *end == '-' ? end + 1 : nullptr;
    }
}

void BM_ParseFloor(benchmark::State &state, const parse_case *c)
{
    unsigned char field[16];
    for (auto _ : state) {
        floor_parse(c, field);
        benchmark::ClobberMemory();
    }
}

// The same, with the working copy that --to-destination is cut on: strdup
// and free around the conversions.
[[gnu::noinline]] void floor_parse_copy(const parse_case *c, unsigned char (&field)[16])
{
    char *copy = strdup(c->text);
    benchmark::DoNotOptimize(copy);
    floor_parse(c, field);
    std::free(copy);
}

void BM_ParseCopyFloor(benchmark::State &state, const parse_case *c)
{
    unsigned char field[16];
    for (auto _ : state) {
        floor_parse_copy(c, field);
        benchmark::ClobberMemory();
    }
}

// Zero-fill, match, parse_fn and final_check_fn, through quarn::build_rule.
void BM_HostBuild(benchmark::State &state, parse_driver *d)
{
    std::vector<unsigned char> out(d->target->data_size);
    auto build = [&] {
        quarn::outcome result = quarn::build_rule(*d->target, d->c->protocol, d->words, out);
        if (!result.ok)
            die(std::string(d->c->name) + ": " + result.message);
    };
    time_and_count(state, [&] {
        build();
        benchmark::DoNotOptimize(out.data());
    });
}

// The lookup a rule-set host makes for every rule: name, family and the
// highest revision.
void BM_HostFindTarget(benchmark::State &state, parse_driver *d)
{
    std::string error;
    time_and_count(state, [d, &error] {
        benchmark::DoNotOptimize(quarn::find_target(d->c->target, d->c->family, -1, error));
    });
}

void BM_FinalCheck(benchmark::State &state, parse_driver *d)
{
    d->parse();
    time_and_count(state, [d] {
        d->target->final_check_fn(&d->check);
        benchmark::DoNotOptimize(d->data);
    });
}

// The final check makes no C library call; its floor is the indirect call
// of a callback that does nothing.
[[gnu::noinline]] void floor_check(final_check_call *call)
{
    benchmark::DoNotOptimize(call);
}

void BM_FinalCheckFloor(benchmark::State &state)
{
    void (*volatile check)(final_check_call *) = floor_check;
    final_check_call call{};
    for (auto _ : state)
        check(&call);
}

// -------------------------------------------------------------- rendering

// Which pieces a rendered range has: addresses (A) and ports (P).
enum class shape { A, AP, APP, AAPP, P, PP };

struct render_case {
    const char *name;
    const char *target;
    uint16_t family;
    int revision;
    uint16_t protocol;
    const char *words[6];  // the rule's target options; nullptr ends them
    shape pieces;
    // The floor writes each text with one formatted call: the address
    // texts (%s) first, then the ports (%hu).
    const char *list_format;
    const char *save_format;
    const char *xlate_format;
};

const render_case render_cases[] = {
    {"dnat_v4_rev0_addr_port_random", "DNAT", 2, 0, 6,
     {"--to-destination", "10.0.0.1:80", "--random"}, shape::AP, " to:%s:%hu random",
     " --to-destination %s:%hu --random", "dnat to %s:%hu random"},
    {"dnat_v4_addr", "DNAT", 2, 2, 6, {"--to-destination", "10.0.0.1"}, shape::A, " to:%s",
     " --to-destination %s", "dnat to %s"},
    {"dnat_v4_range_ports_flags", "DNAT", 2, 2, 6,
     {"--to-destination", "10.0.0.1-10.0.0.9:80-90", "--random", "--persistent"}, shape::AAPP,
     " to:%s-%s:%hu-%hu random persistent", " --to-destination %s-%s:%hu-%hu --random --persistent",
     "dnat to %s-%s:%hu-%hu random,persistent"},
    {"dnat_v6_bracket_ports", "DNAT", 10, 2, 6, {"--to-destination", "[2001:db8::1]:80-90"},
     shape::APP, " to:[%s]:%hu-%hu", " --to-destination [%s]:%hu-%hu", "dnat to [%s]:%hu-%hu"},
    {"dnat_v6_rev1_addr", "DNAT", 10, 1, 6, {"--to-destination", "2001:db8::1"}, shape::A,
     " to:%s", " --to-destination %s", "dnat to %s"},
    {"redirect_v4_ports_random", "REDIRECT", 2, 0, 6, {"--to-ports", "80-90", "--random"},
     shape::PP, " redir ports %hu-%hu random", " --to-ports %hu-%hu --random",
     "redirect to :%hu-%hu random"},
    {"redirect_v6_port", "REDIRECT", 10, 0, 6, {"--to-ports", "8080"}, shape::P,
     " redir ports %hu", " --to-ports %hu", "redirect to :%hu"},
};

constexpr std::size_t ADDRESS_TEXT = 46;  // INET6_ADDRSTRLEN

// A stored rule, built once through the host, in a target_entry of its own.
struct render_driver {
    const render_case *c;
    const target_descriptor *target;
    std::vector<unsigned char> data;
    alignas(8) unsigned char entry[sizeof(target_entry) + sizeof(nat_range)];
    xlate_params params;
    nat_range range;    // the data widened, as the callbacks see it
    int format_family;  // REDIRECT formats with family 2
    int addresses;      // how many addresses and ports the text shows
    int ports;
    unsigned char address[2][16];
    unsigned short port[2];  // host order

    explicit render_driver(const render_case &rc) : c(&rc), entry{}, params{}, range{}
    {
        target = &descriptor(rc.target, rc.family, rc.revision);
        std::vector<std::string_view> words;
        for (const char *word : rc.words)
            if (word != nullptr)
                words.push_back(word);
        data.assign(target->data_size, 0);
        quarn::outcome built = quarn::build_rule(*target, rc.protocol, words, data);
        if (!built.ok)
            die(std::string(rc.name) + ": " + built.message);
        std::memcpy(entry + sizeof(target_entry), data.data(), data.size());
        params.target = reinterpret_cast<const target_entry *>(entry);

        if (data.size() == sizeof(ipv4_range_set)) {
            ipv4_range_set stored;
            std::memcpy(&stored, data.data(), sizeof stored);
            range = widen_ipv4_range_set(stored);
        } else if (data.size() == sizeof(nat_range_basic)) {
            nat_range_basic stored;
            std::memcpy(&stored, data.data(), sizeof stored);
            range = widen_nat_range_basic(stored);
        } else {
            std::memcpy(&range, data.data(), sizeof range);
        }
        format_family = std::strcmp(rc.target, "REDIRECT") == 0 ? AF_INET : rc.family;

        static constexpr struct {
            shape pieces;
            int addresses, ports;
        } counts[] = {{shape::A, 1, 0},    {shape::AP, 1, 1}, {shape::APP, 1, 2},
                      {shape::AAPP, 2, 2}, {shape::P, 0, 1},  {shape::PP, 0, 2}};
        for (const auto &count : counts)
            if (count.pieces == rc.pieces) {
                addresses = count.addresses;
                ports = count.ports;
            }
        std::memcpy(address[0], range.min_addr, 16);
        std::memcpy(address[1], range.max_addr, 16);
        port[0] = ntohs(range.min_port);
        port[1] = ntohs(range.max_port);
    }

    const target_entry *stored() const { return params.target; }
};

std::vector<std::unique_ptr<render_driver>> render_drivers;

// The address texts of the floor.
struct address_texts {
    char text[2][ADDRESS_TEXT];
};

void convert_addresses(const render_driver &d, address_texts &out)
{
    for (int i = 0; i < d.addresses; ++i)
        benchmark::DoNotOptimize(inet_ntop(d.format_family, d.address[i], out.text[i], ADDRESS_TEXT));
}

// One formatted write of format with the pieces of d: write(format, args...).
// The formats come from the case table above, never from input.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename Write>
void write_pieces(const render_driver &d, const char *format, const address_texts &a, Write write)
{
    switch (d.c->pieces) {
    case shape::A:
        write(format, a.text[0]);
        break;
    case shape::AP:
        write(format, a.text[0], d.port[0]);
        break;
    case shape::APP:
        write(format, a.text[0], d.port[0], d.port[1]);
        break;
    case shape::AAPP:
        write(format, a.text[0], a.text[1], d.port[0], d.port[1]);
        break;
    case shape::P:
        write(format, d.port[0]);
        break;
    case shape::PP:
        write(format, d.port[0], d.port[1]);
        break;
    }
}

auto printing()
{
    return [](const char *format, auto... args) { std::printf(format, args...); };
}

auto formatting(char *buffer, std::size_t size)
{
    return [buffer, size](const char *format, auto... args) {
        std::snprintf(buffer, size, format, args...);
    };
}
#pragma GCC diagnostic pop

// The formatter's floor: inet_ntop for each address, the brackets and the
// dash stored directly, one snprintf for the ports.
[[gnu::noinline]] const char *floor_format(const render_driver &d, char (&text)[RANGE_TEXT_SIZE])
{
    std::size_t used = 0;
    bool brackets = d.format_family == AF_INET6 && d.addresses > 0 && d.ports > 0;
    if (brackets)
        text[used++] = '[';
    for (int i = 0; i < d.addresses; ++i) {
        if (i > 0)
            text[used++] = '-';
        inet_ntop(d.format_family, d.address[i], text + used, ADDRESS_TEXT);
        used += std::strlen(text + used);
    }
    if (brackets)
        text[used++] = ']';
    text[used] = '\0';
    if (d.ports == 1)
        std::snprintf(text + used, sizeof text - used, ":%hu", d.port[0]);
    else if (d.ports == 2)
        std::snprintf(text + used, sizeof text - used, ":%hu-%hu", d.port[0], d.port[1]);
    return text;
}

void BM_Format(benchmark::State &state, render_driver *d)
{
    time_and_count(state, [d] {
        benchmark::DoNotOptimize(format_range(d->range, d->format_family));
        benchmark::ClobberMemory();
    });
}

void BM_FormatFloor(benchmark::State &state, render_driver *d)
{
    char text[RANGE_TEXT_SIZE];
    for (auto _ : state) {
        benchmark::DoNotOptimize(floor_format(*d, text));
        benchmark::ClobberMemory();
    }
}

void BM_List(benchmark::State &state, render_driver *d)
{
    stdout_sink sink;
    time_and_count(state, [d] { d->target->print_fn(nullptr, d->stored(), 0); });
}

void BM_Save(benchmark::State &state, render_driver *d)
{
    stdout_sink sink;
    time_and_count(state, [d] { d->target->save_fn(nullptr, d->stored()); });
}

// Listing and save floors: the address texts, then one printf.
[[gnu::noinline]] void floor_print(const render_driver &d, const char *format, address_texts &a)
{
    convert_addresses(d, a);
    write_pieces(d, format, a, printing());
}

void print_floor(benchmark::State &state, render_driver *d, const char *format)
{
    stdout_sink sink;
    address_texts a;
    for (auto _ : state)
        floor_print(*d, format, a);
}

void BM_ListFloor(benchmark::State &state, render_driver *d)
{
    print_floor(state, d, d->c->list_format);
}

void BM_SaveFloor(benchmark::State &state, render_driver *d)
{
    print_floor(state, d, d->c->save_format);
}

// translate_fn appends to a host buffer that is emptied before each call,
// as a host does for each rule.
void BM_Translate(benchmark::State &state, render_driver *d)
{
    qn_xlate_buffer *buffer = quarn::xlate_buffer_new();
    time_and_count(state, [d, buffer] {
        quarn::xlate_buffer_clear(buffer);
        benchmark::DoNotOptimize(d->target->translate_fn(buffer, &d->params));
    });
    quarn::xlate_buffer_free(buffer);
}

// The translation floor: the address texts, then one snprintf.
[[gnu::noinline]] void floor_translate(const render_driver &d, address_texts &a, char (&text)[256])
{
    convert_addresses(d, a);
    write_pieces(d, d.c->xlate_format, a, formatting(text, sizeof text));
}

void BM_TranslateFloor(benchmark::State &state, render_driver *d)
{
    address_texts a;
    char text[256];
    for (auto _ : state) {
        floor_translate(*d, a, text);
        benchmark::DoNotOptimize(text);
    }
}

void BM_HostList(benchmark::State &state, render_driver *d)
{
    std::string text;
    time_and_count(state, [d, &text] {
        benchmark::DoNotOptimize(quarn::list_rule(*d->target, d->data, text).ok);
    });
}

void BM_HostSave(benchmark::State &state, render_driver *d)
{
    std::string text;
    time_and_count(state, [d, &text] {
        benchmark::DoNotOptimize(quarn::save_rule(*d->target, d->data, text).ok);
    });
}

void BM_HostTranslate(benchmark::State &state, render_driver *d)
{
    quarn::translation out;
    time_and_count(state, [d, &out] {
        benchmark::DoNotOptimize(quarn::translate_rule(*d->target, d->data, out).ok);
    });
}

// Every floor must write the same text as its path: checked once, before
// anything is timed, against the host's capture of the callbacks' output.
void check_floors(const render_driver &d)
{
    address_texts a;
    char floor[256];
    auto expect = [&](const char *what, const char *format, const std::string &actual) {
        write_pieces(d, format, a, formatting(floor, sizeof floor));
        if (actual != floor)
            die(std::string(d.c->name) + ": " + what + " gives \"" + actual + "\", its floor \""
                + floor + "\"");
    };
    for (int i = 0; i < d.addresses; ++i)
        inet_ntop(d.format_family, d.address[i], a.text[i], ADDRESS_TEXT);

    char text[RANGE_TEXT_SIZE];
    std::string formatted = format_range(d.range, d.format_family);
    if (formatted != floor_format(d, text))
        die(std::string(d.c->name) + ": format_range gives \"" + formatted + "\", its floor \""
            + text + "\"");
    std::string listed, saved;
    quarn::translation translated;
    if (!quarn::list_rule(*d.target, d.data, listed).ok || !quarn::save_rule(*d.target, d.data, saved).ok
        || !quarn::translate_rule(*d.target, d.data, translated).ok)
        die(std::string(d.c->name) + ": the host cannot render the rule");
    expect("listing", d.c->list_format, listed);
    expect("save", d.c->save_format, saved);
    expect("translation", d.c->xlate_format, translated.text);
}

// ------------------------------------------------------------ registration

constexpr double PARSE_GOAL = 2.0;
constexpr double RENDER_GOAL = 1.5;
constexpr double NO_TIME_GOAL = 0;
constexpr int NO_ALLOC_GOAL = -1;

template <typename Function, typename Argument>
std::string add(const char *path, const char *name, Function function, Argument argument)
{
    std::string full = std::string(path) + "/" + name;
    benchmark::RegisterBenchmark(full.c_str(), function, argument);
    return full;
}

void register_all()
{
    for (const parse_case &c : parse_cases) {
        parse_drivers.push_back(std::make_unique<parse_driver>(c));
        parse_driver *d = parse_drivers.back().get();
        std::string floor = add("BM_ParseFloor", c.name, BM_ParseFloor, &c);
        ratio_table::add({add("BM_Parse", c.name, BM_Parse, d), floor, PARSE_GOAL, c.allocs});
    }
    // What the floor would be if the copy were counted in it (no goal).
    for (const parse_case &c : parse_cases)
        if (c.allocs == 1)
            ratio_table::add({std::string("BM_Parse/") + c.name,
                              add("BM_ParseCopyFloor", c.name, BM_ParseCopyFloor, &c), NO_TIME_GOAL,
                              NO_ALLOC_GOAL, std::string("BM_Parse/") + c.name + " vs +copy"});
    for (auto &d : parse_drivers)
        ratio_table::add({add("BM_HostBuild", d->c->name, BM_HostBuild, d.get()),
                          std::string("BM_ParseFloor/") + d->c->name, NO_TIME_GOAL, NO_ALLOC_GOAL});

    // No floor: shown for the time and the allocations a rule set pays per rule.
    for (const char *name : {"dest_v4_addr", "dest_v6_bracket_ports", "ports_v4_range"})
        for (auto &d : parse_drivers)
            if (std::strcmp(d->c->name, name) == 0)
                ratio_table::add({add("BM_HostFindTarget", name, BM_HostFindTarget, d.get()), "",
                                  NO_TIME_GOAL, NO_ALLOC_GOAL});

    benchmark::RegisterBenchmark("BM_FinalCheckFloor", BM_FinalCheckFloor);
    // The 20-byte check (range count, shift test, random rule) and the 44-byte one.
    for (const char *name : {"dest_v4_addr_port_rev0", "dest_v4_range_ports"})
        for (auto &driver : parse_drivers) {
            parse_driver *d = driver.get();
            if (std::strcmp(d->c->name, name) != 0)
                continue;
            ratio_table::add({add("BM_FinalCheck", d->c->name, BM_FinalCheck, d),
                              "BM_FinalCheckFloor", NO_TIME_GOAL, 0});
        }

    for (const render_case &c : render_cases) {
        render_drivers.push_back(std::make_unique<render_driver>(c));
        check_floors(*render_drivers.back());
    }
    struct render_path {
        const char *path;
        void (*run)(benchmark::State &, render_driver *);
        const char *floor;
        void (*run_floor)(benchmark::State &, render_driver *);
    };
    const render_path paths[] = {
        {"BM_Format", BM_Format, "BM_FormatFloor", BM_FormatFloor},
        {"BM_List", BM_List, "BM_ListFloor", BM_ListFloor},
        {"BM_Save", BM_Save, "BM_SaveFloor", BM_SaveFloor},
        {"BM_Translate", BM_Translate, "BM_TranslateFloor", BM_TranslateFloor},
    };
    for (const render_path &p : paths)
        for (auto &d : render_drivers) {
            std::string floor = add(p.floor, d->c->name, p.run_floor, d.get());
            ratio_table::add({add(p.path, d->c->name, p.run, d.get()), floor, RENDER_GOAL, 0});
        }
    const render_path host_paths[] = {
        {"BM_HostList", BM_HostList, "BM_ListFloor", nullptr},
        {"BM_HostSave", BM_HostSave, "BM_SaveFloor", nullptr},
        {"BM_HostTranslate", BM_HostTranslate, "BM_TranslateFloor", nullptr},
    };
    for (const render_path &p : host_paths)
        for (auto &d : render_drivers)
            ratio_table::add({add(p.path, d->c->name, p.run, d.get()),
                              std::string(p.floor) + "/" + d->c->name, NO_TIME_GOAL,
                              NO_ALLOC_GOAL});
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // The good inputs name no service; a fixed table keeps the run off
    // the machine's database anyway.
    quarn::set_service_table({{"ssh", 22}, {"http", 80}, {"https", 443}, {"http-alt", 8080}});
    std::string error;
    if (!quarn::load_plugins(quarn::default_plugin_path(), error))
        die(error);
    if (!alloc_count::active())
        std::fprintf(stderr, "quarn_bench: the allocation hook sees nothing; allocs unchecked\n");

    register_all();
    ratio_table::reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
