// placeholder: the C operations of the host interface
#include "quarn_host.hpp"
