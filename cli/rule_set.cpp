// SPDX-License-Identifier: MIT
#include "rule_set.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "line_reader.hpp"
#include "messages.hpp"
#include "rule_output.hpp"

namespace quarn_cli {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

void split_words(std::string_view line, std::vector<std::string_view> &words)
{
    words.clear();
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && is_blank(line[i]))
            ++i;
        const size_t start = i;
        while (i < n && !is_blank(line[i]))
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
}

// The output of the rules read so far: held in memory up to a limit, then
// moved to an unnamed temporary file, so that memory stays bounded however
// long the rule set is.
class pending_output {
public:
    ~pending_output() { discard(); }

    std::string &text() { return memory_; }

    // Moves the text to the temporary file once it is large. false with
    // error() set when the file cannot be made or written.
    bool settle()
    {
        if (memory_.size() < memory_limit)
            return true;
        return spill();
    }

    // Writes everything held, in order, to out.
    bool write_to(FILE *out)
    {
        errno = 0;
        if (spill_ != nullptr) {
            if (std::fflush(spill_) != 0 || std::fseek(spill_, 0, SEEK_SET) != 0)
                return fail("cannot read back the temporary file");
            std::vector<char> chunk(64 * 1024);
            size_t n;
            while ((n = std::fread(chunk.data(), 1, chunk.size(), spill_)) > 0)
                if (std::fwrite(chunk.data(), 1, n, out) != n)
                    return fail("cannot write standard output");
            if (std::ferror(spill_))
                return fail("cannot read back the temporary file");
        }
        if (!memory_.empty() && std::fwrite(memory_.data(), 1, memory_.size(), out) != memory_.size())
            return fail("cannot write standard output");
        if (std::fflush(out) != 0)
            return fail("cannot write standard output");
        return true;
    }

    // Drops everything held; nothing more is kept.
    void discard()
    {
        std::string().swap(memory_);
        if (spill_ != nullptr) {
            std::fclose(spill_);
            spill_ = nullptr;
        }
    }

    const std::string &error() const { return error_; }

private:
    static constexpr size_t memory_limit = 1024 * 1024;

    bool fail(const char *what)
    {
        const int saved = errno;
        error_ = what;
        if (saved != 0) {
            error_ += ": ";
            error_ += std::strerror(saved);
        }
        return false;
    }

    static FILE *open_spill_file()
    {
        const char *dir = std::getenv("TMPDIR");
        std::string path = dir != nullptr && *dir != '\0' ? dir : "/tmp";
        path += "/quarn-XXXXXX";
        const int fd = ::mkstemp(path.data());
        if (fd >= 0) {
            ::unlink(path.c_str());
            if (FILE *f = ::fdopen(fd, "w+"))
                return f;
            ::close(fd);
        }
        return std::tmpfile();
    }

    bool spill()
    {
        if (spill_ == nullptr) {
            errno = 0;
            spill_ = open_spill_file();
            if (spill_ == nullptr)
                return fail("cannot create a temporary file");
        }
        errno = 0;
        if (std::fwrite(memory_.data(), 1, memory_.size(), spill_) != memory_.size())
            return fail("cannot write the temporary file");
        memory_.clear();
        return true;
    }

    std::string memory_;
    FILE *spill_ = nullptr;
    std::string error_;
};

// "quarn: FILE: 42%" on a terminal, rewritten in place.
class progress_line {
public:
    progress_line(bool on, uint64_t size, std::string_view name)
        : on_(on && size > 0), size_(size)
    {
        append_printable(name, name_);
    }

    void update(uint64_t done)
    {
        if (!on_)
            return;
        const int percent = static_cast<int>(done >= size_ ? 100 : done * 100 / size_);
        if (percent == shown_)
            return;
        shown_ = percent;
        std::string line = "\rquarn: " + name_ + ": " + std::to_string(percent) + "%";
        width_ = line.size() - 1;
        put(line);
    }

