// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// A save text read back: each accepted rule's save text, made in one fresh
// process and built in another, gives the same bytes.
#include "check_plugin/registration_checks.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <quarn/host.hpp>

#include "sys/messages.hpp"

namespace quarn_cli::plugin_checks {

// Each rule's save text, made in one fresh process, built in another:
// the same bytes.
void registration_checks::check_reads_back()
{
    // Each way out of this method adds exactly one line, and the first failing rule ends the
    // check.
    if (accepted_.empty()) {
        add("save-reads-back", verdict::skip, "no rule was accepted");
        return;
    }
    size_t done = 0;
    for (const built_rule &rule : accepted_) {
        if (context_.out_of_time())
            break;
        std::string saved;
        // One item per call gives this rule a process of its own, so nothing the plug-in keeps in
        // memory here can help the second build. The answer is the data and the text in hex with a
        // space between, or "-", which hex cannot produce.
        const batch_result first = run_items(context_, index_, 1, [&](quarn::registration target, size_t) {
            std::vector<unsigned char> data;
            if (!rebuilt(target, rule, data).empty())
                return std::string("-");
            std::string text;
            // A save text with a control character, tab included, is not read back.
            if (!quarn::save_rule(target, data, text).ok || !one_clean_line(text, false))
                return std::string("-");
            return hex(std::string_view(reinterpret_cast<const char *>(data.data()), data.size())) + " "
                   + hex(text);
        });
        // No answer covers a child that crashed, hung or ran out of time.
        if (!first.answered[0] || first.answers[0] == "-")
            continue;  // the save check reports it
        const std::vector<std::string_view> parts = split(first.answers[0], ' ');
        const std::string data = unhex(parts[0]);
        const std::string text = parts.size() > 1 ? unhex(parts[1]) : "";
        const batch_result second = run_items(context_, index_, 1, [&](quarn::registration target, size_t) {
            // views points into words, so words must outlive the build and stay unchanged after
            // views is made.
            const std::vector<std::string> words = save_words(text);
            std::vector<std::string_view> views(words.begin(), words.end());
            std::vector<unsigned char> again;
            const quarn::outcome result = quarn::build_rule(target, rule.words.protocol, views, again);
            if (!result.ok)
                return "no " + hex(result.message);
            // Both prefixes are three characters long, so substr(3) below yields the hex in either
            // case: "ok 0a01" gives "0a01".
            return "ok " + hex(std::string_view(reinterpret_cast<const char *>(again.data()), again.size()));
        });
        if (!second.failures.empty()) {
            add("save-reads-back", verdict::fail,
                "building the save text \"" + text + "\": the plug-in " + second.failures.front().how,
                shown_rule(target_, rule.words));
            return;
        }
        // No failure and no answer means the child stopped before the item, as when the deadline
        // has passed. The loop ends and the rules done so far are reported.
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
        // The whole data is compared, length included, so a difference in a single byte fails the
        // rule.
        if (unhex(answer.substr(3)) != data) {
            add("save-reads-back", verdict::fail,
                "the save text \"" + shown + "\" builds " + hex(unhex(answer.substr(3))) + ", not "
                    + hex(data),
                shown_rule(target_, rule.words));
            return;
        }
        // Rules skipped above are not counted, so the number can be smaller than that of the
        // accepted rules.
        ++done;
    }
    add("save-reads-back", verdict::pass,
        std::to_string(done) + " rules build the same bytes from their save text"
            + (context_.out_of_time() ? " (time budget reached)" : ""));
}

} // namespace quarn_cli::plugin_checks
