// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule_set/pending_output.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "sys/messages.hpp"
#include "sys/standard_output.hpp"

namespace quarn_cli {

bool pending_output::write_to(FILE *out)
{
    errno = 0;
    if (spill_ != nullptr) {
        if (std::fflush(spill_) != 0 || std::fseek(spill_, 0, SEEK_SET) != 0)
            return record_error("cannot read back the temporary file");
        std::vector<char> chunk(64 * 1024);
        size_t n;
        while ((n = std::fread(chunk.data(), 1, chunk.size(), spill_)) > 0)
            if (!write_output(out, {chunk.data(), n}, error_))
                return false;
        if (std::ferror(spill_))
            return record_error("cannot read back the temporary file");
    }
    return write_output(out, memory_, error_) && flush_output(out, error_);
}

void pending_output::discard()
{
    std::string().swap(memory_);
    if (spill_ != nullptr) {
        std::fclose(spill_);
        spill_ = nullptr;
    }
}

bool pending_output::record_error(const char *what)
{
    error_ = with_reason(what, errno);
    return false;
}

FILE *pending_output::open_spill_file()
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

bool pending_output::spill()
{
    if (spill_ == nullptr) {
        errno = 0;
        spill_ = open_spill_file();
        if (spill_ == nullptr)
            return record_error("cannot create a temporary file");
    }
    errno = 0;
    if (std::fwrite(memory_.data(), 1, memory_.size(), spill_) != memory_.size())
        return record_error("cannot write the temporary file");
    memory_.clear();
    return true;
}

} // namespace quarn_cli
