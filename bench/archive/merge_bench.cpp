// Where the time of `wod2csv --merge --portable` goes on a year of orbits: the folder walk,
// reading the files into the archive, the merge, and writing the timeline. Runs the very code
// of wod2csv in this process, medians of the rounds.
//
//   merge_bench ARCHIVE_DIR CALIBRATION_FILE OUT.csv [ROUNDS]

#include "app/archive_walk.h"
#include "app/merge_export.h"

#include "decoding/calibration_reader.h"
#include "decoding/orbit_archive.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
        const std::vector<wod2csv::WalkedInput> inputs =
            wod2csv::WalkInputs({folder}, true, nullptr);
        walks.push_back(Ms(timer));
        wod::OrbitArchive archive(wod::ReadCalibrationFile(calibration).Table);
        // The errors of the broken files go to standard error, as in wod2csv.
        wod2csv::ReadIntoArchive(archive, inputs, true);
        reads.push_back(Ms(timer));
        archive.Merge();
        merges.push_back(Ms(timer));
        bytes = wod2csv::WriteMergedTimeline(archive, out, true);
        writes.push_back(Ms(timer));
    }
    const double walk = Median(walks), read = Median(reads), merge = Median(merges),
                 write = Median(writes);
    const double total = walk + read + merge + write;
    std::printf(
        "in-process, medians of %d: walk %.1f ms, read %.1f ms, merge %.1f ms, "
        "write %.1f ms (%.1f MB): total %.1f ms\n",
        rounds, walk, read, merge, write, static_cast<double>(bytes) / 1e6, total);
    std::printf("shares: walk %.0f %%, read %.0f %%, merge %.0f %%, write %.0f %%\n",
                100 * walk / total, 100 * read / total, 100 * merge / total, 100 * write / total);
    return 0;
}
