// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The fast path of a rule's words: the few words a rule-set line usually
// holds, sorted at once, before the general word parser (rule_words.hpp)
// is asked.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "command/request_kinds.hpp"
#include "command/rule_request.hpp"

namespace quarn_cli {

// Sorts the few words a rule-set line usually holds (-4, -6, -p, -r, -j
// and the target's options, each in its plainest form: a whole "--name" of
// the registration's table that is none of quarn's own) into request, as
// parse_rule_words would; false, with request unspecified, on anything
// else, which the general path then sorts (and refuses in its own words).
// The registration of the words' -j, -4/-6 and -r is looked up once, when
// the first of the target's option words asks for it, and handed on in
// request.found_target; with with_option_uses, the options found are handed
// on too (request.option_uses), so that they are not matched again.
bool sort_common_words(std::span<const std::string_view> words, rule_request &request,
                       bool with_option_uses = false);

// What a target option word ("--name", after -j target) is, for
// sort_common_words: unknown when the general path must decide.
using common_option_lookup = std::function<option_arity(std::string_view target, std::string_view word)>;
// The same over another table of target options than the registrations'.
bool sort_common_words(std::span<const std::string_view> words, const common_option_lookup &lookup,
                       rule_request &request);

} // namespace quarn_cli
