// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "host_test_support.hpp"

#include <cstring>

namespace host_test {

std::vector<parse_seen> parse_log;
std::vector<uint32_t> final_log;
std::size_t probe_size = 8;

void probe_parse(option_call *call)
{
    quarn_option_parse(call);
    auto *data = static_cast<unsigned char *>(call->target_data);
    bool zero = true;
    for (std::size_t i = parse_log.size(); i < probe_size; ++i)
        zero = zero && data[i] == 0;
    const auto *rule = static_cast<const unsigned char *>(call->rule);
    parse_seen seen{call->arg_text ? call->arg_text : "(none)", call->matched_entry,
                    call->target_data, zero, 0, 0};
    std::memcpy(&seen.protocol_80, rule + 80, 2);
    std::memcpy(&seen.protocol_128, rule + 128, 2);
    // Marks kept from one option to the next show the data is the same.
    data[parse_log.size()] = static_cast<unsigned char>(0x10 + call->matched_entry->id);
    parse_log.push_back(seen);
}

void probe_final_check(final_check_call *call)
{
    final_log.push_back(call->seen_options);
    static_cast<unsigned char *>(call->target_data)[probe_size - 1] = 0xfc;
}

// A parse callback that marks the data and then fails on the text "bad",
// or fails with a copy of its argument still unreleased on "leak".
void failing_parse(option_call *call)
{
    quarn_option_parse(call);
    static_cast<unsigned char *>(call->target_data)[0] = 0xee;
    if (call->arg_text == nullptr)
        return;
    if (std::strcmp(call->arg_text, "bad") == 0)
        qn_params->fatal_error(BAD_PARAMETER, "bad word \"%s\"", call->arg_text);
    char *copy = quarn_strdup(call->arg_text);
    if (std::strncmp(copy, "leak", 4) == 0)
        qn_params->fatal_error(BAD_PARAMETER, "left \"%.8s\"", copy);
    std::free(copy);
}

void failing_final_check(final_check_call *call)
{
    if (call->seen_options & (1u << 7))
        qn_params->fatal_error(BAD_PARAMETER, "flag %d refused", 7);
}

// A parse callback that hands back a record other than the one it got.
void misusing_parse(option_call *call)
{
    option_call other = *call;
    quarn_option_parse(&other);
}

const option_entry probe_options[] = {
    row("word", KIND_TEXT, 0, OPTION_MANDATORY), row("flag", KIND_NONE, 7, 0),
    row("other", KIND_TEXT, 4, 0), option_entry{}};

target_descriptor probe_target(uint16_t family, void (*parse)(option_call *),
                               void (*check)(final_check_call *))
{
    target_descriptor target = fixture::test_target("PROBE", family, probe_size);
    target.parse_fn = parse;
    target.final_check_fn = check;
    target.option_table = probe_options;
    return target;
}

} // namespace host_test
