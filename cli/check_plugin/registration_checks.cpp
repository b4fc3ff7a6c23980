// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The frame of a registration's checks: the order they run in, the line a
// check adds, and a check's calls run in children (one call, or one for
// each accepted rule).
#include "check_plugin/registration_checks.hpp"

#include <string>
#include <utility>

namespace quarn_cli::plugin_checks {

void registration_checks::run()
{
    check_help();
    check_parse();
    check_final();
    check_list();
    check_save();
    check_reads_back();
    check_translate();
    check_repeat();
    check_stored_data();
}

void registration_checks::add(const std::string &check, verdict result, std::string reason,
                              std::string reproduce)
{
    lines_.push_back({target_.label(), check, result, std::move(reason), std::move(reproduce)});
}

// One child for a check that makes one call: its answer, or the failure.
bool registration_checks::single(const std::string &check,
                                 const std::function<std::string(quarn::registration)> &body,
                                 std::string &answer)
{
    const batch_result run = run_items(context_, index_, 1,
                                       [&](quarn::registration target, size_t) { return body(target); });
    if (!run.failures.empty()) {
        add(check, verdict::fail, "the plug-in " + run.failures.front().how);
        return false;
    }
    if (!run.answered[0]) {
        add(check, verdict::skip, "no time left in the budget");
        return false;
    }
    answer = run.answers[0];
    return true;
}

// Runs body on every accepted rule in children; the first failure
// (a child's end, or a text that body finds wrong) fails check.
void registration_checks::over_rules(const std::string &check, const std::string &what,
                                     const std::function<std::string(quarn::registration, const built_rule &)> &body)
{
    if (accepted_.empty()) {
        add(check, verdict::skip, "no rule was accepted");
        return;
    }
    const batch_result run = run_items(context_, index_, accepted_.size(),
                                       [&](quarn::registration target, size_t k) {
                                           return body(target, accepted_[k]);
                                       });
    if (!run.failures.empty()) {
        add(check, verdict::fail, "the plug-in " + run.failures.front().how,
            shown_rule(target_, accepted_[run.failures.front().index].words));
        return;
    }
    size_t done = 0;
    for (size_t k = 0; k < accepted_.size(); ++k) {
        if (!run.answered[k])
            continue;
        ++done;
        if (run.answers[k] != "ok") {
            add(check, verdict::fail, unhex(run.answers[k]), shown_rule(target_, accepted_[k].words));
            return;
        }
    }
    add(check, verdict::pass, std::to_string(done) + " rules: " + what
                                  + (run.budget_reached ? " (time budget reached)" : ""));
}

void check_registration(const run_context &context, size_t index, registration_row target,
                        uint64_t seed, std::vector<check_line> &lines)
{
    registration_checks(context, index, std::move(target), seed, lines).run();
}

} // namespace quarn_cli::plugin_checks
