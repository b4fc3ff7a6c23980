// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "case_files.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <quarn/version.h>

#include "command/own_options.hpp"
#include "command/usage.hpp"

namespace quarn_test {

namespace {

// Case files are turned into file_case records and a record is written back as text. The reader
// picks the header lines out of the raw file and passes section lines through decode; the writer
// passes arguments, env and section text through encode_line, which reverses it. Both directions
// share this table, and its order matters: decode searches all of it, encode_line only the first
// three entries, so a new entry goes after those unless its value should also be replaced by its
// name on writing.
const std::pair<const char *, std::string> variables[] = {
    {"${plugin_dir}", QUARN_PLUGIN_DIR},
    {"${version}", QUARN_VERSION_STRING},
    {"${probe_plugin_dir}", QUARN_PROBE_PLUGIN_DIR},
    {"${copyright_year}", QUARN_COPYRIGHT_YEAR},
    {"${bug_url}", QUARN_BUG_URL},
    {"${homepage_url}", QUARN_HOMEPAGE_URL},
    // What the command's own table lists after a target (quarn
    // --list-options with -j): it grows with every option and warning.
    {"${option_list_after_target}", quarn_cli::option_list(true)},
    // The usage text (quarn --help), made from the same table.
    {"${usage}", quarn_cli::usage_text(QUARN_PLUGIN_DIR)},
};

// Value of one hex digit, or -1 for anything else. Capitals count as anything else, so \x1b is
// accepted and \x1B is a bad escape.
int hex(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// One line's text; false on a bad escape. no_newline: it ended with \!.
bool decode(const std::string &line, std::string &out, bool &no_newline)
{
    // The text is appended to out without clearing it, and a false return can leave part of the
    // line there.
    no_newline = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '$') {
            bool named = false;
            for (const auto &[name, value] : variables)
                if (line.compare(i, std::strlen(name), name) == 0) {
                    out += value;
                    // One less than the name's length, because the loop's own ++i takes the last
                    // step.
                    i += std::strlen(name) - 1;
                    named = true;
                    break;
                }
            // A dollar sign that starts no known name stays as it is, which is how ${dir} gets
            // through unchanged to be filled in when the case runs.
            if (!named)
                out += '$';
            continue;
        }
        if (line[i] != '\\') {
            out += line[i];
            continue;
        }
        if (++i == line.size())
            return false;
        switch (line[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'e': out += '\x1b'; break;
        case '$': out += '$'; break;
        case '!':
            if (i + 1 != line.size())
                return false;
            no_newline = true;
            break;
        case 'x': {
            // Both digits must lie inside the line before either is looked at: "\x1" has size 3,
            // so with i at 1 the test 3 >= 3 rejects it.
            if (i + 2 >= line.size() + 0 || hex(line[i + 1]) < 0 || hex(line[i + 2]) < 0)
                return false;
            out += static_cast<char>(hex(line[i + 1]) * 16 + hex(line[i + 2]));
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

std::string encode_line(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        bool replaced = false;
        // Only the build's version and paths are written as their names.
        for (const auto &[name, value] : std::span(variables, 3))
            if (!value.empty() && text.compare(i, value.size(), value) == 0) {
                out += name;
                i += value.size() - 1;
                replaced = true;
                break;
            }
        if (replaced)
            continue;
        // A literal backslash or dollar sign is escaped so that decode does not take it for the
        // start of an escape or a variable.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c == 0x1b)
            out += "\\e";
        else if (c == '$')
            out += "\\$";
        else if (c < 0x20 || c == 0x7f) {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// Cuts the text at its newlines and encodes each piece as a line. Only a last piece without a
// newline gets the \! mark: "a\nb" becomes the lines "a" and "b\!", while empty text gives no
// lines at all.
std::string encode_text(const std::string &text)
{
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t newline = text.find('\n', at);
        if (newline == std::string::npos) {
            out += encode_line(std::string_view(text).substr(at)) + "\\!\n";
            break;
        }
        out += encode_line(std::string_view(text).substr(at, newline - at)) + "\n";
        at = newline + 1;
    }
    return out;
}

// Works line by line with two pieces of state: current, the case being filled (null before the
// first "==="), and section, which says where content goes. On false, error holds path, line and
// reason, and cases may already hold the cases read before the bad line.
bool read_file_cases(const std::filesystem::path &path, std::vector<file_case> &cases,
                     std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    file_case *current = nullptr;
    std::string section;
    unsigned number = 0;
    auto fail = [&](const std::string &why) {
        error = path.string() + ":" + std::to_string(number) + ": " + why;
        return false;
    };
    auto here = [&] { return path.string() + ":" + std::to_string(number); };
    // What the sections before the first case give: every case's.
    file_case shared;
    while (std::getline(in, line)) {
        ++number;
        // Headers are recognised on the raw line, before decoding, so content that starts like one
        // must escape a character, such as \x2d for the first dash.
        if (line.rfind("=== ", 0) == 0) {
            cases.push_back(shared);
            // push_back may move the earlier cases, so the pointer is taken afresh after each one.
            current = &cases.back();
            current->name = path.stem().string() + "_" + line.substr(4);
            // The section places start at the "===" line, so a mismatch in a section the case
            // leaves out still has a line to name.
            current->where = current->out_where = current->err_where = current->status_where = here();
            section.clear();
            continue;
        }
        file_case &into = current != nullptr ? *current : shared;
        if (line.rfind("--- ", 0) == 0) {
            section = line.substr(4);
            // A file needs a non-empty name without a slash; otherwise the header falls through to
            // the errors below. Shortening section to "file" happens only after an entry is added,
            // so files.back() exists when content arrives.
            if (section.rfind("file ", 0) == 0 && section.size() > 5 &&
                section.find('/') == std::string::npos) {
                into.files.emplace_back(section.substr(5), "");
                section = "file";
            } else if (current == nullptr && section != "env") {
                return fail("only files and env come before the first case");
            } else if (section == "stdout") {
                into.out_where = here();
            } else if (section == "stderr") {
                into.err_where = here();
            } else if (section == "status") {
                into.status_where = here();
            } else if (section != "args" && section != "env" && section != "stdin" &&
                       section != "jobs") {
                return fail("unknown section \"" + section + "\"");
            }
            continue;
        }
        // Blank lines are skipped only here. Inside a section they are content: an empty argument,
        // or one more newline of expected output.
        if (section.empty()) {
            if (current != nullptr && !line.empty() && line[0] != '#')
                return fail("a line outside a section");
            continue;
        }
        std::string text;
        bool no_newline = false;
        if (!decode(line, text, no_newline))
            return fail("a bad escape");
        if (section == "args" || section == "env") {
            (section == "args" ? into.args : into.env).push_back(text);
        } else if (section == "status") {
            // The whole line must be the number, so "1 " or an empty line is refused.
            const auto [end, failed] =
                std::from_chars(text.data(), text.data() + text.size(), into.status);
            if (failed != std::errc() || end != text.data() + text.size())
                return fail("status takes a number");
        } else if (section == "jobs") {
            std::istringstream counts(text);
            for (unsigned count; counts >> count;)
                into.jobs.push_back(count);
            // The loop stops at the end of the text or at something that is no count; only the
            // first sets eof, so "1 3" passes and "1 x" fails.
            if (!counts.eof())
                return fail("jobs takes counts");
        } else {
            std::string &to = section == "stdin"    ? into.input
                              : section == "stdout" ? into.out
                              : section == "stderr" ? into.err
                                                    : into.files.back().second;
            to += text;
            // The mark works on any line of the section, not just the last: "a\!" followed by "b"
            // gives "ab" and a newline.
            if (!no_newline)
                to += '\n';
        }
    }
    return true;
}

} // namespace

std::vector<file_case> read_case_files(const std::string &dir)
{
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".cases")
            files.push_back(entry.path());
    // Directory iteration has no set order; sorting keeps the order of the cases the same from run
    // to run.
    std::sort(files.begin(), files.end());
    std::vector<file_case> all;
    for (const auto &path : files) {
        // Each file fills its own list, so the cases read before an error are dropped with it.
        std::vector<file_case> cases;
        std::string error;
        if (!read_file_cases(path, cases, error)) {
            // A test of its own that fails: the listing of the tests
            // goes on, and the run shows where the file is wrong.
            file_case malformed;
            malformed.name = path.stem().string() + "_is_malformed";
            malformed.malformed = error;
            all.push_back(malformed);
            continue;
        }
        all.insert(all.end(), cases.begin(), cases.end());
    }
    return all;
}

// Parts that equal the reader's defaults (empty text, status 0, no jobs) are left out and read
// back the same. The name is written as given, and the reader puts the file's stem before it: "x"
// in a.cases comes back as "a_x".
std::string write_case(const file_case &c)
{
    std::string out = "=== " + c.name + "\n";
    out += "--- args\n";
    // An empty argument is written as \! so that it shows in the file; a blank line would read
    // back the same.
    for (const std::string &a : c.args)
        out += encode_line(a) + (a.empty() ? "\\!\n" : "\n");
    if (!c.env.empty()) {
        out += "--- env\n";
        for (const std::string &e : c.env)
            out += encode_line(e) + "\n";
    }
    for (const auto &[name, content] : c.files)
        out += "--- file " + name + "\n" + encode_text(content);
    if (!c.input.empty())
        out += "--- stdin\n" + encode_text(c.input);
    if (!c.out.empty())
        out += "--- stdout\n" + encode_text(c.out);
    if (!c.err.empty())
        out += "--- stderr\n" + encode_text(c.err);
    if (c.status != 0)
        out += "--- status\n" + std::to_string(c.status) + "\n";
    if (!c.jobs.empty()) {
        out += "--- jobs\n";
        for (size_t i = 0; i < c.jobs.size(); ++i)
            out += (i == 0 ? "" : " ") + std::to_string(c.jobs[i]);
        out += "\n";
    }
    return out;
}

} // namespace quarn_test
