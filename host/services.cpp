// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The service database behind quarn_service_to_port: the system's, or a
// table the host program put in its place.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include "host_internal.hpp"
#include "line_reader.hpp"
#include "reason.hpp"
#include "words.hpp"

namespace {

// The services of a table in the order given, and an open-addressing index
// from each name to its first entry; the entries of one name are chained in
// that order, so that the first whose protocol fits a lookup wins. Only the
// first entry of a name and protocol is kept (a later one could never be
// found), and at most MAX_SERVICE_ENTRIES are held, so the table stays
// small whatever it is made from.
class service_table {
public:
    // false when the entry would be one more than MAX_SERVICE_ENTRIES.
    bool add(std::string_view name, int port, std::string_view protocol)
    {
        if (slots_.size() < 2 * (entries_.size() + 1))
            grow();
        std::uint32_t &slot = slots_[slot_of(name)];
        if (slot != no_entry) {
            for (std::uint32_t i = slot; i != no_entry; i = entries_[i].next)
                if (entries_[i].protocol == protocol)
                    return true;  // the first of its name and protocol is kept
        }
        if (entries_.size() >= quarn::detail::MAX_SERVICE_ENTRIES)
            return false;
        const auto added = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back({std::string(name), port, std::string(protocol), no_entry, no_entry});
        if (slot == no_entry) {
            slot = added;
            entries_[added].last = added;
        } else {
            service &first = entries_[slot];
            entries_[first.last].next = added;
            first.last = added;
        }
        return true;
    }

    std::size_t size() const { return entries_.size(); }

    // The port of the first entry of name that fits protocol (null: any),
    // or -1.
    int find(const char *name, const char *protocol) const
    {
        if (slots_.empty())
            return -1;
        for (std::uint32_t i = slots_[slot_of(name)]; i != no_entry; i = entries_[i].next) {
            const service &entry = entries_[i];
            if (protocol == nullptr || entry.protocol.empty() || entry.protocol == protocol)
                return entry.port;
        }
        return -1;
    }

    void clear()
    {
        slots_.clear();
        entries_.clear();
    }

private:
    static constexpr std::uint32_t no_entry = UINT32_MAX;

    // Twice the slots, the first entry of each name placed anew (only a
    // first entry has last set).
    void grow()
    {
        std::vector<std::uint32_t> old(std::max<std::size_t>(16, slots_.size() * 2), no_entry);
        slots_.swap(old);
        for (std::uint32_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].last != no_entry)
                slots_[slot_of(entries_[i].name)] = i;
    }

    struct service {
        std::string name;
        int port;              // host byte order
        std::string protocol;  // empty: any protocol
        std::uint32_t next;    // the next entry of the same name
        std::uint32_t last;    // on the first entry of a name: the last one
    };

    // The slot that holds name's first entry, or the empty one where it
    // would go (the table is never more than half full).
    std::size_t slot_of(std::string_view name) const
    {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = std::hash<std::string_view>{}(name) & mask;; at = (at + 1) & mask) {
            const std::uint32_t slot = slots_[at];
            if (slot == no_entry || entries_[slot].name == name)
                return at;
        }
    }

    std::vector<service> entries_;
    std::vector<std::uint32_t> slots_;
};

bool table_in_use = false;

service_table &table()
{
    static service_table services;
    return services;
}

// One services(5) line without its comment: "name port/protocol aliases...".
// false when it is not blank and not of that form.
bool read_service_line(const std::string &line, service_table &out, bool &full)
{
    std::vector<std::string_view> words;
    quarn_common::split_words(line, words);
    if (words.empty())
        return true;
    if (words.size() < 2)
        return false;
    const std::string port_text(words[1]);
    char *stop = nullptr;
    unsigned int port = 0;
    if (!quarn_strtoui(port_text.c_str(), &stop, &port, 0, 65535) || *stop != '/'
        || stop[1] == '\0')
        return false;
    std::string protocol(stop + 1);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i != 1 && !out.add(words[i], static_cast<int>(port), protocol)) {
            full = true;
            return false;
        }
    }
    return true;
}

// Reads the file line by line, each line bounded as a line of a rule set
// is, into entries. false with "PATH:LINE: ..." or "cannot read PATH" on
// the first fault.
bool read_service_file(int fd, const std::string &path, service_table &entries,
                       std::string &error)
{
    quarn_common::line_reader reader(fd);
    // The first line over the limit ends the reading, whatever follows
    // (a file without newlines, /dev/zero, is refused at once).
    reader.stop_at_long_lines();
    std::string line;
    std::string_view got_line;
    quarn_common::line_reader::result got = quarn_common::line_reader::result::end;
    uint64_t number = 0;
    while (reader.next_numbered(got, got_line, number)) {
        auto where = [&] { return path + ":" + std::to_string(number) + ": "; };
        if (const std::string fault = quarn_common::line_fault(got, got_line); !fault.empty()) {
            error = where() + fault;
            return false;
        }
        line.assign(got_line.substr(0, got_line.find('#')));
        bool full = false;
        if (!read_service_line(line, entries, full)) {
            error = where()
                    + (full ? "more than " + std::to_string(quarn::detail::MAX_SERVICE_ENTRIES)
                                  + " service entries (no services table holds that many)"
                            : "not a service entry (name port/protocol [aliases])");
            return false;
        }
    }
    if (got == quarn_common::line_reader::result::failed) {
        // A directory opens, and fails at the first read (EISDIR).
        error = quarn_common::with_reason("cannot read " + path, reader.error_number());
        return false;
    }
    return true;
}

} // namespace

extern "C" QN_EXPORT int quarn_service_to_port(const char *name, const char *protocol)
{
    const quarn::detail::thread_entry entry;
    return quarn::detail::service_port(name, protocol);
}

namespace quarn::detail {

int service_port(const char *name, const char *protocol)
{
    if (name == nullptr)
        return -1;
    if (!table_in_use) {
        const servent *entry = getservbyname(name, protocol);
        return entry != nullptr ? ntohs(static_cast<uint16_t>(entry->s_port)) : -1;
    }
    return table().find(name, protocol);
}

outcome set_service_table(std::vector<std::pair<std::string, int>> services)
{
    detail::host_call entry("set_service_table");
    if (!entry.admitted())
        return entry.refusal();
    return detail::memory_checked([&] {
        // Made aside, so that a failure keeps the table in use.
        service_table entries;
        for (const auto &[name, port] : services)
            if (!entries.add(name, port, {}))
                return refuse("more than " + std::to_string(MAX_SERVICE_ENTRIES)
                              + " service names");
        table() = std::move(entries);
        table_in_use = true;
        return outcome{};
    });
}

namespace {

// Closes the descriptor however the reading ends.
struct fd_closer {
    int fd;
    ~fd_closer() { ::close(fd); }
};

bool load_admitted(const std::string &path, std::string &error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = quarn_common::with_reason("cannot read " + path, errno);
        return false;
    }
    const fd_closer closer{fd};
    service_table entries;
    if (!read_service_file(fd, path, entries, error))
        return false;
    table() = std::move(entries);
    table_in_use = true;
    return true;
}

} // namespace

bool load_service_file(const std::string &path, std::string &error)
{
    detail::host_call entry("load_service_file");
    if (!entry.admitted())
        return entry.refuse_into(error);
    return detail::memory_checked(error, [&] { return load_admitted(path, error); });
}

void use_system_services()
{
    detail::host_call entry("use_system_services");
    if (!entry.admitted())
        entry.fault();
    table().clear();
    table_in_use = false;
}

} // namespace quarn::detail
