// wod2csv as it runs where the file system has no unnamed files: every export is written to a
// hidden temporary file first, which an interrupt must remove.

#include "app/wod2csv/wod2csv_program.h"

#include "decoding/csv_export_file.h"

int main(int argc, char* argv[]) {
    wod::CsvExportFile::AllowUnnamedFiles(false);
    return wod2csv::RunProgram(argc, argv);
}
