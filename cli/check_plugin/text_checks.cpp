// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// What a plug-in makes of stored bytes: the listing, the save form and the
// translation of each accepted rule, the same texts twice, and random
// stored data of the target's size.
#include "check_plugin/registration_checks.hpp"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <quarn/host.hpp>

namespace quarn_cli::plugin_checks {

std::string registration_checks::rebuilt(quarn::registration target, const built_rule &rule,
                                         std::vector<unsigned char> &data)
{
    std::vector<std::string_view> words(rule.words.words.begin(), rule.words.words.end());
    const quarn::outcome result = quarn::build_rule(target, rule.words.protocol, words, data);
    return result.ok ? std::string() : "the accepted rule is refused now: " + result.message;
}

std::string registration_checks::words_fault(const char *which, const quarn::outcome &result,
                                             const std::string &text)
{
    if (!result.ok)
        return std::string("the ") + which + " call failed: " + result.message;
    if (!one_clean_line(text, false))
        return std::string("the ") + which + " text is not one line without control characters";
    if (!text.empty() && text.front() != ' ')
        return std::string("the ") + which + " text does not begin with a blank";
    return {};
}

void registration_checks::check_list()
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

void registration_checks::check_save()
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

void registration_checks::check_translate()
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
void registration_checks::check_repeat()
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
void registration_checks::check_stored_data()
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

} // namespace quarn_cli::plugin_checks
