// The merge of many orbit files into one timeline: duplicates, conflicts, channel lists that
// differ, gaps, and files that are skipped.

#include "decoding/calibration_reader.h"
#include "decoding/orbit_archive.h"
#include "decoding/wod_decoder.h"
#include "wod_fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>

using namespace wod;
using Frames = std::vector<std::vector<std::uint16_t>>;

namespace {

// Frame times built from it stay below 2^31 with every offset used here, so the casts to
// std::int32_t in the checks keep their value.
constexpr std::uint32_t kStart = 1259932255;

// Frame k (from 0) of a file holds raw value base + k in every column, plus the column index.
QByteArray Orbit(std::uint32_t start, std::uint16_t interval, const std::vector<std::uint8_t>& ch,
                 int frames, std::uint16_t base) {
    Frames rows;
    // With channels {2, 1}, 2 frames and base 10, the rows are 10, 110 and 11, 111: the first
    // column holds channel 2 because columns follow the order of the list, not the channel
    // numbers.
    for (int k = 0; k < frames; ++k) {
        std::vector<std::uint16_t> row;
        for (std::size_t j = 0; j < ch.size(); ++j)
            row.push_back(std::uint16_t(base + k + 100 * j));
        rows.push_back(row);
    }
    // The end time passed is one interval after the last frame: 4 frames of 60 s from 0 stand at 0
    // to 180 and the end is 240. With interval 0 the start and end are equal.
    return wodtest::WodFile(start, start + std::uint32_t(frames) * interval, interval, ch, rows);
}

// Channel c converts to c + 0.5 * raw, so each channel gives a different value for the same sample
// and a mix-up of channels shows. Only 1 to 9 have a line; tests that need an uncalibrated number
// go above that.
std::shared_ptr<const CoefTableType> Calibration() {
    QStringList lines;
    for (int c = 1; c <= 9; ++c)
        lines << wodtest::LinearCalibrationLine(c, "Ch" + QString::number(c), c, 0.5);
    const CalibrationRecords records = ParseCalibration((lines.join("\r\n") + "\r\n").toUtf8());
    Q_ASSERT(!records.Failure);
    return records.Table;
}

}  // namespace

