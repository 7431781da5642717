#include "app/console_view.h"
