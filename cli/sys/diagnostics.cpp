// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "sys/diagnostics.hpp"

#include <charconv>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <quarn/version.h>

#include "sys/printable.hpp"
#include "whole_io.hpp"

namespace quarn_cli {

namespace {

// Turns each diagnostic into text lines or one JSON object line, then writes it to standard error
// or holds it back for a single closing document. The form in chosen is process-wide and is read
// again at each step, so it must be set before the first message: lines already formatted are not
// converted. In sarif form a diagnostic passes through json_line into the string behind kept(),
// and finish_diagnostics parses it back from there to build the results.
diagnostics_format chosen = diagnostics_format::text;

// The diagnostics kept for the SARIF document: JSON lines, as json writes
// them.
std::string &kept()
{
    // Built on first use, which happens in sarif form only.
    static std::string lines;
    return lines;
}

std::string_view severity_word(severity level)
{
    switch (level) {
    case severity::warning:
        return "warning";
    case severity::note:
        return "note";
    case severity::error:
        // An error leaves the switch for the final return, so the function gives a word even for a
        // value outside the enumeration.
        break;
    }
    return "error";
}

void append_number(uint64_t number, std::string &out)
{
    // The largest uint64_t, 18446744073709551615, has 20 digits, so std::to_chars cannot run out
    // of room and its error code needs no check.
    char digits[20];
    const char *end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

// "quarn: FILE:LINE:COLUMN: " (what of it there is) and the kind's word.
void text_head(const diagnostic &d, severity level, std::string &out)
{
    out += "quarn: ";
    if (!d.file.empty()) {
        append_printable(d.file, out);
        if (d.line != 0) {
            out += ':';
            append_number(d.line, out);
            if (d.column != 0) {
                out += ':';
                append_number(d.column, out);
            }
        }
        out += ": ";
    }
    if (level != severity::error) {
        out += severity_word(level);
        out += ": ";
    }
}

void text_tail(std::string_view text, std::string_view name, std::string &out)
{
    // Newlines in the text or the name come out escaped, so the one added at the end is the only
    // real one and each call makes exactly one line.
    append_printable(text, out);
    if (!name.empty()) {
        out += " [";
        append_printable(name, out);
        out += ']';
    }
    out += '\n';
}

// Text that is not UTF-8 cannot go into JSON as it is: it is shown as the
// text form shows it, made printable.
std::string json_text(std::string_view text)
{
    // A backslash is doubled here and each half again by dump(), so one in the message is four in
    // the raw JSON and two once parsed.
    std::string out;
    append_printable(text, out);
    return out;
}

nlohmann::ordered_json or_null(std::string_view text)
{
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(json_text(text));
}

nlohmann::ordered_json or_null(uint64_t number)
{
    return number == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(number);
}

void json_line(const diagnostic &d, std::string &out)
{
    // The ordered type keeps keys in the order they are assigned; plain nlohmann::json would sort
    // them by name.
    nlohmann::ordered_json object;
    object["file"] = or_null(d.file);
    object["line"] = or_null(d.line);
    object["column"] = or_null(d.column);
    object["severity"] = severity_word(d.level);
    object["name"] = or_null(d.name);
    object["message"] = json_text(d.message);
    object["notes"] = nlohmann::ordered_json::array();
    for (const diagnostic_note &note : d.notes)
        object["notes"].push_back({{"message", json_text(note.text)}, {"name", or_null(note.name)}});
    // dump() without an indent puts no raw newline in the object, which lets finish_diagnostics
    // split the kept text at newlines.
    out += object.dump();
    out += '\n';
}

// One SARIF result of a JSON line.
nlohmann::ordered_json sarif_result(const nlohmann::json &d, const nlohmann::json &rule_index)
{
    nlohmann::ordered_json result;
    if (d["name"].is_string()) {
        result["ruleId"] = d["name"];
        // A name that is not among the rules keeps its ruleId but gets no ruleIndex.
        if (const auto at = rule_index.find(d["name"].get<std::string>()); at != rule_index.end())
            result["ruleIndex"] = *at;
    }
    result["level"] = d["severity"];
    result["message"] = {{"text", d["message"]}};
    // What is null in the JSON line is left out here, and a column is used only inside a region
    // that has a line.
    if (d["file"].is_string()) {
        nlohmann::ordered_json location;
        location["physicalLocation"]["artifactLocation"]["uri"] = d["file"];
        if (d["line"].is_number()) {
            location["physicalLocation"]["region"]["startLine"] = d["line"];
            if (d["column"].is_number())
                location["physicalLocation"]["region"]["startColumn"] = d["column"];
        }
        result["locations"] = nlohmann::ordered_json::array({location});
    }
    if (!d["notes"].empty()) {
        result["relatedLocations"] = nlohmann::ordered_json::array();
        int id = 0;
        for (const auto &note : d["notes"]) {
            nlohmann::ordered_json related;
            related["id"] = id++;
            std::string text = note["message"].get<std::string>();
            if (note["name"].is_string())
                text += " [" + note["name"].get<std::string>() + "]";
            related["message"] = {{"text", text}};
            // Notes carry no position of their own, so they take the result's. The test comes
            // first because operator[] on a non-const object would insert a missing "locations".
            if (result.contains("locations"))
                related["physicalLocation"] = result["locations"][0]["physicalLocation"];
            result["relatedLocations"].push_back(related);
        }
    }
    return result;
}

} // namespace

void set_diagnostics_format(diagnostics_format format)
{
    chosen = format;
}

diagnostics_format current_diagnostics_format()
{
    return chosen;
}

void format_diagnostic(const diagnostic &d, std::string &out)
{
    // Sarif shares the JSON line as its intermediate form.
    if (chosen != diagnostics_format::text) {
        json_line(d, out);
        return;
    }
    text_head(d, d.level, out);
    text_tail(d.message, d.name, out);
    for (const diagnostic_note &note : d.notes) {
        // The note gets the position of its diagnostic; only the severity word differs.
        text_head(d, severity::note, out);
        text_tail(note.text, note.name, out);
    }
}

void emit_diagnostics(std::string_view formatted)
{
    if (chosen == diagnostics_format::sarif) {
        // Must receive whole JSON lines, since each is parsed on its own later.
        kept() += formatted;
        return;
    }
    // Standard error that cannot be written loses its messages.
    quarn_common::write_all(STDERR_FILENO, formatted.data(), formatted.size());
}

void report_diagnostic(const diagnostic &d)
{
    std::string formatted;
    format_diagnostic(d, formatted);
    emit_diagnostics(formatted);
}

void finish_diagnostics(std::span<const diagnostic_rule> rules)
{
    if (chosen != diagnostics_format::sarif)
        return;
    nlohmann::ordered_json driver;
    driver["name"] = "quarn";
    driver["version"] = QUARN_VERSION_STRING;
    driver["informationUri"] = QUARN_HOMEPAGE_URL;
    driver["rules"] = nlohmann::ordered_json::array();
    nlohmann::json rule_index = nlohmann::json::object();
    for (const diagnostic_rule &rule : rules) {
        // The size is taken before the entry is pushed, so the first rule gets index 0. If a name
        // occurs twice, the later index wins.
        rule_index[std::string(rule.name)] = driver["rules"].size();
        nlohmann::ordered_json entry;
        entry["id"] = rule.name;
        entry["shortDescription"] = {{"text", rule.help}};
        entry["helpUri"] = QUARN_HOMEPAGE_URL;
        driver["rules"].push_back(entry);
    }
    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    // A view into the kept string, so nothing may be reported until the loop is done and the
    // string is cleared below.
    std::string_view lines = kept();
    while (!lines.empty()) {
        const size_t end = lines.find('\n');
        const nlohmann::json d = nlohmann::json::parse(lines.substr(0, end));
        results.push_back(sarif_result(d, rule_index));
        // For "{}\n{}" the first pass finds end = 2 and drops 3 characters; the second finds no
        // newline, parses the rest and empties the view.
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    }
    nlohmann::ordered_json document;
    document["$schema"] = "https://json.schemastore.org/sarif-2.1.0.json";
    document["version"] = "2.1.0";
    nlohmann::ordered_json run;
    run["tool"]["driver"] = driver;
    run["results"] = results;
    document["runs"] = nlohmann::ordered_json::array({run});
    std::string text = document.dump();
    text += '\n';
    kept().clear();
    quarn_common::write_all(STDERR_FILENO, text.data(), text.size());
}

// The views refer to string literals, so they stay valid for the whole run. In sarif form the text
// is already a complete document, so finish_diagnostics must not run as well, or standard error
// would hold two.
std::string_view out_of_memory_diagnostic() noexcept
{
    switch (chosen) {
    case diagnostics_format::json:
        // Written by hand with the keys of json_line in the same order; a change to one needs the
        // same change in the other.
        return "{\"file\":null,\"line\":null,\"column\":null,\"severity\":\"error\",\"name\":null,"
               "\"message\":\"out of memory\",\"notes\":[]}\n";
    case diagnostics_format::sarif:
        return "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":"
               "\"2.1.0\",\"runs\":[{\"tool\":{\"driver\":{\"name\":\"quarn\",\"version\":\"" QUARN_VERSION_STRING
               "\"}},\"results\":[{\"level\":\"error\",\"message\":{\"text\":\"out of "
               "memory\"}}]}]}\n";
    case diagnostics_format::text:
        break;
    }
    return "quarn: out of memory\n";
}

} // namespace quarn_cli