// Each test writes its files into a folder of its own, merges them through the public calls of
// OrbitArchive and compares rows, sources and counts with values worked out by hand or by a
// simpler algorithm.
class TestOrbitArchive : public QObject {
    Q_OBJECT

private:
    // Replaced before each test; assigning the new folder destroys the old one, which deletes its
    // files, so paths must not be kept from one test to the next.
    std::unique_ptr<QTemporaryDir> dir_;

    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_->filePath(name);
        // Needed only when the name contains a subfolder; for a plain name the folder exists and
        // mkpath changes nothing.
        QDir().mkpath(QFileInfo(path).path());
        // QVERIFY leaves with a plain return, which a function returning a QString can't do, so a
        // failed write aborts the run instead.
        if (!wodtest::WriteFile(path, bytes)) qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // A file's index in the archive is its place in this list, skipped files included; the tests
    // rely on that for SourceFile and for which copy of a duplicate wins. Merge is called once,
    // after the last file is added.
    std::unique_ptr<OrbitArchive> Merge(const QStringList& paths) {
        auto archive = std::make_unique<OrbitArchive>(Calibration());
        for (const QString& path : paths) archive->AddFile(path);
        archive->Merge();
        return archive;
    }

private slots:
    // Qt Test calls this before each test function and again before each of its data rows, so
    // files of the same name never meet.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    // Two stations received frames 3..5 of the same orbit; the first file given keeps them.
    void duplicatesKeepTheFirstFile_data() {
        QTest::addColumn<bool>("sameSamples");
        QTest::addColumn<bool>("reversed");
        QTest::newRow("same samples") << true << false;
        QTest::newRow("differing samples") << false << false;
        QTest::newRow("differing samples, other order") << false << true;
    }
    void duplicatesKeepTheFirstFile() {
        QFETCH(bool, sameSamples);
        QFETCH(bool, reversed);
        // Frames at 0 to 240 s with raw 1000 to 1004 in the first column. File b covers 120 to 420
        // s, so the times 120, 180 and 240 are in both.
        const QString a = Write("a.wod", Orbit(kStart, 60, {1, 2}, 5, 1000));
        // b starts at a's third frame; with sameSamples its samples are a's from there on.
        const QString b =
            Write("b.wod", Orbit(kStart + 120, 60, {1, 2}, 6, sameSamples ? 1002 : 2000));
        const auto archive = Merge(reversed ? QStringList{b, a} : QStringList{a, b});
        const int fileA = reversed ? 1 : 0;
        const int fileB = reversed ? 0 : 1;

        // 5 + 6 frames less the 3 shared times.
        QCOMPARE(archive->RowCount(), 8);
        QCOMPARE(archive->Counts().Frames, 8);
        QCOMPARE(archive->Counts().FilesRead, 2);
        QCOMPARE(archive->Counts().Duplicates, 3);
        // Counted once per dropped frame, though both channels differ in it.
        QCOMPARE(archive->Counts().Conflicts, sameSamples ? 0 : 3);
        QCOMPARE(archive->Counts().Gaps, 0);
        for (int row = 0; row < 8; ++row) {
            QCOMPARE(archive->Time(row), std::int32_t(kStart + 60 * row));
            const bool shared = row >= 2 && row <= 4;
            // Rows 0 and 1 are only in a, rows 5 to 7 only in b; the shared rows 2 to 4 come from
            // whichever file was given first, which has index 0 in both orders.
            const int file = row < 2 ? fileA : row > 4 ? fileB : reversed ? fileB : fileA;
            QCOMPARE(archive->SourceFile(row), file);
            // Source frames count from 1. Frame 1 of b falls on row 2, hence row - 1: row 5, the
            // first after a's end, is b's frame 4.
            QCOMPARE(archive->SourceFrame(row), file == fileA ? row + 1 : row - 1);
            if (shared && !sameSamples) {
                QCOMPARE(int(*archive->Raw(row, 1)), reversed ? 2000 + row - 2 : 1000 + row);
            }
        }
    }

    // Channels merge by number: no value where a file does not list the channel, and a channel
    // listed twice takes its first column.
    void channelListsMergeByNumber() {
        const QString a = Write("a.wod", Orbit(kStart, 60, {2, 1}, 2, 10));
        const QString b = Write("b.wod", Orbit(kStart + 120, 60, {3, 2, 3}, 2, 20));
        const auto archive = Merge({a, b});
        QCOMPARE(archive->RowCount(), 4);
        // The union of both lists in ascending order of number, although a lists 2 before 1 and b
        // lists 3 first.
        const std::vector<ArchiveChannel>& channels = archive->Channels();
        QCOMPARE(int(channels.size()), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(channels[std::size_t(i)].Number, i + 1);
            QCOMPARE(channels[std::size_t(i)].Name, "Ch" + QString::number(i + 1));
            QCOMPARE(channels[std::size_t(i)].Unit, "U" + QString::number(i + 1));
        }
        QCOMPARE(int(*archive->Raw(0, 2)), 10);
        QCOMPARE(int(*archive->Raw(1, 1)), 111);
        QVERIFY(!archive->Raw(0, 3));
        QVERIFY(!archive->Value(1, 3));
        QVERIFY(!archive->Raw(2, 1));
        QCOMPARE(int(*archive->Raw(2, 3)), 20);  // first column, not the third (220)
        QCOMPARE(int(*archive->Raw(3, 2)), 121);
        // Channel 9 has a calibration line but is in no file, 200 has neither: both give an empty
        // value rather than an error.
        QVERIFY(!archive->Raw(3, 9));
        QVERIFY(!archive->Raw(3, 200));
        // Converted with the calibration given: A0 = channel, A1 = 0.5.
        QCOMPARE(*archive->Value(3, 2), 2 + 0.5 * 121);
        QCOMPARE(*archive->Value(3, 2), ConvertSample(archive->Calibration()[2], 121));
    }

