// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// quarn: builds a rule's target data through the target plug-ins and shows
// it as data, listing, save form and translation; one rule from the command
// line, or a rule set with -f.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <quarn/host.hpp>

#include "check_plugin/check_plugin.hpp"
#include "command/own_options.hpp"
#include "command/plugins.hpp"
#include "command/rule_words.hpp"
#include "command/usage.hpp"
#include "hints/refusal_notes.hpp"
#include "hints/target_hint.hpp"
#include "rule/output_formats.hpp"
#include "rule/rule_build.hpp"
#include "rule/rule_output.hpp"
#include "rule_set/rule_line.hpp"
#include "rule_set/rule_set.hpp"
#include "sys/diagnostics.hpp"
#include "sys/messages.hpp"
#include "sys/standard_descriptors.hpp"
#include "sys/standard_output.hpp"
#include "warnings/policy.hpp"

using namespace quarn_cli;

namespace {

// The warnings and notes by name, as the SARIF document's rules.
std::vector<diagnostic_rule> warning_rules()
{
    std::vector<diagnostic_rule> rules;
    for (size_t i = 0; i < warning_kind_count; ++i) {
        const auto kind = static_cast<warning_kind>(i);
        rules.push_back({warning_name(kind), warning_help(kind)});
    }
    return rules;
}

// Writes text to standard output and gives status; a failed write is
// reported and gives the exit status of bad input.
int finish(const std::string &text, int status)
{
    std::string error;
    if (write_output(stdout, text, error) && flush_output(stdout, error))
        return status;
    report("", error);
    return exit_bad_input;
}

// Reports message and gives the exit status of bad input.
int report_bad_input(std::string_view message)
{
    report("", message);
    return exit_bad_input;
}

// QUARN_SERVICES names a services(5) file that replaces the system's
// database for service names in port text.
bool load_services(std::string &error)
{
    const char *path = std::getenv("QUARN_SERVICES");
    if (path == nullptr || *path == '\0')
        return true;
    if (quarn::load_service_file(path, error))
        return true;
    error = "QUARN_SERVICES: " + error;
    return false;
}

int show_targets()
{
    std::string error;
    if (!ensure_plugins(error))
        return report_bad_input(error);
    std::string text;
    for (quarn::registration d : quarn::registrations()) {
        text += registration_text(d);
        text += '\n';
    }
    return finish(text, exit_ok);
}

int show_target_help(const rule_request &request)
{
    std::string error;
    if (!ensure_plugins(error))
        return report_bad_input(error);
    quarn::registration target =
        quarn::find_target(request.target, request.family, request.revision, error);
    if (target == nullptr) {
        const std::string note = add_target_hint(request.target, quarn::registrations(), error);
        const diagnostic_note notes[] = {{note, {}}};
        diagnostic d;
        d.message = error;
        d.notes = std::span(notes, note.empty() ? 0 : 1);
        report_diagnostic(d);
        return exit_bad_input;
    }
    std::string text;
    const quarn::outcome result = quarn::help_text(target, text);
    if (!result.ok)
        return report_bad_input(result.message);
    return finish(text, exit_ok);
}

// Reports the warnings on a built rule, each as its name asks (dropped, a
// warning or an error), and drops those silenced by name; false when one
// is an error.
bool report_warnings(const warning_policy &policy, rule_work &work)
{
    policy.drop_silenced(0, work.warnings);
    say_warnings(facts_of(work), work.warnings);
    bool fatal = false;
    for (const warning &w : work.warnings) {
        const warning_action action = policy.action(w.kind);
        if (action == warning_action::drop)
            continue;
        fatal = fatal || action == warning_action::error;
        diagnostic d;
        d.level = action == warning_action::error ? severity::error : severity::warning;
        d.name = warning_name(w.kind);
        d.message = w.message;
        report_diagnostic(d);
    }
    return !fatal;
}

int run_rule(const rule_request &request)
{
    rule_work work;
    work.want_warnings = wants_warnings(request);
    work.texts_wanted = request.format->texts;
    if (!load_services(work.error) || !ensure_plugins(work.error))
        return report_bad_input(work.error);
    if (!build(request, work)) {
        add_refusal_notes(request, work);
        const std::vector<diagnostic_note> notes = notes_to_say(request.warnings, work.notes);
        diagnostic d;
        d.message = work.error;
        d.notes = notes;
        report_diagnostic(d);
        return exit_bad_input;
    }
    // Warnings come before the output; as errors they stop it.
    if (!report_warnings(request.warnings, work))
        return exit_bad_input;
    std::string text;
    bool translated = true;
    if (!request.format->write(work, {"", untranslatable_text}, text, translated))
        return report_bad_input(work.error);
    return finish(text, translated ? exit_ok : exit_untranslatable);
}

int show_option_list(const rule_request &request)
{
    if (!request.target_given)
        return finish(option_list(), exit_ok);
    std::string text, error;
    if (!target_option_list(request, text, error))
        return report_bad_input(error);
    // Then, after a line "--", what quarn itself takes with the target.
    text += "--\n";
    text += option_list(true);
    return finish(text, exit_ok);
}

int run_command(int argc, char **argv)
{
    // Before anything is opened: no file may take the place of a closed
    // standard descriptor and receive what was meant for it.
    if (std::string error; !hold_standard_descriptors(error))
        return report_bad_input(error);

    std::vector<std::string_view> words;
    words.reserve(argc > 0 ? static_cast<size_t>(argc) : 0);
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);

