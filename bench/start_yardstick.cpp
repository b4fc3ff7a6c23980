// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The yardstick of a whole run of quarn for one rule (bench/one_pass.py
// --startup): a C++ program that starts the C++ runtime and writes one line
// through a std::string, built with g++ -O2 against the dynamic libstdc++.
#include <iostream>
#include <string>

int main(int, char **argv)
{
    const std::string name(argv[0]);
    std::cout << name << '\n';
}
