/*
 * Gathers what the last decode left in the tables into a FileReport, then words it as labelled
 * lines. GatherFileReport does all the reading of the tables and looks at the export on disk; the
 * text functions work from the report alone. FramesRead governs both halves: while it is false,
 * the header, frame and channel facts are not filled in and their lines are left out.
 */
#include "decoding/file_report.h"

#include "decoding/date_time_text.h"
#include "decoding/hex_text.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <set>

namespace wod {

namespace {

// The words may carry a verb as well as a noun, as in "1 frame repeats" and "2 frames repeat". A
// count of 0 takes the plural.
QString Counted(qint64 count, const char* one, const char* many) {
    return QString::number(count) + u' ' + QLatin1String(count == 1 ? one : many);
}

QString TimeText(std::int32_t seconds) { return UtcDateTimeText(seconds); }

QString FailureText(const DecodeFailure& failure) {
    return QStringLiteral("Error # %1, %2").arg(failure.Number()).arg(failure.Description());
}

QString EndTimeText(const FileReport& r) {
    QString text = QStringLiteral("header ") + TimeText(r.Header.EndTime);
    if (r.Frames == 0) return text + QStringLiteral(", no frames");
    text += QStringLiteral(", last frame ") + TimeText(r.LastFrameTime);
    // Positive when the header's end lies after the last frame: 100 against 90 reads "the header's
    // 10 seconds later". The sign goes into the word, so the number shown is never negative.
    const qint64 later = qint64{r.Header.EndTime} - r.LastFrameTime;
    if (later == 0) return text + QStringLiteral(" (the same)");
    return text + QStringLiteral(" (the header's %1 %2)")
                      .arg(Counted(later < 0 ? -later : later, "second", "seconds"))
                      .arg(later < 0 ? QStringLiteral("earlier") : QStringLiteral("later"));
}

QString FramesText(const FileReport& r) {
    const QString decoded = QString::number(r.Frames) + QStringLiteral(" decoded");
    if (r.ImpliedFrames) {
        if (*r.ImpliedFrames == r.Frames)
            return decoded + QStringLiteral(", as the header implies");
        return decoded + QStringLiteral("; the header implies ") +
               QString::number(*r.ImpliedFrames);
    }
    // The reasons are tested in the order in which GatherFileReport rules out an implied count, so
    // the last branch is left with the one remaining cause, a division with a remainder. A new
    // condition there needs its own reason here.
    QString why;
    if (r.Header.Interval == 0) {
        why = QStringLiteral("its interval is 0");
    } else if (r.Header.EndTime < r.Header.StartTime) {
        why = QStringLiteral("its end time is before its start time");
    } else {
        why = QStringLiteral("(end - start) / interval is not whole");
    }
    return decoded + QStringLiteral("; the header implies no count: ") + why;
}

QString FrameTimesText(const FileReport& r) {
    if (r.Repeats == 0 && r.Gaps == 0) return QStringLiteral("no gaps or repeats");
    QStringList parts;
    if (r.Repeats > 0) {
        // The frame named is the later of the pair, the one that has the same time as its
        // predecessor.
        parts << QStringLiteral("%1 the time of the frame before (first at frame %2)")
                     .arg(Counted(r.Repeats, "frame repeats", "frames repeat"))
                     .arg(r.FirstRepeat);
    }
    if (r.Gaps > 0) {
        parts << QStringLiteral("%1 not one interval after the frame before (first at frame %2)")
                     .arg(Counted(r.Gaps, "frame", "frames"))
                     .arg(r.FirstGap);
    }
    return parts.join(QStringLiteral("; "));
}

QString UncalibratedText(const FileReport& r) {
    if (r.Uncalibrated.empty()) return QStringLiteral("none");
    QStringList channels;
    for (const FileReport::Channel& channel : r.Uncalibrated) {
        channels << QStringLiteral("%1 (%2)")
                        .arg(ByteToHex(static_cast<std::uint8_t>(channel.Number)))
                        .arg(channel.Number);
    }
    return Counted(static_cast<qint64>(r.Uncalibrated.size()), "channel", "channels") +
           QStringLiteral(": ") + channels.join(QStringLiteral(", "));
}

QString ExportText(const FileReport& r) {
    // The path is tested before the failure, because a decode can fail after its export was
    // written, and the export is then still told. Next comes the failure, and the noted reason
    // only when there is none.
    if (!r.ExportPath.isEmpty()) {
        return r.ExportPath + QStringLiteral(", ") +
               (r.ExportBytes < 0 ? QStringLiteral("no longer there")
                                  : Counted(r.ExportBytes, "byte", "bytes"));
    }
    if (r.Failure) return QStringLiteral("not written: ") + FailureText(*r.Failure);
    if (!r.ExportNotWritten.isEmpty()) return QStringLiteral("not written: ") + r.ExportNotWritten;
    return QStringLiteral("not written");
}

}  // namespace

// Every field has to be blank. A record with an Id or a Name counts as calibrated even when all
// its coefficients are 0.
bool IsEmptyCalibration(const CoefRecord& rec) {
    return rec.Id.isEmpty() && rec.Name.isEmpty() && rec.A0 == 0 && rec.A1 == 0 && rec.A2 == 0 &&
           rec.A3 == 0 && rec.A4 == 0 && rec.A5 == 0;
}

FileReport GatherFileReport(const TelemetryTables& t) {
    FileReport r;
    r.Path = t.LastDecode.Path;
    // -1 stands for a size that was never learned; the test for FramesRead and the "Size" line
    // both go by the sign.
    r.InputBytes = t.LastDecode.InputBytes.value_or(-1);
    r.Failure = t.LastDecode.Failure;
    r.ExportPath = t.LastDecode.ExportPath;
    r.ExportNotWritten = t.LastDecode.ExportNotWritten;
    if (!r.ExportPath.isEmpty()) {
        const QFileInfo exported(r.ExportPath);
        // Asked of the file system now, so the report tells the export's present size, not the
        // size it had when written.
        if (exported.isFile()) r.ExportBytes = exported.size();
    }
    // A decode that could not read its file left the tables as an earlier one wrote them.
    r.FramesRead = r.InputBytes >= 0 && t.FramesComplete;
    // Leaving here keeps the values of an earlier file out of the report, which then has only the
    // path, the size, the failure and the export.
    if (!r.FramesRead) return r;

    r.Header = t.Header;
    r.Frames = std::max(t.FrameCounter - 1, 0);
    const int n = t.Header.ChannelCount;
    // Frames are numbered from 1. With none decoded, the last frame would be read from index 0,
    // which holds no frame.
    if (r.Frames > 0) {
        r.FirstFrameTime = t.FrameTable[1].Time;
        r.LastFrameTime = t.FrameTable[r.Frames].Time;
    }

    // The same rule as ImpliedFrames() in file_checks.cpp; the two have to change together, or the
    // frames line and the size check would disagree. From 0 to 60 at an interval of 20 it gives 4.
    const qint64 span = qint64{t.Header.EndTime} - t.Header.StartTime;
    if (t.Header.Interval != 0 && span >= 0 && span % t.Header.Interval == 0)
        r.ImpliedFrames = span / t.Header.Interval + 1;

    // The header's 11 bytes, one byte per channel in the list and two per channel in each frame.
    // With 4 channels and 10 frames that is 11 + 4 + 80 = 95, so a file of 98 bytes has 3 left
    // over.
    const qint64 used = 11 + qint64{n} + 2 * qint64{n} * r.Frames;
    r.LeftoverBytes = std::max<qint64>(r.InputBytes - used, 0);

    // Starts at 2, as each frame is compared with the one before. Times of 0, 10, 10, 30 at an
    // interval of 10 give a repeat at frame 3 and a gap at frame 4. A step backwards counts as a
    // gap too.
    for (int k = 2; k <= r.Frames; ++k) {
        const qint64 step = qint64{t.FrameTable[k].Time} - t.FrameTable[k - 1].Time;
        // Tested before the interval, so that with an interval of 0 equal times still count as
        // repeats.
        if (step == 0) {
            // The test sees the count before it is raised, so only the first repeat sets the frame
            // number.
            if (r.Repeats++ == 0) r.FirstRepeat = k;
        } else if (step != t.Header.Interval) {
            if (r.Gaps++ == 0) r.FirstGap = k;
        }
    }

    std::set<int> seen;
    for (int j = 1; j <= n; ++j) {
        const int number = t.ChannelList[j];
        // Contains() has to come first, since it keeps a number outside the table from being used
        // as an index. Such channels are not listed.
        if (!CoefTableType::Contains(number) || !IsEmptyCalibration(t.CoefTable[number])) continue;
        // The insertion fails for a number already seen, so a channel that repeats in the list is
        // reported once, with its first position.
        if (seen.insert(number).second) r.Uncalibrated.push_back({j, number});
    }
    r.Checks = CheckDecodedFile(t);
    return r;
}

std::vector<FileReportLine> FileReportLines(const FileReport& r) {
    std::vector<FileReportLine> lines;
    auto add = [&lines](const char* label, const QString& text) {
        lines.push_back({QLatin1String(label), text});
    };
    // An empty path means that no decode has been noted, and the report is this one line.
    if (r.Path.isEmpty()) {
        add("File", QStringLiteral("none decoded yet"));
        return lines;
    }
    add("File", r.Path);
    add("Size",
        r.InputBytes < 0 ? QStringLiteral("not read") : Counted(r.InputBytes, "byte", "bytes"));
    // The failure is already on the "Decode" line, so the export line does not repeat it. Once the
    // frames were read, ExportText() does give the failure as the reason the export is missing.
    const bool endedEarly = r.Failure && r.ExportPath.isEmpty() && !r.FramesRead;
    add("Decode", r.Failure ? QStringLiteral("ended early: ") + FailureText(*r.Failure)
                            : QStringLiteral("complete"));
    if (r.FramesRead) {
        add("Start time",
            QStringLiteral("header ") + TimeText(r.Header.StartTime) +
                (r.Frames == 0 ? QStringLiteral(", no frames")
                               : QStringLiteral(", first frame ") + TimeText(r.FirstFrameTime)));
        add("End time", EndTimeText(r));
        add("Interval", Counted(r.Header.Interval, "second", "seconds"));
        add("Channels", QString::number(r.Header.ChannelCount));
        add("Frames", FramesText(r));
        add("Left over",
            r.LeftoverBytes == 0
                ? QStringLiteral("none")
                : Counted(r.LeftoverBytes, "byte", "bytes") +
                      QStringLiteral(" after the last whole frame of %1: a partial frame, dropped")
                          .arg(Counted(2 * qint64{r.Header.ChannelCount}, "byte", "bytes")));
        add("Frame times", FrameTimesText(r));
        add("Without calibration", UncalibratedText(r));
    }
    add("Export",
        endedEarly ? QStringLiteral("not written: the decode ended early") : ExportText(r));
    // Each finding gets a line of its own under the same label, so a label does not identify a
    // single line.
    for (const FileCheck& check : r.Checks) add("Check", check.Text);
    return lines;
}

// Every line ends with a line feed, the last one included.
QString FileReportText(const FileReport& report) {
    QString text;
    for (const FileReportLine& line : FileReportLines(report))
        text += line.Label + QStringLiteral(": ") + line.Text + u'\n';
    return text;
}

}  // namespace wod