    // The form of the messages before anything else, so that a refusal of
    // an earlier word is in it too.
    for (size_t i = 0; i < words.size() && words[i] != "--"; ++i) {
        std::string_view value;
        if (words[i].starts_with("--diagnostics-format="))
            value = words[i].substr(std::string_view("--diagnostics-format=").size());
        else if (words[i] == "--diagnostics-format" && i + 1 < words.size())
            value = words[i + 1];
        if (value == "json")
            set_diagnostics_format(diagnostics_format::json);
        else if (value == "sarif")
            set_diagnostics_format(diagnostics_format::sarif);
    }

    rule_request request;
    std::string error;
    if (!parse_rule_words(words, word_source::command_line, target_option_arity, request, error))
        return report_bad_input(error);

    if (request.version)
        return finish(version_text(), exit_ok);
    if (request.help)
        return request.target_given
                   ? show_target_help(request)
                   : finish(usage_text(quarn::default_plugin_path()), exit_ok);
    if (!check_modes(request, error))
        return report_bad_input(error);
    if (request.targets)
        return show_targets();
    if (request.check_plugin_given) {
        check_plugin_request check;
        check.file = request.check_plugin;
        check.json = request.format != nullptr;
        check.budget = request.time_budget;
        check.seed = request.seed;
        std::string text;
        const int status = check_plugin(check, text);
        return finish(text, status);
    }
    if (request.list_options)
        return show_option_list(request);

    if (request.format == nullptr)
        request.format = &default_output_format(request.file_given);
    if (request.file_given) {
        if (!load_services(error) || !ensure_plugins(error))
            return report_bad_input(error);
        return run_rule_set(request);
    }

    if (!request.target_given)
        return report_bad_input("no target given (-j TARGET; quarn --help shows the usage)");
    return run_rule(request);
}

} // namespace

namespace {

// Whether the exception that std::terminate found (if any) is a lack of
// memory, told without rethrowing it (which needs memory of its own).
bool terminating_for_memory() noexcept
{
#if defined(__GLIBCXX__)
    const std::exception_ptr current = std::current_exception();
    if (current) {
        const std::type_info *type = current.__cxa_exception_type();
        return type != nullptr
               && (*type == typeid(std::bad_alloc) || *type == typeid(std::bad_array_new_length)
                   || *type == typeid(std::length_error));
    }
#endif
    // None at all: memory ran out while an exception was being made (the
    // runtime found no room for it, not even in its reserve), so the
    // runtime gave up at once. A small allocation failing now says so.
    void *probe = std::malloc(256);
    std::free(probe);
    return probe == nullptr;
}

// std::terminate's handler: out of memory where no exception could carry
// it (during start-up, or while an error is being reported) ends the
// command as every other lack of memory does; anything else aborts as
// before.
[[noreturn]] void on_terminate() noexcept
{
    if (terminating_for_memory())
        std::_Exit(report_out_of_memory());
    std::abort();
}

} // namespace

int main(int argc, char **argv)
{
    std::set_terminate(on_terminate);
    // Out of memory ends the command with its own message and status, and
    // with nothing on standard output: every output is made whole before
    // it is written. (Every plug-in callback's fatal_error comes back from
    // the host as a message, for the same reason.)
    try {
        const int status = run_command(argc, argv);
        finish_diagnostics(warning_rules());
        return status;
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    return report_out_of_memory();
}
