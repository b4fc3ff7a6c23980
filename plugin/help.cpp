// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Help callbacks: each writes its usage text and one newline (puts).
#include <cstdio>

#include "nat_targets.h"

void dnat_help()
{
    std::puts("DNAT target options:\n"
              " --to-destination [<ipaddr>[-<ipaddr>]][:port[-port]]\n"
              "\t\t\t\tAddress to map destination to.\n"
              "[--random] [--persistent]");
}

void dnat_help_v2()
{
    std::puts("DNAT target options:\n"
              " --to-destination [<ipaddr>[-<ipaddr>]][:port[-port[/port]]]\n"
              "\t\t\t\tAddress to map destination to.\n"
              "[--random] [--persistent]");
}

void redirect_help()
{
    std::puts("REDIRECT target options:\n"
              " --to-ports <port>[-<port>]\n"
              "\t\t\t\tPort (range) to map to.\n"
              " [--random]");
}
