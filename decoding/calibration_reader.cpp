#include "decoding/calibration_reader.h"
