/*
 * Shows the decoder's events on the console: errors go to standard error, and each finished decode
 * gives one line on standard output. Both handlers also raise a counter, from which the batch run
 * tells whether a file succeeded.
 */
#include "app/console_view.h"

#include "decoding/telemetry_tables.h"
#include "decoding/wod_decoder.h"

#include <algorithm>
#include <cstdio>

namespace wod2csv {

namespace {

// The window's channel grid has this many rows.
constexpr int kCaptionRows = 30;

void WriteLine(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

}  // namespace

void ConsoleView::RefreshChannelCaptions() {
    const wod::TelemetryTables& t = wod::Telemetry();
    // A file of 45 channels is cut to 30 rows; one without channels gives no pass at all. Rows
    // count from 1.
    const int rows = std::min(t.Header.ChannelCount, kCaptionRows);
    for (int row = 1; row <= rows; ++row) (void)t.CoefTable[t.ChannelList[row]].Name;
}

void ConsoleView::ShowError(const QString& text) {
    ++errors_;
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Anything the decode printed to standard output so far comes first.
    std::fflush(stdout);
    WriteLine(stderr, lines);
}

void ConsoleView::DecodeFinished() {
    ++finished_;
    const wod::TelemetryTables& t = wod::Telemetry();
    WriteLine(stdout, QStringLiteral("%1 -> %2 (%3 frames)")
                          .arg(t.DecodedPath, wod::ExportPath(t.DecodedPath))
                          .arg(t.FrameCounter - 1));
}

}  // namespace wod2csv
