// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "check_plugin/registration_checks.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <quarn/host.hpp>

#include "sys/messages.hpp"

namespace quarn_cli::plugin_checks {

namespace {

struct built_rule {
    rule_words words;
    std::string data;
};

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

class registration_checks {
public:
    registration_checks(const run_context &context, size_t index, registration_row target,
                        uint64_t seed, std::vector<check_line> &lines)
        : context_(context), index_(index), target_(std::move(target)), seed_(seed), lines_(lines)
    {
    }

    void run()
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

private:
    const run_context &context_;
    size_t index_;
    registration_row target_;
    uint64_t seed_;
    std::vector<check_line> &lines_;
    std::vector<built_rule> accepted_;

    void add(const std::string &check, verdict result, std::string reason, std::string reproduce = {})
    {
        lines_.push_back({target_.label(), check, result, std::move(reason), std::move(reproduce)});
    }

    // One child for a check that makes one call: its answer, or the failure.
    bool single(const std::string &check, const std::function<std::string(quarn::registration)> &body,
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

    void check_help()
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
    void check_parse()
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

    void check_final()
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

    // Runs body on every accepted rule in children; the first failure
    // (a child's end, or a text that body finds wrong) fails check.
    void over_rules(const std::string &check, const std::string &what,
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

    static std::string rebuilt(quarn::registration target, const built_rule &rule,
                               std::vector<unsigned char> &data)
    {
        std::vector<std::string_view> words(rule.words.words.begin(), rule.words.words.end());
        const quarn::outcome result = quarn::build_rule(target, rule.words.protocol, words, data);
        return result.ok ? std::string() : "the accepted rule is refused now: " + result.message;
    }

    static std::string words_fault(const char *which, const quarn::outcome &result, const std::string &text)
    {
        if (!result.ok)
            return std::string("the ") + which + " call failed: " + result.message;
        if (!one_clean_line(text, false))
            return std::string("the ") + which + " text is not one line without control characters";
        if (!text.empty() && text.front() != ' ')
            return std::string("the ") + which + " text does not begin with a blank";
        return {};
    }

    void check_list()
    {
        over_rules("list", "one line, a leading blank", [](quarn::registration target, const built_rule &rule) {
            std::vector<unsigned char> data;
            if (std::string fault = rebuilt(target, rule, data); !fault.empty())
                return hex(fault);
            for (int numeric : {0, 1}) {
                std::string text;
                const quarn::outcome result = quarn::list_rule(target, data, text, numeric);
                if (std::string fault = words_fault("listing", result, text); !fault.empty())
                    return hex(fault);
            }
            return std::string("ok");
        });
    }

    void check_save()
    {
        over_rules("save", "one line, a leading blank", [](quarn::registration target, const built_rule &rule) {
            std::vector<unsigned char> data;
            if (std::string fault = rebuilt(target, rule, data); !fault.empty())
                return hex(fault);
            std::string text;
            const quarn::outcome result = quarn::save_rule(target, data, text);
            if (std::string fault = words_fault("save", result, text); !fault.empty())
                return hex(fault);
            return std::string("ok");
        });
    }

    // Each rule's save text, made in one fresh process, built in another:
    // the same bytes.
    void check_reads_back()
    {
        if (accepted_.empty()) {
            add("save-reads-back", verdict::skip, "no rule was accepted");
            return;
        }
        size_t done = 0, unfit = 0;
        for (const built_rule &rule : accepted_) {
            if (context_.out_of_time())
                break;
            std::string saved;
            const batch_result first = run_items(context_, index_, 1, [&](quarn::registration target, size_t) {
                std::vector<unsigned char> data;
                if (!rebuilt(target, rule, data).empty())
                    return std::string("-");
                std::string text;
                if (!quarn::save_rule(target, data, text).ok || !one_clean_line(text, false))
                    return std::string("-");
                return hex(std::string_view(reinterpret_cast<const char *>(data.data()), data.size())) + " "
                       + hex(text);
            });
            if (!first.answered[0] || first.answers[0] == "-") {
                ++unfit;  // the save check reports it
                continue;
            }
            const std::vector<std::string_view> parts = split(first.answers[0], ' ');
            const std::string data = unhex(parts[0]);
            const std::string text = parts.size() > 1 ? unhex(parts[1]) : "";
            const batch_result second = run_items(context_, index_, 1, [&](quarn::registration target, size_t) {
                const std::vector<std::string> words = save_words(text);
                std::vector<std::string_view> views(words.begin(), words.end());
                std::vector<unsigned char> again;
                const quarn::outcome result = quarn::build_rule(target, rule.words.protocol, views, again);
                if (!result.ok)
                    return "no " + hex(result.message);
                return "ok " + hex(std::string_view(reinterpret_cast<const char *>(again.data()), again.size()));
            });
            if (!second.failures.empty()) {
                add("save-reads-back", verdict::fail,
                    "building the save text \"" + text + "\": the plug-in " + second.failures.front().how,
                    shown_rule(target_, rule.words));
                return;
            }
            if (!second.answered[0])
                break;
            const std::string &answer = second.answers[0];
            std::string shown;
            append_printable(text, shown);
            if (answer.starts_with("no ")) {
                add("save-reads-back", verdict::fail,
                    "the save text \"" + shown + "\" is refused: " + unhex(answer.substr(3)),
                    shown_rule(target_, rule.words));
                return;
            }
            if (unhex(answer.substr(3)) != data) {
                add("save-reads-back", verdict::fail,
                    "the save text \"" + shown + "\" builds " + hex(unhex(answer.substr(3))) + ", not "
                        + hex(data),
                    shown_rule(target_, rule.words));
                return;
            }
            ++done;
        }
        add("save-reads-back", verdict::pass,
            std::to_string(done) + " rules build the same bytes from their save text"
                + (context_.out_of_time() ? " (time budget reached)" : ""));
        (void)unfit;
    }

    void check_translate()
    {
        over_rules("translate", "0 or 1, one line, nothing on standard output",
                   [](quarn::registration target, const built_rule &rule) {
            std::vector<unsigned char> data;
            if (std::string fault = rebuilt(target, rule, data); !fault.empty())
                return hex(fault);
            // What the callback writes to standard output lands in a file.
            std::fflush(stdout);
            char path[] = "/tmp/quarn-check-XXXXXX";
            const int file = mkstemp(path);
            if (file >= 0) {
                unlink(path);
                dup2(file, 1);
            }
            quarn::translation out;
            const quarn::outcome result = quarn::translate_rule(target, data, out);
            std::fflush(stdout);
            const off_t printed = file >= 0 ? lseek(1, 0, SEEK_CUR) : 0;
            if (file >= 0) {
                const int null_fd = open("/dev/null", O_WRONLY);
                dup2(null_fd, 1);
                close(null_fd);
                close(file);
            }
            if (!result.ok)
                return hex("the translate call failed: " + result.message);
            if (printed > 0)
                return hex("the translate callback wrote " + std::to_string(printed)
                           + " bytes to standard output");
            if (out.result != 0 && out.result != 1)
                return hex("the translate callback returned " + std::to_string(out.result) + ", not 0 or 1");
            if (out.result == 0 && !out.text.empty())
                return hex(std::string("the translate callback returned 0 but appended text"));
            if (!one_clean_line(out.text, false))
                return hex(std::string("the translation is not one line without control characters"));
            return std::string("ok");
        });
    }

    // In one process: the same words give the same bytes twice, the same
    // bytes the same texts twice.
    void check_repeat()
    {
        over_rules("repeat", "the same input gives the same output twice",
                   [](quarn::registration target, const built_rule &rule) {
            std::vector<unsigned char> first, second;
            if (std::string fault = rebuilt(target, rule, first); !fault.empty())
                return hex(fault);
            if (std::string fault = rebuilt(target, rule, second); !fault.empty())
                return hex(fault);
            if (first != second)
                return hex("built twice, the rule gives " + hex({reinterpret_cast<const char *>(first.data()), first.size()})
                           + ", then " + hex({reinterpret_cast<const char *>(second.data()), second.size()}));
            std::string list[2], save[2];
            quarn::translation translated[2];
            for (int i = 0; i < 2; ++i) {
                quarn::list_rule(target, first, list[i]);
                quarn::save_rule(target, first, save[i]);
                quarn::translate_rule(target, first, translated[i]);
            }
            if (list[0] != list[1] || save[0] != save[1] || translated[0].text != translated[1].text
                || translated[0].result != translated[1].result)
                return hex(std::string("the same bytes give other texts the second time"));
            return std::string("ok");
        });
    }

    // Random stored data of the target's size: list, save and translate
    // neither crash nor hang.
    void check_stored_data()
    {
        std::mt19937_64 random(seed_ ^ (index_ * 0x9e3779b97f4a7c15ull));
        std::vector<std::string> samples;
        for (int i = 0; i < 64; ++i) {
            std::string bytes(target_.size, '\0');
            for (char &b : bytes)
                b = static_cast<char>(i < 8 ? (i == 0 ? 0 : 0xff) : random() & 0xff);
            samples.push_back(std::move(bytes));
        }
        const batch_result run = run_items(context_, index_, samples.size(),
                                           [&](quarn::registration target, size_t k) {
            const std::string &bytes = samples[k];
            const std::vector<unsigned char> data(bytes.begin(), bytes.end());
            std::string text;
            quarn::translation out;
            quarn::list_rule(target, data, text);
            quarn::save_rule(target, data, text);
            quarn::translate_rule(target, data, out);
            return std::string("ok");
        });
        if (!run.failures.empty()) {
            add("stored-data", verdict::fail, "the plug-in " + run.failures.front().how,
                shown_data(samples[run.failures.front().index]) + " -j " + target_.name);
            return;
        }
        size_t done = 0;
        for (bool answered : run.answered)
            done += answered;
        add("stored-data", verdict::pass,
            std::to_string(done) + " random records through list, save and translate"
                + (run.budget_reached ? " (time budget reached)" : ""));
    }
};


} // namespace

void check_registration(const run_context &context, size_t index, registration_row target,
                        uint64_t seed, std::vector<check_line> &lines)
{
    registration_checks(context, index, std::move(target), seed, lines).run();
}

} // namespace quarn_cli::plugin_checks
