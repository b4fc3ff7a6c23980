#include "quarn_host.hpp"
