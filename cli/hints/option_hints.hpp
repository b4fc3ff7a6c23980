// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The hints for an option word that names none of the options it could
// be: the "did you mean" of a misspelt one (--versoin), of a long name
// written with one dash (-random, which would otherwise be -r andom), and
// the word that target options follow -j TARGET.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quarn_cli {

// What the hints are chosen from: quarn's own long option names, and a
// lookup of the target's options.
struct option_candidates {
    std::span<const std::string_view> own;
    // The whole name of the option of target (of every registration when
    // target is empty) that name names, or with close, when it names none,
    // the closest; empty when there is none.
    std::string_view (*target_option)(std::string_view target, std::string_view name, bool close);
};

// For a word that is none of quarn's own options ("--versoin", "-random",
// "--name=value" whole): "; did you mean \"--version\"?" when it is close
// to an option (one of quarn's, or of target: of every registered target
// while no target is given, target empty), and then " (target options
// follow -j TARGET)" when no target is given and that option, or the one
// the word names, is a target's. Empty when there is nothing to say.
std::string option_hint(std::string_view word, std::string_view target,
                        const option_candidates &candidates);

// "unknown option \"WORD\"" and its option_hint.
std::string unknown_option_message(std::string_view word, std::string_view target,
                                   const option_candidates &candidates);

// After -j TARGET, for a word "--NAME" that is neither quarn's nor the
// target's: the unknown_option_message when NAME is close to one of
// quarn's own options and to none of the target's (those the host hints
// at as it refuses the word); empty otherwise.
std::string own_option_slip(std::string_view word, std::string_view target,
                            const option_candidates &candidates);

} // namespace quarn_cli
