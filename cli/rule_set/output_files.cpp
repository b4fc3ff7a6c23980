// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule_set/output_files.hpp"
#include "sys/messages.hpp"

#include "reason.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace quarn_cli {

int open_temporary_file(std::string &error)
{
    const char *env = std::getenv("TMPDIR");
    const bool from_env = env != nullptr && *env != '\0';
    const std::string dir = from_env ? env : "/tmp";
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string path = dir + "/quarn-XXXXXX";
        fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(path.c_str());
    }
    if (fd < 0)
        error = quarn_common::with_reason((from_env ? "cannot use TMPDIR " : "cannot use ") + dir,
                                          errno);
    return fd;
}

namespace {

// Whether a copy call's failure means only that it cannot serve this pair
// of descriptors.
bool unsupported(int error)
{
    // EBADF counts because copy_file_range gives it for an output opened with O_APPEND, as a
    // shell's >> does, though plain writes to it still work.
    return error == EINVAL || error == EXDEV || error == ENOSYS || error == EOPNOTSUPP ||
           error == EBADF || error == ESPIPE;
}

bool read_write(int out, int in, uint64_t offset, uint64_t length)
{
    // Not zeroed first: each piece is read before it is written.
    const size_t size = static_cast<size_t>(std::min<uint64_t>(length, 256 * 1024));
    const std::unique_ptr<char[]> piece(new char[size]);
    while (length > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(length, size));
        if (!pread_all(in, piece.get(), n, offset)) {
            if (errno == 0)
                errno = EIO;  // the temporary file is shorter than it was written
            return false;
        }
        if (!write_all(out, piece.get(), n))
            return false;
        offset += n;
        length -= n;
    }
    return true;
}

} // namespace

bool copy_to(int out, int in, uint64_t offset, uint64_t length)
{
    struct stat st {};
    if (::fstat(out, &st) != 0)
        return false;
    const bool regular = S_ISREG(st.st_mode);
    const bool stream = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    while (length > 0 && (regular || stream)) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(length, 1 << 30));
        off_t from = static_cast<off_t>(offset);
        const ssize_t n = regular ? ::copy_file_range(in, &from, out, nullptr, chunk, 0)
                                  : ::sendfile(out, in, &from, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes copied by earlier rounds are already counted in offset and length, so read_write
        // continues after them and repeats nothing.
        if (n < 0 && unsupported(errno))
            break;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;  // the temporary file is shorter than it was written
            return false;
        }
        offset += static_cast<uint64_t>(n);
        length -= static_cast<uint64_t>(n);
    }
    return read_write(out, in, offset, length);
}

std::string cannot_write_output()
{
    return with_reason("cannot write standard output", errno);
}

} // namespace quarn_cli
