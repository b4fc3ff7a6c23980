// SPDX-License-Identifier: MIT
// Translation output: the target's words in the successor rule language,
// appended to the host's buffer through qn_xlate_add, which adds no
// separator of its own. DNAT becomes "dnat to 10.0.0.1:80 random,persistent",
// REDIRECT "redirect to :80-90 random".
#include "nat_render.h"

#include "layout_conversions.h"

int xlate_dnat(qn_xlate_buffer *buffer, const nat_range &range, int family)
{
    const char *text = format_range(range, family);
    // The successor language has no shifted port map: decline before
    // anything is appended, so the buffer stays as it was.
    if (range.flags & RANGE_PORT_SHIFT)
        return 0;
    qn_xlate_add(buffer, "dnat");
    if (*text != '\0')
        qn_xlate_add(buffer, " to %s", text);
    const char *separator = " ";
    if (range.flags & RANGE_RANDOM) {
        qn_xlate_add(buffer, "%srandom", separator);
        separator = ",";
    }
    if (range.flags & RANGE_PERSISTENT)
        qn_xlate_add(buffer, "%spersistent", separator);
    return 1;
}

int xlate_redirect(qn_xlate_buffer *buffer, const nat_range &range)
{
    // REDIRECT ranges carry no addresses, so family 2 serves both descriptors;
    // the colon before the ports stays: "redirect to :80-90".
    const char *text = format_range(range, 2);
    qn_xlate_add(buffer, "redirect");
    if (*text != '\0')
        qn_xlate_add(buffer, " to %s", text);
    if (range.flags & RANGE_RANDOM)
        qn_xlate_add(buffer, " random");
    return 1;
}

int dnat_xlate_ipv4_v0(qn_xlate_buffer *buffer, const xlate_params *params)
{
    return xlate_dnat(buffer, widen_ipv4_range_set(stored_data<ipv4_range_set>(params->target)), 2);
}

int redirect_xlate_ipv4_v0(qn_xlate_buffer *buffer, const xlate_params *params)
{
    return xlate_redirect(buffer, widen_ipv4_range_set(stored_data<ipv4_range_set>(params->target)));
}

int dnat_xlate_ipv6_v1(qn_xlate_buffer *buffer, const xlate_params *params)
{
    return xlate_dnat(buffer, widen_nat_range_basic(stored_data<nat_range_basic>(params->target)),
                      10);
}

int redirect_xlate_ipv6_v0(qn_xlate_buffer *buffer, const xlate_params *params)
{
    return xlate_redirect(buffer,
                          widen_nat_range_basic(stored_data<nat_range_basic>(params->target)));
}

// The 44-byte data is translated where it lies.
int dnat_xlate_ipv4_v2(qn_xlate_buffer *buffer, const xlate_params *params)
{
    return xlate_dnat(buffer, stored_data<nat_range>(params->target), 2);
}

int dnat_xlate_ipv6_v2(qn_xlate_buffer *buffer, const xlate_params *params)
{
    return xlate_dnat(buffer, stored_data<nat_range>(params->target), 10);
}
