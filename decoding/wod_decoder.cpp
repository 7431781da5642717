#include "decoding/wod_decoder.h"
