#include "decoding/time_conversion.h"