    // A gap is a step longer than twice the smaller interval of the two frames.
    void gaps_data() {
        QTest::addColumn<int>("intervalA");
        QTest::addColumn<int>("intervalB");
        QTest::addColumn<int>("step");  // from a's last frame to b's first
        QTest::addColumn<bool>("gap");
        QTest::newRow("one interval") << 60 << 60 << 60 << false;
        QTest::newRow("twice the interval") << 60 << 60 << 120 << false;
        QTest::newRow("a second more") << 60 << 60 << 121 << true;
        // Twice the smaller interval is 60, so 61 is a gap, although it would be well within twice
        // a's own 60.
        QTest::newRow("smaller interval decides") << 60 << 30 << 61 << true;
        QTest::newRow("within twice the smaller") << 30 << 60 << 60 << false;
        QTest::newRow("a day") << 60 << 60 << 86400 << true;
    }
    void gaps() {
        QFETCH(int, intervalA);
        QFETCH(int, intervalB);
        QFETCH(int, step);
        QFETCH(bool, gap);
        // File a has 4 frames, so its last is three intervals after its first.
        const std::uint32_t lastA = kStart + 3 * std::uint32_t(intervalA);
        const QString a = Write("a.wod", Orbit(kStart, std::uint16_t(intervalA), {1}, 4, 0));
        const QString b =
            Write("b.wod", Orbit(lastA + std::uint32_t(step), std::uint16_t(intervalB), {1}, 3, 0));
        const auto archive = Merge({a, b});
        QCOMPARE(archive->RowCount(), 7);
        QCOMPARE(archive->Counts().Gaps, gap ? 1 : 0);
        // The flag sits on the row after the gap, here b's first frame at row 4. Row 0 has no row
        // before it and is never marked.
        for (int row = 0; row < 7; ++row) QCOMPARE(archive->GapBefore(row), gap && row == 4);
    }

    // Files that fail to read are listed with their error; an interval of 0 with a note; the
    // rest still merge.
    void skippedFiles() {
        const QString good1 = Write("1.wod", Orbit(kStart, 60, {1}, 3, 0));
        // Five bytes are too few to read the file, which gives error 9 here.
        const QString cut = Write("2.wod", Orbit(kStart + 600, 60, {1}, 3, 0).left(5));
        // This path is never written, so opening it fails with error 53.
        const QString missing = dir_->filePath("3.wod");
        const QString still = Write("4.wod", Orbit(kStart + 1200, 0, {1}, 3, 0));
        // The one channel number 140 fails the whole file; its channel 1 is not merged either.
        const QString bad = Write("5.wod", Orbit(kStart + 1800, 60, {1, 140}, 3, 0));
        const QString good2 = Write("6.wod", Orbit(kStart + 2400, 60, {1}, 3, 0));
        const auto archive = Merge({good1, cut, missing, still, bad, good2});
        QCOMPARE(archive->FileCount(), 6);
        QCOMPARE(archive->RowCount(), 6);
        // Skipped files keep their index: row 3 is the first frame of good2, the sixth path, not
        // the second file read.
        QCOMPARE(archive->SourceFile(3), 5);
        const ArchiveCounts& counts = archive->Counts();
        QCOMPARE(counts.FilesRead, 2);
        // The file with interval 0 counts as skipped although reading it raised no error.
        QCOMPARE(counts.Skipped, 4);
        // The one step from good1's last frame to good2's first; the skipped files between them
        // add none.
        QCOMPARE(counts.Gaps, 1);
        const std::vector<ArchiveSkip>& skipped = archive->Skipped();
        QCOMPARE(int(skipped.size()), 4);
        QCOMPARE(skipped[0].File, 1);
        QCOMPARE(skipped[0].Path, cut);
        QCOMPARE(skipped[0].Failure->Number(), 9);
        QCOMPARE(skipped[0].Note, "Error # 9: Subscript out of range");
        QCOMPARE(skipped[1].Failure->Number(), 53);
        QCOMPARE(skipped[1].Note, "Error # 53: File not found");
        QCOMPARE(skipped[2].Path, still);
        // A skip without an error has an empty Failure, so a caller must test it before reading
        // the number and can rely on Note for the text.
        QVERIFY(!skipped[2].Failure);
        QVERIFY(skipped[2].Note.contains("interval 0"));
        QCOMPARE(skipped[3].Failure->Number(), 9);
        QCOMPARE(int(archive->Channels().size()), 1);
    }

