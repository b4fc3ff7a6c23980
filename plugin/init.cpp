// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The plug-in's one exported symbol: its load-time constructor.
#include <iterator>

#include "nat_targets.h"

extern "C" QN_EXPORT __attribute__((constructor)) void libqn_DNAT_init(void)
{
    quarn_register_targets(nat_targets, std::size(nat_targets));
}
