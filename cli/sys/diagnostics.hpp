// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Every message the command gives on standard error, in the form that
// --diagnostics-format asks for:
//   text   quarn: [FILE:LINE:COLUMN: ][warning: |note: ]MESSAGE[ [NAME]]
//          and a line "quarn: [FILE:LINE:COLUMN: ]note: ..." for each note
//   json   one object a line: file, line, column, severity, name, message,
//          notes (each {"message", "name"}); null for what a message has not
//   sarif  one SARIF 2.1.0 document at the end, each diagnostic a result,
//          each warning name a rule with its help text
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quarn_cli {

enum class diagnostics_format { text, json, sarif };

enum class severity { error, warning, note };

struct diagnostic_note {
    std::string_view text;
    std::string_view name;  // empty: a note without a name
};

struct diagnostic {
    std::string_view file;    // empty: not about a file
    uint64_t line = 0;        // 0: not about a line
    uint64_t column = 0;      // 0: not about a word of the line
    severity level = severity::error;
    std::string_view name;    // the warning's (or note's) name; empty: none
    std::string_view message;
    std::span<const diagnostic_note> notes = {};
};

// The form of everything reported from now on (text until set).
void set_diagnostics_format(diagnostics_format format);
diagnostics_format current_diagnostics_format();

// Appends d as the current form shows it, newline(s) included.
void format_diagnostic(const diagnostic &d, std::string &out);

// Formatted diagnostics, for standard error: written at once, or for
// sarif kept for the document.
void emit_diagnostics(std::string_view formatted);

// format_diagnostic, then emit_diagnostics.
void report_diagnostic(const diagnostic &d);

// A rule of the SARIF document: a warning's name and what it means.
struct diagnostic_rule {
    std::string_view name;
    std::string_view help;
};

// For sarif: writes the document with what was kept; nothing otherwise.
// Call once, before the command ends.
void finish_diagnostics(std::span<const diagnostic_rule> rules);

// The out-of-memory message in the current form, as one constant (nothing
// is allocated): for sarif a document of that result alone.
std::string_view out_of_memory_diagnostic() noexcept;

} // namespace quarn_cli