    // Files given out of time order, overlapping by a few frames, with different intervals: every
    // time once, ascending, each from the first file given that holds it.
    void rowsAscendWhateverTheOrderGiven() {
        // Given first but latest in time, so it has index 0 while its rows come last.
        const QString late = Write("late.wod", Orbit(kStart + 6000, 60, {1}, 10, 300));
        const QString early = Write("early.wod", Orbit(kStart, 30, {1}, 10, 100));
        const QString middle = Write("middle.wod", Orbit(kStart + 240, 60, {1}, 100, 200));
        const auto archive = Merge({late, early, middle});
        // early: 0..270 step 30; middle: 240..6180 step 60; late: 6000..6540 step 60.
        QCOMPARE(archive->Counts().Duplicates, 1 + 4);
        QCOMPARE(archive->RowCount(), 10 + 100 + 10 - 5);
        for (int row = 1; row < archive->RowCount(); ++row) {
            QVERIFY(archive->Time(row - 1) < archive->Time(row));
        }
        // LowerBound gives the first row at or after a time, which here is the row of exactly that
        // time, so its source shows who won the duplicate.
        QCOMPARE(archive->SourceFile(archive->LowerBound(kStart + 240)), 1);  // early before middle
        QCOMPARE(archive->SourceFile(archive->LowerBound(kStart + 6000)), 0);  // late was first
        QCOMPARE(archive->SourceFile(archive->LowerBound(kStart + 300)), 2);
        QCOMPARE(archive->Counts().Gaps, 0);
    }

    // A channel listed twice is compared in its first column only: frames that differ in the
    // second are no conflict, also when both files have the same list.
    void conflictsLookAtTheFirstColumn() {
        // In the first frame only the third column differs, 7 against 70, which is channel 1's
        // second column and is ignored. In the second frame channel 2 differs, 9 against 90, and
        // makes the one conflict.
        const QString a = Write("a.wod", wodtest::WodFile(kStart, kStart + 120, 60, {1, 2, 1},
                                                          {{5, 6, 7}, {8, 9, 10}}));
        const QString b = Write("b.wod", wodtest::WodFile(kStart, kStart + 120, 60, {1, 2, 1},
                                                          {{5, 6, 70}, {8, 90, 10}}));
        const auto archive = Merge({a, b});
        QCOMPARE(archive->Counts().Duplicates, 2);
        QCOMPARE(archive->Counts().Conflicts, 1);
    }

