// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Texts and rules that several of the command's end-to-end tests use.
#pragma once

#include <string>
#include <vector>

namespace quarn_test {

inline const std::string z12 = "00 00 00 00 00 00 00 00 00 00 00 00";
inline const std::string v6_1 = "20 01 0d b8 00 00 00 00 00 00 00 00 00 00 00 01";
inline const std::string v6_9 = "20 01 0d b8 00 00 00 00 00 00 00 00 00 00 00 09";

inline const std::string targets_text = "DNAT IPv4 revision 0 (20 bytes)\n"
                                        "REDIRECT IPv4 revision 0 (20 bytes)\n"
                                        "DNAT IPv6 revision 1 (40 bytes)\n"
                                        "REDIRECT IPv6 revision 0 (40 bytes)\n"
                                        "DNAT IPv4 revision 2 (44 bytes)\n"
                                        "DNAT IPv6 revision 2 (44 bytes)\n";

// Rules in every layout, with every option, for the tests that build a
// rule one way and read it back or compare it another way.
inline const std::vector<std::vector<std::string>> round_trip_rules = {
    {"-p", "tcp", "-j", "DNAT", "--to-destination", "10.0.0.1:80-90", "--random", "--persistent"},
    {"-r", "0", "-p", "udp", "-j", "DNAT", "--to-destination", "10.0.0.9-10.0.0.1:53"},
    {"-r", "0", "-j", "DNAT", "--to-destination", "192.168.1.1", "--random"},
    {"-p", "17", "-j", "DNAT", "--to-destination", ":1000-2000"},
    {"-p", "tcp", "-j", "DNAT", "--to-destination", "10.0.0.1:80-90/100", "--persistent"},
    {"-6", "-r", "1", "-p", "tcp", "-j", "DNAT", "--to-destination", "[2001:db8::1-2001:db8::9]:80"},
    {"-6", "-r", "1", "-j", "DNAT", "--to-destination", "2001:db8::1-2001:db8::9", "--persistent"},
    {"-6", "-p", "dccp", "-j", "DNAT", "--to-destination", "[2001:db8::1]:80-90/7", "--random"},
    {"-6", "-p", "icmp", "-j", "DNAT", "--to-destination", "[]:5"},
    {"-6", "-j", "DNAT", "--to-destination", "::ffff:10.0.0.1"},
    {"-p", "tcp", "-j", "REDIRECT", "--to-ports", "8080", "--random"},
    {"-6", "-p", "sctp", "-j", "REDIRECT", "--to-ports", "0-65535"},
    {"-6", "-j", "REDIRECT"},
    {"-p", "99", "-j", "DNAT", "--to-destination", "10.1.2.3", "--random"},
};

// bash-completion's loader, which the completion tests source.
inline const std::string bash_completion_script = "/usr/share/bash-completion/bash_completion";

// The stored bytes of an "-o data" line: what follows "): ".
inline std::string data_bytes(const std::string &data_line)
{
    const size_t at = data_line.find("): ");
    if (at == std::string::npos)
        return {};
    std::string bytes = data_line.substr(at + 3);
    if (!bytes.empty() && bytes.back() == '\n')
        bytes.pop_back();
    return bytes;
}

inline std::vector<std::string> with(std::vector<std::string> words, const std::vector<std::string> &more)
{
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

} // namespace quarn_test
