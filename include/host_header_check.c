// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
/* <quarn/host.h> stands alone: it compiles as the first and only header of
 * a C program and brings none of the plug-in interface's names with it. */
#include <quarn/host.h>

#if defined(QUARN_H) || defined(BAD_PARAMETER) || defined(KIND_TEXT) || defined(RANGE_RANDOM)
#error "quarn/host.h pulls in the plug-in interface"
#endif

int quarn_host_header_check_c(void);
int quarn_host_header_check_c(void)
{
    const quarn_registration *target = NULL;
    enum quarn_family family = QUARN_FAMILY_IPV6;
    quarn_status status = QUARN_BAD_INPUT;
    return (int)family + (int)status + (target == NULL);
}
