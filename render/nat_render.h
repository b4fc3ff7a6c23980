// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The range formatter and the listing, save and translate callbacks.
// Internal to the plug-in; tests link the objects directly.
#pragma once

#include <cstddef>
#include <string_view>

#include "nat_range.h"
#include "quarn.h"

// The stored data of an entry in its layout (ipv4_range_set, nat_range_basic
// or nat_range): at byte 32, 8-byte aligned by the host. Read only.
template <typename Layout>
inline const Layout &stored_data(const target_entry *target)
{
    return *static_cast<const Layout *>(target_entry_data(target));
}

// The formatter's one static buffer: the widest text is 111 characters.
constexpr std::size_t RANGE_TEXT_SIZE = 113;
extern char range_text[RANGE_TEXT_SIZE];

// Address and port text of range ("10.0.0.1-10.0.0.9:80-90", "[2001:db8::1]:80",
// ":80", ""). Family 2 or 10. Returns range_text; the next call replaces it.
const char *format_range(const nat_range &range, int family);

// The same text written to out (size >= 1 bytes) and terminated, cut at the
// bound (never with RANGE_TEXT_SIZE bytes). Returns where the terminator is.
char *write_range(const nat_range &range, int family, char *out, std::size_t size);

// Writes " <prefix><text>" (when the text is not empty), then " <flag_prefix>random"
// and " <flag_prefix>persistent" as the flags ask, to stdout in one write
// (none when there is nothing to say). drop_colon drops a leading ':'.
void print_range(const nat_range &range, int family, std::string_view prefix,
                 std::string_view flag_prefix, bool drop_colon);

// 1 when written; 0, with nothing appended, for a shifted port map.
int xlate_dnat(qn_xlate_buffer *buffer, const nat_range &range, int family);
// Always 1.
int xlate_redirect(qn_xlate_buffer *buffer, const nat_range &range);

// [reads target data] print_fn
void dnat_print_ipv4_v0(const void *rule, const target_entry *target, int numeric);
void redirect_print_ipv4_v0(const void *rule, const target_entry *target, int numeric);
void dnat_print_ipv6_v1(const void *rule, const target_entry *target, int numeric);
void redirect_print_ipv6_v0(const void *rule, const target_entry *target, int numeric);
void dnat_print_ipv4_v2(const void *rule, const target_entry *target, int numeric);
void dnat_print_ipv6_v2(const void *rule, const target_entry *target, int numeric);

// [reads target data] save_fn
void dnat_save_ipv4_v0(const void *rule, const target_entry *target);
void redirect_save_ipv4_v0(const void *rule, const target_entry *target);
void dnat_save_ipv6_v1(const void *rule, const target_entry *target);
void redirect_save_ipv6_v0(const void *rule, const target_entry *target);
void dnat_save_ipv4_v2(const void *rule, const target_entry *target);
void dnat_save_ipv6_v2(const void *rule, const target_entry *target);

// [reads target data] translate_fn
int dnat_xlate_ipv4_v0(qn_xlate_buffer *buffer, const xlate_params *params);
int redirect_xlate_ipv4_v0(qn_xlate_buffer *buffer, const xlate_params *params);
int dnat_xlate_ipv6_v1(qn_xlate_buffer *buffer, const xlate_params *params);
int redirect_xlate_ipv6_v0(qn_xlate_buffer *buffer, const xlate_params *params);
int dnat_xlate_ipv4_v2(qn_xlate_buffer *buffer, const xlate_params *params);
int dnat_xlate_ipv6_v2(qn_xlate_buffer *buffer, const xlate_params *params);
