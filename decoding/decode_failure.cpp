#include "decoding/decode_failure.h"
