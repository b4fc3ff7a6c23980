// placeholder until the parser lands
#include "nat_parse.h"
void parse_ipv4_range_set(option_call *) {}
void parse_nat_range_basic(option_call *) {}
void parse_nat_range_v4(option_call *) {}
void parse_nat_range_v6(option_call *) {}
void check_ipv4_range_set(final_check_call *) {}
void check_nat_range_basic(final_check_call *) {}
void check_nat_range(final_check_call *) {}
