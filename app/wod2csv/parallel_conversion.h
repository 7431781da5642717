#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <functional>
#include <vector>

namespace wod2csv {

// How the conversion of one input ended.
struct InputOutcome {
    enum Kind { Converted, Failed, Skipped };
    Kind Kind = Failed;
    bool Error = false;  // an error was shown for it
};

// What the conversion of one input has to say, in order: written at once, or kept until the
// inputs before it have had their say.
class InputText {
public:
    // kept: held until Write(); otherwise printed as it comes.
    explicit InputText(bool kept) : kept_(kept) {}
    void Out(const QString& text) { Add(false, text); }
    void Err(const QString& text) { Add(true, text); }
    // Writes what was kept; false when the write failed.
    bool Write() const;
    bool Kept() const { return kept_; }

private:
    void Add(bool toStderr, const QString& text);
    struct Piece {
        bool ToStderr;
        QByteArray Bytes;
    };
    bool kept_;
    std::vector<Piece> pieces_;
};

// Converts inputs in up to `jobs` threads at a time (-j N). runs: every input index once, in
// runs that one thread converts in order (the inputs of one export); each thread takes the next
// run in input order once it has finished its last, so that threads that could not be started
// leave their share to those that did (and with none, the inputs are converted here, one at a
// time). convert(i, text) tells its text through text, which is kept; the text of each input is
// written, and done(i, outcome) called, in input order, as soon as that input and all earlier
// ones are done. Returns false when writing the output failed; the threads then finish the
// file they convert and take no other.
bool RunInThreads(const std::vector<std::vector<qsizetype>>& runs, int jobs,
                  const std::function<InputOutcome(qsizetype, InputText&)>& convert,
                  const std::function<void(qsizetype, const InputOutcome&)>& done);

}  // namespace wod2csv