    // The merge takes runs of frames from one file at a time: the same rows, counts and gaps as
    // sorting every frame by time and then by the order given, over many files that overlap,
    // with different intervals, channel lists (one with a channel twice) and samples, some of
    // them equal. Every run of rows from one file holds consecutive frames without a gap.
    void mergeAsEveryFrameSorted() {
        const std::vector<std::vector<std::uint8_t>> lists = {{1, 2},    {1, 2}, {2, 1},
                                                              {1, 2, 1}, {3},    {1, 2, 3}};
        QStringList paths;
        // One frame as written, before any merging; File is the index in the order given and
        // Number counts from 1, as SourceFile and SourceFrame do.
        struct Frame {
            std::int64_t Time;
            int File;
            int Number;
            std::vector<std::uint8_t> Channels;
            std::vector<std::uint16_t> Samples;
            int Interval;
        };
        std::vector<Frame> frames;
        // A fixed seed gives the same files in every run. Adding, removing or reordering calls of
        // random changes all files after that point, and with them the counts checked below.
        std::uint32_t seed = 12345;
        const auto random = [&seed](std::uint32_t n) {
            seed = seed * 1103515245U + 12345U;
            // The low bits of such a generator repeat quickly, so they are shifted out. The result
            // is 0 to n - 1; n must not be 0.
            return (seed >> 8) % n;
        };
        for (int f = 0; f < 120; ++f) {
            const auto& channels = lists[random(std::uint32_t(lists.size()))];
            const std::uint16_t interval =
                std::uint16_t(std::vector<int>{10, 20, 30, 60}[random(4)]);
            const int count = 1 + int(random(40));
            // Starts and intervals are all multiples of 10 within a short span, so frames of
            // different files often fall on exactly the same second.
            const std::uint32_t start = kStart + 10 * random(3000);
            Frames rows;
            for (int k = 0; k < count; ++k) {
                std::vector<std::uint16_t> row;
                // A channel listed twice draws anew for each column, so its two columns can differ
                // and reading the wrong one would show.
                for (std::uint8_t channel : channels) {
                    // Mostly a function of time and channel, so that copies agree; now and then
                    // not.
                    row.push_back(random(8) == 0 ? std::uint16_t(random(5))
                                                 : std::uint16_t(start + k * interval + channel));
                }
                frames.push_back(
                    {std::int64_t{start} + k * interval, f, k + 1, channels, row, interval});
                rows.push_back(row);
            }
            paths << Write(QString("%1.wod").arg(f),
                           wodtest::WodFile(start, start + std::uint32_t(count) * interval,
                                            interval, channels, rows));
        }
        const auto archive = Merge(paths);
        // Times within a file rise strictly, so equal times occur only between files, and the
        // smaller index, the file given first, comes first.
        std::stable_sort(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) {
            return a.Time != b.Time ? a.Time < b.Time : a.File < b.File;
        });
        // Samples are 0 to 65,535, so -1 can stand for a channel the file does not list.
        const auto first = [](const Frame& f, std::uint8_t channel) -> int {
            for (std::size_t j = 0; j < f.Channels.size(); ++j)
                if (f.Channels[j] == channel) return f.Samples[j];
            return -1;
        };
        // Points into frames, which must not grow or be sorted again from here on.
        std::vector<const Frame*> kept;
        int duplicates = 0, conflicts = 0, gaps = 0;
        std::vector<bool> gapBefore;
        for (const Frame& f : frames) {
            // Each frame is compared with the last one kept, not the last one seen: three files at
            // one time give two duplicates, both checked against the first.
            if (!kept.empty() && kept.back()->Time == f.Time) {
                ++duplicates;
                bool differs = false;
                for (std::uint8_t channel : kept.back()->Channels) {
                    const int other = first(f, channel);
                    // Only channels that both frames list can conflict; a frame of channel 3 alone
                    // never conflicts with one of channels 1 and 2.
                    if (other >= 0 && other != first(*kept.back(), channel)) differs = true;
                }
                if (differs) ++conflicts;
                continue;
            }
            // Measured between kept frames, so a dropped duplicate's interval has no say in
            // whether the next step is a gap.
            const bool gap = !kept.empty() && f.Time - kept.back()->Time >
                                                  2 * std::min(kept.back()->Interval, f.Interval);
            if (gap) ++gaps;
            gapBefore.push_back(gap);
            kept.push_back(&f);
        }
        // Makes sure the random files really contain each case; without it the comparison could
        // pass on files that never overlap.
        QVERIFY(duplicates > 100 && conflicts > 10 && conflicts < duplicates && gaps > 0);
        // Must hold before the loop below, which uses archive rows as indexes into kept; a
        // mismatch ends the test here.
        QCOMPARE(archive->RowCount(), int(kept.size()));
        QCOMPARE(archive->Counts().Duplicates, duplicates);
        QCOMPARE(archive->Counts().Conflicts, conflicts);
        QCOMPARE(archive->Counts().Gaps, gaps);
        for (int row = 0; row < archive->RowCount(); ++row) {
            const Frame& f = *kept[std::size_t(row)];
            QCOMPARE(archive->Time(row), std::int32_t(f.Time));
            QCOMPARE(archive->SourceFile(row), f.File);
            QCOMPARE(archive->SourceFrame(row), f.Number);
            QCOMPARE(archive->GapBefore(row), bool(gapBefore[std::size_t(row)]));
            for (const std::uint8_t channel : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}}) {
                const int expected = first(f, channel);
                const std::optional<std::uint16_t> raw = archive->Raw(row, channel);
                QCOMPARE(raw ? int(*raw) : -1, expected);
            }
        }
        for (int row = 0; row < archive->RowCount();) {
            const OrbitArchive::FileRun run = archive->RunFrom(row, archive->RowCount());
            QCOMPARE(run.First, row);
            // Also keeps the outer loop moving: it continues at run.End, so an empty run would
            // repeat forever.
            QVERIFY(run.End > row);
            for (int r = run.First; r < run.End; ++r) {
                QCOMPARE(archive->SourceFile(r), archive->SourceFile(row));
                QCOMPARE(archive->SourceFrame(r), archive->SourceFrame(row) + (r - row));
                QVERIFY(r == row || !archive->GapBefore(r));
                // Columns gives the column of a channel counted from 1, with 0 for a channel that
                // the run's file does not list.
                const int column = run.Columns[archive->Channels().front().Number];
                if (column != 0) {
                    // Samples begins at the run's first row and Stride is the distance between
                    // rows: two rows on, in column 2 with a stride of 3, the index is 2 * 3 + 1 =
                    // 7.
                    QCOMPARE(int(run.Samples[std::size_t(r - row) * run.Stride +
                                             std::size_t(column - 1)]),
                             int(*archive->Raw(r, archive->Channels().front().Number)));
                }
            }
            // Runs are as long as they can be: the next row is from another file, or from the same
            // file after frames that were dropped as duplicates.
            if (run.End < archive->RowCount()) {
                QVERIFY(archive->SourceFile(run.End) != archive->SourceFile(row) ||
                        archive->SourceFrame(run.End) !=
                            archive->SourceFrame(row) + (run.End - row));
            }
            row = run.End;
        }
        // A run stops at the end asked for.
        QCOMPARE(archive->RunFrom(0, 1).End, 1);
    }

    void emptyArchive() {
        const auto archive = Merge({});
        QCOMPARE(archive->RowCount(), 0);
        // With no rows the result equals RowCount, the same answer as for a time after the last
        // row.
        QCOMPARE(archive->LowerBound(0), 0);
        QVERIFY(archive->Channels().empty());
    }

    void lowerBound() {
        const auto archive = Merge({Write("a.wod", Orbit(kStart, 60, {1}, 4, 0))});
        QCOMPARE(archive->LowerBound(kStart - 1), 0);
        QCOMPARE(archive->LowerBound(kStart), 0);
        QCOMPARE(archive->LowerBound(kStart + 1), 1);
        QCOMPARE(archive->LowerBound(kStart + 180), 3);
        // Past the last frame, at 180 s, the result is the row count, 4, which is not a valid row;
        // callers must check before using it.
        QCOMPARE(archive->LowerBound(kStart + 181), 4);
    }
};

// Runs the tests with a core application only, so no display is needed. The moc include after it
// is required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestOrbitArchive)
#include "test_orbit_archive.moc"
