// SPDX-License-Identifier: MIT
// The service database behind quarn_service_to_port: the system's, or a
// table the host program put in its place.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>

#include "host_internal.hpp"

namespace {

struct service {
    std::string name;
    int port;              // host byte order
    std::string protocol;  // empty: any protocol
};

bool table_in_use = false;

std::vector<service> &table()
{
    static std::vector<service> services;
    return services;
}

// One services(5) line without its comment: "name port/protocol aliases...".
// false when it is not blank and not of that form.
bool read_service_line(const std::string &line, std::vector<service> &out)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (true) {
        at = line.find_first_not_of(" \t\r", at);
        if (at == std::string::npos)
            break;
        std::size_t end = line.find_first_of(" \t\r", at);
        if (end == std::string::npos)
            end = line.size();
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    if (words.empty())
        return true;
    if (words.size() < 2)
        return false;
    const std::string &port_text = words[1];
    char *stop = nullptr;
    unsigned int port = 0;
    if (!quarn_strtoui(port_text.c_str(), &stop, &port, 0, 65535) || *stop != '/'
        || stop[1] == '\0')
        return false;
    std::string protocol(stop + 1);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i != 1)
            out.push_back({words[i], static_cast<int>(port), protocol});
    }
    return true;
}

} // namespace

extern "C" QN_EXPORT int quarn_service_to_port(const char *name, const char *protocol)
{
    if (name == nullptr)
        return -1;
    if (!table_in_use) {
        const servent *entry = getservbyname(name, protocol);
        return entry != nullptr ? ntohs(static_cast<uint16_t>(entry->s_port)) : -1;
    }
    for (const service &entry : table()) {
        if (entry.name == name
            && (protocol == nullptr || entry.protocol.empty() || entry.protocol == protocol))
            return entry.port;
    }
    return -1;
}

namespace quarn {

void set_service_table(std::vector<std::pair<std::string, int>> services)
{
    std::vector<service> &entries = table();
    entries.clear();
    for (auto &[name, port] : services)
        entries.push_back({std::move(name), port, {}});
    table_in_use = true;
}

bool load_service_file(const std::string &path, std::string &error)
{
    std::FILE *file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<service> entries;
    std::string line;
    unsigned long number = 0;
    bool good = true;
    char chunk[256];
    while (good && std::fgets(chunk, sizeof chunk, file) != nullptr) {
        line += chunk;
        if (line.back() != '\n' && !std::feof(file))
            continue;  // the rest of a long line follows
        ++number;
        std::size_t comment = line.find('#');
        if (comment != std::string::npos)
            line.erase(comment);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (!read_service_line(line, entries)) {
            error = path + ":" + std::to_string(number)
                    + ": not a service entry (name port/protocol [aliases])";
            good = false;
        }
        line.clear();
    }
    if (good && std::ferror(file)) {
        error = "cannot read " + path;
        good = false;
    }
    std::fclose(file);
    if (!good)
        return false;
    table() = std::move(entries);
    table_in_use = true;
    return true;
}

void use_system_services()
{
    table().clear();
    table_in_use = false;
}

} // namespace quarn
