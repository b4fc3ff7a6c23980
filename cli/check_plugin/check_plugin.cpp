// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The run of --check-plugin: the load alone in a child, the checks of each
// registration (registration_checks.cpp), and the report in text or JSON.
#include "check_plugin/check_plugin.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <quarn/host.hpp>

#include "check_plugin/check_table.hpp"
#include "check_plugin/child_run.hpp"
#include "check_plugin/item_runs.hpp"
#include "check_plugin/registration_checks.hpp"
#include "sys/messages.hpp"

namespace quarn_cli {

namespace {

using namespace plugin_checks;

// ---- the report ----

const char *verdict_word(verdict v)
{
    return v == verdict::pass ? "pass" : v == verdict::fail ? "fail" : "skip";
}

std::string json_string(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string printable(std::string_view text)
{
    std::string out;
    append_printable(text, out);
    return out;
}

} // namespace

// Works in three steps: a child loads the file and describes its registrations as text, this side
// turns that text into rows, and check_registration adds its lines for each row. Both report forms
// are then made from the same lines and counts, so a new check needs only to add a check_line.
// What text held before is dropped.
int check_plugin(const check_plugin_request &request, std::string &text)
{
    const auto start = clock_type::now();
    run_context context;
    context.file = request.file;
    // A time_point of the steady clock takes no fractional duration implicitly, hence the cast to
    // whole microseconds: a budget of 0.5 gives 500000.
    context.deadline = start + std::chrono::microseconds(static_cast<long long>(request.budget * 1e6));
    // How long one child may stay silent: a hang is found after it.
    context.silence = request.budget < 4 ? request.budget / 2 : std::max(2.0, request.budget / 10);
    // The floor matters for budgets under 0.4: 0.3 would give 0.15 and is raised to 0.2. Above it,
    // a budget of 3 gives 1.5, 10 gives 2 and 30 gives 3.
    if (context.silence < 0.2)
        context.silence = 0.2;
    std::vector<check_line> lines;

    // The load, alone, in a child: the constructor runs there.
    std::vector<registration_row> targets;
    // The lambda runs after a fork, so a change it makes to a captured variable stays in the
    // child. Only what it writes to report comes back.
    const child_outcome load = run_in_child(
        [&](const child_report &report) {
            std::string error;
            // A refused file is still a finished child, because the body returns normally. The
            // parent learns of the refusal from the F record, not from load.how.
            if (!quarn::load_plugin_file(request.file, error)) {
                report.write("F " + hex(error) + "\n");
                return;
            }
            for (quarn::registration r : quarn::registrations()) {
                // Hex keeps spaces and newlines inside a name from splitting the record. A name
                // "ab" with family 2, revision 0, size 8 and an option "to" that takes an argument
                // is sent as "R 6162 2 0 8 746f:1".
                std::string line = "R " + hex(r.name()) + " " + std::to_string(r.family()) + " "
                                   + std::to_string(r.revision()) + " " + std::to_string(r.data_size());
                for (const quarn::option_info &o : r.options())
                    line += " " + hex(o.name) + (o.takes_argument ? ":1" : ":0");
                report.write(line + "\n");
            }
        },
        context.silence * 2);
    // On this path targets stays empty, so no registration is checked and the report holds this
    // one line.
    if (load.how != child_outcome::end::finished) {
        lines.push_back({"", "load", verdict::fail, "loading the plug-in " + child_end_text(load, context.silence * 2), {}});
    } else {
        std::string refusal;
        // The last record ends in a newline, so split also returns an empty piece after it. That
        // piece has one empty part, which matches neither letter.
        for (std::string_view line : split(load.report, '\n')) {
            const std::vector<std::string_view> parts = split(line, ' ');
            if (parts[0] == "F") {
                refusal = unhex(parts[1]);
            } else if (parts[0] == "R" && parts.size() >= 5) {
                registration_row row;
                row.name = unhex(parts[1]);
                row.family = static_cast<unsigned>(std::stoul(std::string(parts[2])));
                row.revision = static_cast<unsigned>(std::stoul(std::string(parts[3])));
                row.size = std::stoul(std::string(parts[4]));
                for (size_t i = 5; i < parts.size(); ++i) {
                    const size_t colon = parts[i].find(':');
                    // A colon is no hex digit, so the first one found ends the name: "746f:1"
                    // gives "to" and true.
                    row.options.push_back({unhex(parts[i].substr(0, colon)), parts[i].substr(colon + 1) == "1"});
                }
                targets.push_back(std::move(row));
            }
        }
        if (!refusal.empty())
            lines.push_back({"", "load", verdict::fail, printable(refusal), {}});
        else
            lines.push_back({"", "load", verdict::pass,
                             std::to_string(targets.size()) + " registrations, every descriptor admitted", {}});
    }
    // The index must match the order in which the child listed the registrations, since run_items
    // finds a registration by its place after loading the file again. Do not sort or filter
    // targets before this loop.
    for (size_t i = 0; i < targets.size(); ++i)
        check_registration(context, i, targets[i], request.seed, lines);

    size_t counts[3] = {0, 0, 0};
    // The verdict's value is the index: pass 0, fail 1, skip 2. Reordering the enum would mix up
    // both summaries and the return value.
    for (const check_line &line : lines)
        ++counts[static_cast<int>(line.result)];
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f", seconds);
    text.clear();
    if (request.json) {
        text += "{\"plugin\":" + json_string(request.file) + ",\"seed\":" + std::to_string(request.seed)
                + ",\"budget_seconds\":" + std::to_string(request.budget) + ",\"checks\":[";
        for (size_t i = 0; i < lines.size(); ++i) {
            const check_line &line = lines[i];
            // The std::string in the middle is needed because two character pointers cannot be
            // added. An empty target or reproduce is written as null, not as an empty string.
            text += (i ? "," : "") + std::string("{\"target\":")
                    + (line.target.empty() ? "null" : json_string(line.target)) + ",\"check\":"
                    + json_string(line.check) + ",\"result\":" + json_string(verdict_word(line.result))
                    + ",\"reason\":" + json_string(line.reason) + ",\"reproduce\":"
                    + (line.reproduce.empty() ? "null" : json_string(line.reproduce)) + "}";
        }
        text += "],\"summary\":{\"pass\":" + std::to_string(counts[0]) + ",\"fail\":"
                + std::to_string(counts[1]) + ",\"skip\":" + std::to_string(counts[2])
                + ",\"seconds\":" + elapsed + "}}\n";
    } else {
        text += "checking " + printable(request.file) + " (seed " + std::to_string(request.seed)
                + "; replay with --seed " + std::to_string(request.seed) + ")\n";
        for (const check_line &line : lines) {
            text += std::string(verdict_word(line.result)) + "  "
                    + (line.target.empty() ? std::string("plug-in") : line.target) + "  " + line.check
                    + ": " + printable(line.reason);
            // The word quarn is put before the options only here; the JSON form gives the option
            // words alone.
            if (!line.reproduce.empty())
                text += "; reproduce: quarn " + line.reproduce;
            text += "\n";
        }
        text += std::to_string(lines.size()) + " checks: " + std::to_string(counts[0]) + " passed, "
                + std::to_string(counts[1]) + " failed, " + std::to_string(counts[2]) + " skipped in "
                + elapsed + " s\n";
    }
    return counts[1] == 0 ? 0 : 1;
}

} // namespace quarn_cli
