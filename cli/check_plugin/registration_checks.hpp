// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The checks of one registration: help, parse, final check, listing, save,
// reading back, translation, repeats and random stored data. One object a
// registration: its frame, which runs a check's calls in children and adds
// the check's line (registration_checks.cpp), and the checks, each in the
// file of what it looks at: what the plug-in makes of words
// (word_checks.cpp), what it makes of stored bytes (text_checks.cpp), and a
// save text read back (reads_back_check.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <quarn/host.hpp>

#include "check_plugin/check_table.hpp"
#include "check_plugin/item_runs.hpp"

namespace quarn_cli::plugin_checks {

// Runs every check of registration number index (target) and adds their
// lines to lines.
void check_registration(const run_context &context, size_t index, registration_row target,
                        uint64_t seed, std::vector<check_line> &lines);

// A rule that the plug-in accepted: its words and the bytes they built.
struct built_rule {
    rule_words words;
    std::string data;
};

class registration_checks {
public:
    registration_checks(const run_context &context, size_t index, registration_row target,
                        uint64_t seed, std::vector<check_line> &lines)
        : context_(context), index_(index), target_(std::move(target)), seed_(seed), lines_(lines)
    {
    }

    void run();

private:
    const run_context &context_;
    size_t index_;
    registration_row target_;
    uint64_t seed_;
    std::vector<check_line> &lines_;
    std::vector<built_rule> accepted_;

    // ---- the frame (registration_checks.cpp) ----
    void add(const std::string &check, verdict result, std::string reason, std::string reproduce = {});
    bool single(const std::string &check, const std::function<std::string(quarn::registration)> &body,
                std::string &answer);
    void over_rules(const std::string &check, const std::string &what,
                    const std::function<std::string(quarn::registration, const built_rule &)> &body);

    // ---- words (word_checks.cpp) ----
    void check_help();
    void check_parse();
    void check_final();

    // ---- stored bytes (text_checks.cpp) ----
    static std::string rebuilt(quarn::registration target, const built_rule &rule,
                               std::vector<unsigned char> &data);
    static std::string words_fault(const char *which, const quarn::outcome &result, const std::string &text);
    void check_list();
    void check_save();
    void check_translate();
    void check_repeat();
    void check_stored_data();

    // ---- a save text read back (reads_back_check.cpp) ----
    void check_reads_back();
};

} // namespace quarn_cli::plugin_checks
