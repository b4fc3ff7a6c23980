// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule/output_formats.hpp"

#include <array>

#include "rule/rule_output.hpp"

namespace quarn_cli {

namespace {

bool end_line(std::string &out)
{
    out += '\n';
    return true;
}

// Always returns true, which is why write_all does not look at its result.
bool write_data(rule_work &work, untranslated_line, std::string &out, bool &)
{
    append_data(work, out);
    return end_line(out);
}

bool write_list(rule_work &work, untranslated_line, std::string &out, bool &)
{
    // The newline is added only after the text was made; on failure out is left without one.
    return append_list(work, out) && end_line(out);
}

bool write_save(rule_work &work, untranslated_line, std::string &out, bool &)
{
    return append_save(work, out) && end_line(out);
}

bool write_xlate(rule_work &work, untranslated_line untranslated, std::string &out,
                 bool &translated)
{
    if (!append_xlate(work, out, translated))
        return false;
    if (!translated) {
        out += untranslated.prefix;
        out += untranslated.text;
    }
    return end_line(out);
}

bool write_json(rule_work &work, untranslated_line, std::string &out, bool &translated)
{
    return append_json(work, out, translated) && end_line(out);
}

// Every form, each on a line of its own after its name.
bool write_all(rule_work &work, untranslated_line untranslated, std::string &out,
               bool &translated)
{
    // Each label is written before its form, so when a later form fails, out already holds the
    // earlier lines and the label of the failed one.
    out += "data: ";
    write_data(work, untranslated, out, translated);
    out += "list: ";
    if (!write_list(work, untranslated, out, translated))
        return false;
    out += "save: ";
    if (!write_save(work, untranslated, out, translated))
        return false;
    out += "xlate: ";
    return write_xlate(work, untranslated, out, translated);
}

// The three texts as one mask, for the formats that show them all.
constexpr unsigned every_text = rule_text_list | rule_text_save | rule_text_xlate;

// The order of the rows is the order output_formats gives to its callers. "all" is kept out of
// rule sets, where a rule has one output line, because it writes four.
constexpr std::array formats{
    output_format{"all", false, false, every_text, write_all},
    output_format{"data", true, false, 0, write_data},
    output_format{"list", true, false, rule_text_list, write_list},
    output_format{"save", true, false, rule_text_save, write_save},
    output_format{"xlate", true, false, rule_text_xlate, write_xlate},
    output_format{"json", true, true, every_text, write_json},
};

} // namespace

std::span<const output_format> output_formats()
{
    return formats;
}

const output_format *find_output_format(std::string_view name)
{
    // Names must match whole. The pointer returned is into the constant table, so it stays valid
    // for the whole run and nobody frees it.
    for (const output_format &format : formats)
        if (format.name == name)
            return &format;
    return nullptr;
}

const output_format &default_output_format(bool rule_set)
{
    // The result is dereferenced without a test, so rows named "xlate" and "all" must stay in the
    // table; renaming either one means changing it here too.
    return *find_output_format(rule_set ? "xlate" : "all");
}

} // namespace quarn_cli
