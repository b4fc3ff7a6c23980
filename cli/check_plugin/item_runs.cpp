// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "check_plugin/item_runs.hpp"

#include "check_plugin/child_run.hpp"

namespace quarn_cli::plugin_checks {

namespace {

// Loads the plug-in in a child and returns registration number index.
quarn::registration load_in_child(const run_context &context, size_t index)
{
    std::string error;
    if (!quarn::load_plugin_file(context.file, error))
        return nullptr;
    const std::vector<quarn::registration> all = quarn::registrations();
    return index < all.size() ? all[index] : nullptr;
}

} // namespace

// Runs item(k) for k in [0, count) in child processes: the child answers
// each with one line; a child that crashes, exits or hangs fails the item
// it was on, and a new child goes on after it (at most three times).
batch_result run_items(const run_context &context, size_t registration, size_t count,
                       const std::function<std::string(quarn::registration, size_t)> &item)
{
    batch_result result;
    result.answers.assign(count, {});
    result.answered.assign(count, false);
    size_t next = 0;
    while (next < count && result.failures.size() < 3) {
        if (context.out_of_time()) {
            result.budget_reached = true;
            break;
        }
        const size_t start = next;
        const child_outcome outcome = run_in_child(
            [&](const child_report &report) {
                const quarn::registration target = load_in_child(context, registration);
                if (target == nullptr)
                    return;
                for (size_t k = start; k < count; ++k) {
                    if (context.out_of_time())
                        return;
                    report.write("T " + std::to_string(k) + "\n");
                    report.write("A " + std::to_string(k) + " " + item(target, k) + "\n");
                }
            },
            context.silence);
        size_t on = start;
        bool any = false;
        for (std::string_view line : split(outcome.report, '\n')) {
            if (line.size() < 3)
                continue;
            const size_t space = line.find(' ', 2);
            const size_t k = std::stoul(std::string(line.substr(2, space - 2)));
            if (line[0] == 'T') {
                on = k;
                any = true;
            } else if (line[0] == 'A' && k < count) {
                result.answers[k] = std::string(line.substr(space == std::string_view::npos ? line.size() : space + 1));
                result.answered[k] = true;
                next = k + 1;
            }
        }
        if (outcome.how == child_outcome::end::finished) {
            if (next < count && !context.out_of_time() && !any)
                break;  // the plug-in would not load here
            if (next < count)
                result.budget_reached = true;
            break;
        }
        result.failures.push_back({on, child_end_text(outcome, context.silence)});
        next = on + 1;
        if (outcome.how == child_outcome::end::timed_out)
            break;  // a plug-in that hangs once mostly hangs again
    }
    if (next < count && result.failures.size() >= 3)
        result.budget_reached = false;
    return result;
}

} // namespace quarn_cli::plugin_checks
