#pragma once

#include <optional>

namespace desktop {

// --help and --version of the desktop program: answered on standard output before any window
// or display connection exists. Returns the exit status when one of them was given; otherwise
// the program goes on as a window program.
std::optional<int> AnswerInformationOptions(int argc, const char* const argv[]);

}  // namespace desktop
