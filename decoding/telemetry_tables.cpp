#include "decoding/telemetry_tables.h"
