// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The words of one rule, as typed on the command line or on a line of a
// rule set: quarn's own options (the table in own_options.hpp; on rule-set
// lines only those that describe a rule) and the target's options, which
// follow -j TARGET and are handed to the host in the order given. "--" ends
// quarn's own options: every word after it is the target's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn_cli {

enum class output_format { all, data, list, save, xlate, json };

// What becomes of the warnings on accepted rules.
enum class warning_mode { report, silent, fatal };

// Where the words come from: the command line accepts everything, a line of
// a rule set only what describes a rule.
enum class word_source { command_line, rule_line };

struct rule_request {
    uint16_t family = 2;       // 2 (-4, the default) or 10 (-6)
    bool family_given = false;
    uint16_t protocol = 0;     // -p; 0 is "all"
    bool protocol_given = false;
    int revision = -1;         // -r; -1 means the highest registered
    std::string_view target;   // -j
    bool target_given = false;
    std::vector<std::string_view> options;  // the target's words, in order
    // --data HEX: the stored data instead of target options; the HEX may
    // take several words (the bytes with blanks between them).
    std::vector<std::string_view> data_words;
    bool data_given = false;

    // Command line only.
    output_format format = output_format::all;  // -o, --output
    bool format_given = false;
    std::string_view file;     // -f
    bool file_given = false;
    uint64_t max_errors = 100; // --max-errors; 0 reports every bad line
    uint64_t max_warnings = 100; // --max-warnings; 0 reports every warning
    unsigned jobs = 0;         // --jobs; 0 lets the rule set choose
    bool help = false;         // -h, --help
    bool version = false;      // --version
    bool targets = false;      // --targets
    bool list_options = false; // --list-options
    warning_mode warnings = warning_mode::report;  // -w, --no-warnings, --fatal-warnings
    // By name, over -w and --fatal-warnings: the warnings (and notes) of
    // --no-warn NAME and the warnings of --error NAME, one bit each
    // (kind_bit() of nat/rule_warnings.hpp).
    uint64_t silenced_names = 0;
    uint64_t error_names = 0;

    uint64_t given = 0;        // bit i: row i of own_options() was given

    // Back to the state of an empty word list; keeps the options' storage.
    void clear();
};

// What a target option is: not in the target's table, a flag, or one that
// takes the next word (or the text after "=") as its argument; or a name
// that begins several of the target's options, which the host refuses.
enum class option_arity { unknown, none, one, ambiguous };

// Answers what option NAME (without its dashes) of target TARGET is, so
// that the word after it is never taken for one of quarn's own options. May
// load the plug-ins on first use; false with a message when that fails.
using option_kind_lookup = bool (*)(std::string_view target, std::string_view name,
                                    option_arity &arity, std::string &error);

// Sorts words into request. false with a one-line message on the first
// word that cannot be used. The views in request point into words.
bool parse_rule_words(std::span<const std::string_view> words, word_source source,
                      option_kind_lookup lookup, rule_request &request, std::string &error);

// Decimal digits only (no sign, no blanks), at most max.
bool parse_small_number(std::string_view text, unsigned max, unsigned &value);

// "tcp" 6, "udp" 17, "icmp" 1, "dccp" 33, "sctp" 132, "all" 0 (any case), or
// a decimal number from 0 to 255.
bool parse_protocol(std::string_view text, uint16_t &protocol);
// The name of a protocol in that table, or its number.
std::string protocol_text(uint16_t protocol);

// "tcp udp icmp dccp sctp all": the protocol names, for completion.
std::string protocol_words();

bool parse_output_format(std::string_view text, output_format &format);
// "all data list save xlate json": the output format names, for completion.
std::string output_format_words();

} // namespace quarn_cli
