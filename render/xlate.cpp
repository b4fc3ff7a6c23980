// placeholder until the renderers land
#include "nat_render.h"
int dnat_xlate_ipv4_v0(qn_xlate_buffer *, const xlate_params *) { return 0; }
int redirect_xlate_ipv4_v0(qn_xlate_buffer *, const xlate_params *) { return 0; }
int dnat_xlate_ipv6_v1(qn_xlate_buffer *, const xlate_params *) { return 0; }
int redirect_xlate_ipv6_v0(qn_xlate_buffer *, const xlate_params *) { return 0; }
int dnat_xlate_ipv4_v2(qn_xlate_buffer *, const xlate_params *) { return 0; }
int dnat_xlate_ipv6_v2(qn_xlate_buffer *, const xlate_params *) { return 0; }
