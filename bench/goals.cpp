// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "goals.hpp"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cases.hpp"
#include "drivers.hpp"
#include "floor_check.hpp"
#include "parse_benchmarks.hpp"
#include "ratio_table.hpp"
#include "render_benchmarks.hpp"

namespace bench {

namespace {

// Passed for a row that shows a ratio without holding the path to it; real time goals such as
// PARSE_GOAL are above zero.
constexpr double NO_TIME_GOAL = 0;
// Negative because 0 is a real goal here: the final check and render rows use it to demand no
// allocation at all.
constexpr int NO_ALLOC_GOAL = -1;

// The drivers live as long as the run.
std::vector<std::unique_ptr<parse_driver>> parse_drivers;
// Registered benchmarks keep raw pointers to these drivers and run after register_all has
// returned. Holding each through a unique_ptr keeps its address fixed when push_back makes the
// vector grow.
std::vector<std::unique_ptr<render_driver>> render_drivers;

// Registers one benchmark and returns its full name, so "BM_Parse" and "dest_v4_addr" give
// "BM_Parse/dest_v4_addr". Table rows refer to their path and floor by these strings, so a floor
// name written by hand must have the same form.
template <typename Function, typename Argument>
std::string add(const char *path, const char *name, Function function, Argument argument)
{
    std::string full = std::string(path) + "/" + name;
    benchmark::RegisterBenchmark(full.c_str(), function, argument);
    return full;
}

} // namespace

void register_all()
{
    for (const parse_case &c : parse_cases()) {
        parse_drivers.push_back(std::make_unique<parse_driver>(c));
        parse_driver *d = parse_drivers.back().get();
        // The floor needs only the case, not the driver. It keeps the address of c until the
        // benchmarks run, so the cases must outlive this function.
        std::string floor = add("BM_ParseFloor", c.name, BM_ParseFloor, &c);
        ratio_table::add({add("BM_Parse", c.name, BM_Parse, d), floor, PARSE_GOAL, c.allocs});
    }
    // The parse floors are already registered by the loop above, so only the name is rebuilt here;
    // calling add again would register a second benchmark under the same name.
    for (auto &d : parse_drivers)
        ratio_table::add({add("BM_HostBuild", d->c->name, BM_HostBuild, d.get()),
                          std::string("BM_ParseFloor/") + d->c->name, NO_TIME_GOAL, NO_ALLOC_GOAL});

    // No floor: shown for the time and the allocations a rule set pays per rule.
    for (const char *name : {"dest_v4_addr", "dest_v6_bracket_ports", "ports_v4_range"})
        for (auto &d : parse_drivers)
            if (std::strcmp(d->c->name, name) == 0)
                ratio_table::add({add("BM_HostFindTarget", name, BM_HostFindTarget, d.get()), "",
                                  NO_TIME_GOAL, NO_ALLOC_GOAL});

    // This floor takes no case, so its name has no "/case" suffix and both final check rows share
    // it.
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

    for (const render_case &c : render_cases()) {
        render_drivers.push_back(std::make_unique<render_driver>(c));
        // Runs for each case before any render benchmark is registered, so no render ratio is
        // measured against an unchecked floor.
        check_floors(*render_drivers.back());
    }
    struct render_path {
        const char *path;
        void (*run)(benchmark::State &, render_driver *);
        const char *floor;
        // Null in the tables whose floors are registered already; their loops read only the
        // floor's name.
        void (*run_floor)(benchmark::State &, render_driver *);
    };
    const render_path paths[] = {
        {"BM_Format", BM_Format, "BM_FormatFloor", BM_FormatFloor},
        {"BM_List", BM_List, "BM_ListFloor", BM_ListFloor},
        {"BM_Save", BM_Save, "BM_SaveFloor", BM_SaveFloor},
        {"BM_Translate", BM_Translate, "BM_TranslateFloor", BM_TranslateFloor},
    };
    // Registers each render floor once per case; the two host loops below reuse those floors by
    // name.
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
    // Into the caller's buffer: no allocation on the success path.
    const render_path buffer_paths[] = {
        {"BM_HostListTo", BM_HostListTo, "BM_ListFloor", nullptr},
        {"BM_HostSaveTo", BM_HostSaveTo, "BM_SaveFloor", nullptr},
        {"BM_HostTranslateTo", BM_HostTranslateTo, "BM_TranslateFloor", nullptr},
    };
    for (const render_path &p : buffer_paths)
        for (auto &d : render_drivers)
            ratio_table::add({add(p.path, d->c->name, p.run, d.get()),
                              std::string(p.floor) + "/" + d->c->name, NO_TIME_GOAL, 0});
}

} // namespace bench
