// placeholder until the renderers land
#include "nat_render.h"
void dnat_print_ipv4_v0(const void *, const target_entry *, int) {}
void redirect_print_ipv4_v0(const void *, const target_entry *, int) {}
void dnat_print_ipv6_v1(const void *, const target_entry *, int) {}
void redirect_print_ipv6_v0(const void *, const target_entry *, int) {}
void dnat_print_ipv4_v2(const void *, const target_entry *, int) {}
void dnat_print_ipv6_v2(const void *, const target_entry *, int) {}
void dnat_save_ipv4_v0(const void *, const target_entry *) {}
void redirect_save_ipv4_v0(const void *, const target_entry *) {}
void dnat_save_ipv6_v1(const void *, const target_entry *) {}
void redirect_save_ipv6_v0(const void *, const target_entry *) {}
void dnat_save_ipv4_v2(const void *, const target_entry *) {}
void dnat_save_ipv6_v2(const void *, const target_entry *) {}
