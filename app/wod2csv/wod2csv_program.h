#pragma once

namespace wod2csv {

// The whole of wod2csv, from its command line to its exit status.
int RunProgram(int argc, char* argv[]);

}  // namespace wod2csv
