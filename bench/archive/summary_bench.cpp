// Where the time of `wod2csv --summary --portable` goes on a year of orbits: the folder walk,
// the look that takes each input once, the check that the output is no input (from those
// looks), a bare read of every file (the reader alone, one thread), and the whole summary as
// wod2csv runs it (check, reads ahead on a thread of their own, summaries, the table written),
// in this process, medians of the rounds.
//
//   summary_bench ARCHIVE_DIR CALIBRATION_FILE OUT.csv [ROUNDS]

#include "app/wod2csv/archive_walk.h"
#include "app/wod2csv/input_protection.h"
#include "app/wod2csv/summary_export.h"

#include "decoding/decode_failure.h"
#include "decoding/file_access.h"
#include "decoding/wod_reader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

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
        std::fprintf(stderr,
                     "usage: summary_bench ARCHIVE_DIR CALIBRATION_FILE OUT.csv [ROUNDS]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString calibration = QString::fromLocal8Bit(argv[2]);
    const QString out = QString::fromLocal8Bit(argv[3]);
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;

    std::vector<double> walks, takes, checks, reads, summaries, threaded;
    int frames = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        wod2csv::WalkedInputs inputs = wod2csv::WalkInputs({folder}, true, nullptr);
        walks.push_back(Ms(timer));
        QStringList repeated;
        std::vector<wod2csv::InputLook> looks;
        wod2csv::TakeEachOnce(inputs, repeated, &looks);
        takes.push_back(Ms(timer));
        QStringList paths;
        for (const wod2csv::WalkedInput& input : inputs) paths << input.Path;
        if (wod2csv::InputReplacedBy(out, paths, looks) >= 0) return 1;
        checks.push_back(Ms(timer));
        frames = 0;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            try {
                const wod::WodReadResult read = wod::ParseWodBytes(wod::ReadFileBounded(
                    inputs[i].Path, wod::MaxWodInputBytes(), looks[i].Regular));
                if (read.Ok()) frames += read.Data->FrameCount;
            } catch (const wod::DecodeFailure&) {
            }
        }
        reads.push_back(Ms(timer));
        // Its skipped files and closing line go to standard error, as in wod2csv.
        wod2csv::RunSummary(out, true, true, 1, inputs, looks, calibration);
        summaries.push_back(Ms(timer));
        wod2csv::RunSummary(out, true, true, 4, inputs, looks, calibration);
        threaded.push_back(Ms(timer));
    }
    const double walk = Median(walks), take = Median(takes), check = Median(checks),
                 read = Median(reads), summary = Median(summaries), jobs = Median(threaded);
    std::printf("in-process, medians of %d (%d frames read):\n", rounds, frames);
    std::printf(
        "  walk %.1f ms, each input taken once %.1f ms, output check %.1f ms, bare read of "
        "every file %.1f ms\n",
        walk, take, check, read);
    std::printf(
        "  the summary (check, reads ahead, summaries, table) %.1f ms, %.1f ms more than the "
        "check and the bare reads on one thread; with 4 threads %.1f ms\n",
        summary, summary - check - read, jobs);
    return 0;
}