    // Takes the line off the terminal (before a message, and at the end).
    void clear()
    {
        if (!on_ || width_ == 0)
            return;
        std::string blank = "\r" + std::string(width_, ' ') + "\r";
        put(blank);
        width_ = 0;
        shown_ = -1;
    }

private:
    static void put(const std::string &text)
    {
        if (::write(STDERR_FILENO, text.data(), text.size()) < 0) {
            // A progress line that cannot be shown is no reason to stop.
        }
    }

    bool on_;
    uint64_t size_;
    std::string name_;
    int shown_ = -1;
    size_t width_ = 0;
};

} // namespace

int run_rule_set(std::string_view path, output_format format)
{
    const bool from_stdin = path == "-";
    const std::string name = from_stdin ? std::string("stdin") : std::string(path);

    int fd = STDIN_FILENO;
    if (!from_stdin) {
        fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            report(name + ": ", std::strerror(errno));
            return exit_bad_input;
        }
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    progress_line progress(regular && ::isatty(STDERR_FILENO) == 1,
                           regular ? static_cast<uint64_t>(st.st_size) : 0, name);

    line_reader reader(fd);
    pending_output pending;
    std::vector<std::string_view> words;
    rule_request request;
    rule_work work;
    std::string where;
    uint64_t line_number = 0;
    uint64_t bad_lines = 0;
    bool untranslatable = false;

    auto bad_line = [&](std::string_view message) {
        progress.clear();
        where = name;
        where += ':';
        where += std::to_string(line_number);
        where += ": ";
        report(where, message);
        if (bad_lines++ == 0)
            pending.discard();
    };

    for (;;) {
        std::string_view line;
        const line_reader::result got = reader.next(line);
        if (got == line_reader::result::end)
            break;
        if (got == line_reader::result::failed) {
            progress.clear();
            report(name + ": ", std::strerror(reader.error_number()));
            if (!from_stdin)
                ::close(fd);
            return exit_bad_input;
        }
        ++line_number;
        if ((line_number & 0xfff) == 0)
            progress.update(reader.bytes_read());
        if (got == line_reader::result::too_long) {
            bad_line("line is longer than 65536 bytes");
            continue;
        }
        if (std::memchr(line.data(), '\0', line.size()) != nullptr) {
            bad_line("line holds a NUL byte");
            continue;
        }
        split_words(line, words);
        if (words.empty() || words.front().front() == '#')
            continue;
        if (!parse_rule_words(words, word_source::rule_line, option_takes_argument, request,
                              work.error)) {
            bad_line(work.error);
            continue;
        }
        if (!request.target_given) {
            bad_line("no target given (-j TARGET)");
            continue;
        }
        if (!build(request, work)) {
            bad_line(work.error);
            continue;
        }
        if (bad_lines > 0)
            continue;  // nothing will be written; only look for more bad lines

        std::string &out = pending.text();
        const size_t mark = out.size();
        bool ok = true;
        switch (format) {
        case output_format::data:
            append_data(work, out);
            break;
        case output_format::list:
            ok = append_list(work, out);
            break;
        case output_format::save:
            ok = append_save(work, out);
            break;
        case output_format::all:
        case output_format::xlate: {
            bool translated = false;
            ok = append_xlate(work, out, translated);
            if (ok && !translated) {
                untranslatable = true;
                std::string_view input = line;
                if (!input.empty() && input.back() == '\r')
                    input.remove_suffix(1);
                out += "# ";
                out += input;
            }
            break;
        }
        }
        if (!ok) {
            out.resize(mark);
            bad_line(work.error);
            continue;
        }
        out += '\n';
        if (!pending.settle()) {
            progress.clear();
            report("", pending.error());
            if (!from_stdin)
                ::close(fd);
            return exit_bad_input;
        }
    }
    if (!from_stdin)
        ::close(fd);
    progress.clear();

    if (bad_lines > 0)
        return exit_bad_input;
    if (!pending.write_to(stdout)) {
        report("", pending.error());
        return exit_bad_input;
    }
    return untranslatable ? exit_untranslatable : exit_ok;
}

} // namespace quarn_cli
