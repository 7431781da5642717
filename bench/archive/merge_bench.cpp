// Where the time of `wod2csv --merge --portable` goes on a year of orbits: the folder walk,
// the look at every file's header, reading and merging the files (the timeline streamed
// without writing it), and writing the timeline (a second stream, written; its time less the
// reading and merging). Runs the very code of wod2csv in this process, medians of the rounds.
//
//   merge_bench ARCHIVE_DIR CALIBRATION_FILE OUT.csv [ROUNDS]

#include "app/wod2csv/archive_walk.h"
#include "app/wod2csv/merge_export.h"
#include "app/wod2csv/merge_stream.h"

#include "decoding/calibration_reader.h"
#include "decoding/timeline_stream.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Ms(QElapsedTimer& timer) {
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: merge_bench ARCHIVE_DIR CALIBRATION_FILE OUT.csv [ROUNDS]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString calibration = QString::fromLocal8Bit(argv[2]);
    const QString out = QString::fromLocal8Bit(argv[3]);
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;

    std::vector<double> walks, reads, merges, writes;
    qint64 bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const wod2csv::WalkedInputs inputs = wod2csv::WalkInputs({folder}, true, nullptr);
        walks.push_back(Ms(timer));
        const auto table = wod::ReadCalibrationFile(calibration).Table;
        const auto look = [&inputs, &table] {
            auto stream = std::make_unique<wod::TimelineStream>(table);
            for (const wod2csv::WalkedInput& input : inputs) {
                if (!input.UnreadableFolder) stream->LookAt(input.Path);
            }
            stream->Start();
            return stream;
        };
        const std::unique_ptr<wod::TimelineStream> merged = look();
        reads.push_back(Ms(timer));
        wod::TimelineStream::Row row;
        while (merged->Next(row)) {
        }
        merges.push_back(Ms(timer));
        const std::unique_ptr<wod::TimelineStream> written = look();
        bytes = wod2csv::WriteStreamedTimeline(*written, out, true);
        writes.push_back(Ms(timer) - reads.back() - merges.back());
    }
    const double walk = Median(walks), read = Median(reads), merge = Median(merges),
                 write = Median(writes);
    const double total = walk + read + merge + write;
    std::printf(
        "in-process, medians of %d: walk %.1f ms, look %.1f ms, read and merge %.1f ms, "
        "write %.1f ms (%.1f MB): total %.1f ms\n",
        rounds, walk, read, merge, write, static_cast<double>(bytes) / 1e6, total);
    std::printf("shares: walk %.0f %%, look %.0f %%, read and merge %.0f %%, write %.0f %%\n",
                100 * walk / total, 100 * read / total, 100 * merge / total, 100 * write / total);
    return 0;
}
