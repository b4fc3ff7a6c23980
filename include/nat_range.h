// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
/*
 * nat_range.h - the three target-data layouts that the kernel's DNAT and
 * REDIRECT targets consume. Every offset, width and padding byte is an
 * external format. Addresses and ports are in network byte order; flags
 * and range_count in host byte order. Valid C11 and C++.
 */
#ifndef NAT_RANGE_H
#define NAT_RANGE_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <assert.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Flag bits, the same in all three layouts. Bits above 0x20 are carried
 * through unchanged. */
#define RANGE_MAP_ADDRS    0x01u /* min/max address hold the new destination */
#define RANGE_PORTS_SET    0x02u /* min/max port hold a port or a port range */
#define RANGE_RANDOM       0x04u /* ports chosen at random; set only by the final checks */
#define RANGE_PERSISTENT   0x08u /* persistent mapping */
#define RANGE_RANDOM_FULLY 0x10u /* ports chosen fully at random; no option sets it, only
                                    the translation shows it */
#define RANGE_PORT_SHIFT   0x20u /* base_port holds the first port of a shifted map */

/* The working form, 44 bytes (DNAT revision 2, both families). An IPv4
 * address fills bytes 0-3 of its field; bytes 4-15 are zero. */
typedef struct nat_range {
    uint32_t flags;        /* RANGE_* bits, host byte order; parsing only ORs bits in */
    uint8_t min_addr[16];  /* network byte order */
    uint8_t max_addr[16];  /* network byte order; equals min_addr for a single address */
    uint16_t min_port;     /* network byte order */
    uint16_t max_port;     /* network byte order; never below min_port */
    uint16_t base_port;    /* network byte order; meaningful with RANGE_PORT_SHIFT only */
    uint16_t padding;      /* zero */
} nat_range;

/* 40 bytes (DNAT revision 1 and REDIRECT, IPv6): bytes 0-39 of nat_range. */
typedef struct nat_range_basic {
    uint32_t flags;        /* RANGE_* bits, host byte order */
    uint8_t min_addr[16];  /* network byte order */
    uint8_t max_addr[16];  /* network byte order */
    uint16_t min_port;     /* network byte order */
    uint16_t max_port;     /* network byte order */
} nat_range_basic;

/* 20 bytes (DNAT and REDIRECT revision 0, IPv4): room for exactly one range. */
typedef struct ipv4_range_set {
    uint32_t range_count;  /* host byte order; 0 while parsing, 1 after the final check */
    uint32_t flags;        /* RANGE_* bits, host byte order */
    uint32_t min_ip;       /* network byte order */
    uint32_t max_ip;       /* network byte order */
    uint16_t min_port;     /* network byte order */
    uint16_t max_port;     /* network byte order */
} ipv4_range_set;

static_assert(sizeof(nat_range) == 44, "nat_range size");
static_assert(offsetof(nat_range, flags) == 0, "nat_range.flags");
static_assert(offsetof(nat_range, min_addr) == 4, "nat_range.min_addr");
static_assert(offsetof(nat_range, max_addr) == 20, "nat_range.max_addr");
static_assert(offsetof(nat_range, min_port) == 36, "nat_range.min_port");
static_assert(offsetof(nat_range, max_port) == 38, "nat_range.max_port");
static_assert(offsetof(nat_range, base_port) == 40, "nat_range.base_port");
static_assert(offsetof(nat_range, padding) == 42, "nat_range.padding");

static_assert(sizeof(nat_range_basic) == 40, "nat_range_basic size");
static_assert(offsetof(nat_range_basic, min_addr) == 4, "nat_range_basic.min_addr");
static_assert(offsetof(nat_range_basic, max_addr) == 20, "nat_range_basic.max_addr");
static_assert(offsetof(nat_range_basic, min_port) == 36, "nat_range_basic.min_port");
static_assert(offsetof(nat_range_basic, max_port) == 38, "nat_range_basic.max_port");

static_assert(sizeof(ipv4_range_set) == 20, "ipv4_range_set size");
static_assert(offsetof(ipv4_range_set, flags) == 4, "ipv4_range_set.flags");
static_assert(offsetof(ipv4_range_set, min_ip) == 8, "ipv4_range_set.min_ip");
static_assert(offsetof(ipv4_range_set, max_ip) == 12, "ipv4_range_set.max_ip");
static_assert(offsetof(ipv4_range_set, min_port) == 16, "ipv4_range_set.min_port");
static_assert(offsetof(ipv4_range_set, max_port) == 18, "ipv4_range_set.max_port");

#ifdef __cplusplus
}
#endif

#endif /* NAT_RANGE_H */
