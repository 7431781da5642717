// wod2csv: converts WOD files to CSV exports without a window, with the same decoding code and
// the same error texts as the desktop program; merges many files into one timeline.

#include "app/wod2csv/wod2csv_program.h"

int main(int argc, char* argv[]) { return wod2csv::RunProgram(argc, argv); }
