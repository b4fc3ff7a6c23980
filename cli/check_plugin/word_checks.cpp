// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// What a plug-in makes of words: its help names its options, the parse of
// generated words and how it refuses them, a rule without options.
#include "check_plugin/registration_checks.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <quarn/host.hpp>

namespace quarn_cli::plugin_checks {

namespace {

std::string outcome_answer(const quarn::outcome &result)
{
    return std::to_string(result.status) + " " + hex(result.message);
}

// A host fault that the host raised itself while a rule was built (data
// written past its end, an exception, no memory), rather than a plug-in's
// fatal error with a status other than 2, which the host passes on as a
// host fault with the plug-in's message.
bool is_hosts_own_fault(std::string_view message)
{
    return message.starts_with("plug-in ") || message == "out of memory"
           || message.find(" ended in an exception") != std::string_view::npos;
}

} // namespace

void registration_checks::check_help()
{
    std::string answer;
    if (!single("help", [](quarn::registration target) {
            std::string text;
            const quarn::outcome result = quarn::help_text(target, text);
            return result.ok ? "ok " + hex(text) : "no " + hex(result.message);
        }, answer))
        return;
    const std::string text = unhex(answer.substr(3));
    if (answer.starts_with("no ")) {
        add("help", verdict::fail, "the help call failed: " + text);
    } else if (text.empty() || text.back() != '\n') {
        add("help", verdict::fail, "the help text does not end in a newline");
    } else if (!help_characters(text)) {
        add("help", verdict::fail, "the help text holds a control character other than tab and newline");
    } else {
        add("help", verdict::pass, "ends in a newline, no control characters");
        std::string missing;
        for (const option_row &option : target_.options)
            if (text.find("--" + option.name) == std::string::npos)
                missing += (missing.empty() ? "--" : ", --") + option.name;
        if (missing.empty())
            add("options", verdict::pass,
                std::to_string(target_.options.size()) + " options, each named in the help text");
        else
            add("options", verdict::fail, "the help text does not name " + missing);
    }
}

// The parse of generated words, and how refusals are made.
void registration_checks::check_parse()
{
    std::vector<rule_words> rules = first_rules(target_);
    size_t tried = 0;
    std::string parse_fault, parse_reproduce, refusal_fault, refusal_reproduce;
    bool budget = false;
    for (int round = 0; round < 2; ++round) {
        const batch_result run = run_items(context_, index_, rules.size(),
                                           [&](quarn::registration target, size_t k) {
            std::vector<unsigned char> data;
            std::vector<std::string_view> words(rules[k].words.begin(), rules[k].words.end());
            const quarn::outcome result = quarn::build_rule(target, rules[k].protocol, words, data);
            if (result.ok)
                return "ok " + hex(std::string_view(reinterpret_cast<const char *>(data.data()), data.size()));
            return "no " + outcome_answer(result);
        });
        budget = budget || run.budget_reached;
        if (!run.failures.empty() && parse_fault.empty()) {
            parse_fault = "the plug-in " + run.failures.front().how;
            parse_reproduce = shown_rule(target_, rules[run.failures.front().index]);
        }
        std::vector<rule_words> now_accepted;
        for (size_t k = 0; k < rules.size(); ++k) {
            if (!run.answered[k])
                continue;
            ++tried;
            const std::string &answer = run.answers[k];
            if (answer.starts_with("ok ")) {
                if (accepted_.size() < 48)
                    accepted_.push_back({rules[k], unhex(answer.substr(3))});
                now_accepted.push_back(rules[k]);
                continue;
            }
            const std::vector<std::string_view> parts = split(std::string_view(answer).substr(3), ' ');
            const int status = std::stoi(std::string(parts[0]));
            const std::string message = parts.size() > 1 ? unhex(parts[1]) : "";
            if (status == 2 && !message.empty())
                continue;
            std::string *fault = &refusal_fault;
            std::string *reproduce = &refusal_reproduce;
            std::string why;
            if (status == 2)
                why = "a refusal with an empty message";
            else if (!is_hosts_own_fault(message))
                why = "a refusal through fatal_error with a status other than 2: " + message;
            else {
                fault = &parse_fault;
                reproduce = &parse_reproduce;
                why = "host fault: " + message;
            }
            if (fault->empty()) {
                *fault = why;
                *reproduce = shown_rule(target_, rules[k]);
            }
        }
        if (round == 0)
            rules = flag_rules(target_, now_accepted);
    }
    const std::string note = budget ? " (time budget reached)" : "";
    if (!parse_fault.empty())
        add("parse", verdict::fail, parse_fault, parse_reproduce);
    else
        add("parse", verdict::pass,
            std::to_string(tried) + " rules, " + std::to_string(accepted_.size()) + " accepted" + note);
    if (!refusal_fault.empty())
        add("refusals", verdict::fail, refusal_fault, refusal_reproduce);
    else
        add("refusals", verdict::pass, "every refusal through fatal_error, status 2, a message" + note);
}

void registration_checks::check_final()
{
    std::string answer;
    if (!single("final-check", [](quarn::registration target) {
            std::vector<unsigned char> data;
            const quarn::outcome result = quarn::build_rule(target, 6, {}, data);
            return result.ok ? std::string("ok") : "no " + outcome_answer(result);
        }, answer))
        return;
    if (answer == "ok") {
        add("final-check", verdict::pass, "a rule without options is accepted");
        return;
    }
    const std::vector<std::string_view> parts = split(std::string_view(answer).substr(3), ' ');
    const std::string message = parts.size() > 1 ? unhex(parts[1]) : "";
    if (parts[0] == "2" && !message.empty())
        add("final-check", verdict::pass, "a rule without options is refused: " + message);
    else
        add("final-check", verdict::fail, "a rule without options ends in status " + std::string(parts[0])
                                              + ": " + message, shown_rule(target_, {6, {}}));
}

} // namespace quarn_cli::plugin_checks
