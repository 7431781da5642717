#pragma once

#include "decoding/decode_view.h"

#include <QString>
#include <QtGlobal>

namespace wod {

// The export beside an input: the input's folder, its file name without its last extension,
// then ".csv"; the input's full name followed by ".csv" when that would be the input itself.
QString ExportPath(const QString& inputPath);

// Writes every valid frame of the tables to ExportPath(Telemetry().DecodedPath), replacing an
// earlier export only once the new one is complete. Throws DecodeFailure. With a view, it lets
// the view's events run every few milliseconds of work, so that a long export never freezes the
// window.
// Returns the size of the export written, and its path through writtenTo. open, when given,
// opens where the export goes in place of the file at that path.
qint64 ExportCsv(DecodeView* view = nullptr, QString* writtenTo = nullptr,
                 const ExportOpener& open = {});

// Removes the temporary file of an export that is still being written (the program is ending
// in the middle of one). Safe to call at any time.
void DiscardPendingExport();

// Whether an export's temporary file may exist now, so that ending the process at once could
// leave it behind. Safe to call from a signal handler.
bool ExportPending();

}  // namespace wod
