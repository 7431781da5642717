/*
 * Writes one file's frames as portable CSV: labels built from the channel list and calibration,
 * then a time and raw values for each frame, handed to the row writer together with their
 * calibration records. The output is committed last, after the rows are flushed.
 */
#include "app/wod2csv/portable_conversion.h"

#include "app/wod2csv/console_view.h"
#include "app/wod2csv/csv_rows.h"

#include "decoding/csv_export_file.h"
#include "decoding/portable_csv.h"
#include "decoding/wod_decoder.h"

#include <vector>

namespace wod2csv {

qint64 WritePortableExport(const wod::WodFileData& data, const wod::CoefTableType& calibration,
                           const QString& exportPath) {
    std::vector<wod::PortableColumn> columns;
    columns.reserve(data.Channels.size());
    for (const std::uint8_t channel : data.Channels) {
        const wod::CoefRecord& rec = calibration[channel];
        columns.push_back({channel, rec.Name, rec.Unit});
    }
    wod::CsvExportFile file(exportPath);
    CsvRows rows(file, true);
    rows.Header(wod::PortableLabels(columns));
    const int n = data.ChannelCount();
    for (int frame = 1; frame <= data.FrameCount; ++frame) {
        rows.Time(data.FrameTime(frame));
        for (int column = 1; column <= n; ++column) {
            // Columns count from 1 for Raw() but from 0 in the channel list, hence the - 1.
            const std::uint8_t channel = data.Channels[static_cast<std::size_t>(column - 1)];
            rows.RawValue(channel, calibration[channel], data.Raw(frame, column));
        }
        rows.LineEnd();
    }
    // The interrupt check precedes Commit(), the last point before the export is put in place.
    ConsoleView::EndIfInterrupted();
    file.CheckNotDiscarded();
    rows.Flush();
    return file.Commit();
}

}  // namespace wod2csv
