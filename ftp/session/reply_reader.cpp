/*
 * Cuts the incoming byte stream into lines and the lines into reply codes, keeping its place
 * between calls, so a reply may arrive split at any byte. An unfinished line waits in partial_,
 * and an open multi-line reply is remembered by its code in multiCode_.
 */
#include "ftp/session/reply_reader.h"

#include <utility>

namespace ftp {

namespace {

bool StartsWithCode(const QByteArray& line) {
    if (line.size() < 3) return false;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9') return false;
    }
    return true;
}

}  // namespace

std::vector<QString> ReplyReader::Feed(const QByteArray& bytes) {
    std::vector<QString> done;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', from);
        const qsizetype stop = end < 0 ? bytes.size() : end;
        if (!skipping_) {
            // The line's CR may still come: kMaxLine + 1 bytes may wait for their line end.
            if (partial_.size() + (stop - from) > kMaxLine + 1) {
                Overflow();
            } else {
                partial_.append(bytes.constData() + from, stop - from);
            }
        }
        if (end < 0) break;
        from = end + 1;
        // This line end belongs to the dropped line; reading resumes cleanly with the byte after
        // it.
        if (skipping_) {
            skipping_ = false;
            continue;
        }
        TakeLine(std::exchange(partial_, QByteArray()), done);
    }
    // A full buffer whose last byte is not CR can no longer become a valid line, so it is reported
    // now instead of with the next byte.
    if (!skipping_ && partial_.size() == kMaxLine + 1 && !partial_.endsWith('\r')) Overflow();
    return done;
}

void ReplyReader::TakeLine(QByteArray line, std::vector<QString>& done) {
    if (line.endsWith('\r')) line.chop(1);
    if (line.size() > kMaxLine) {
        lineTooLong_ = true;
        return;
    }
    if (!StartsWithCode(line)) return;  // text inside a multi-line reply
    const QString code = QString::fromLatin1(line.left(3));
    const char mark = line.size() > 3 ? line[3] : ' ';
    // Inside "230-", a line "220 x" or "230-more" completes nothing; only "230 done" does.
    if (!multiCode_.isEmpty()) {
        if (code == multiCode_ && mark == ' ') {
            done.push_back(code);
            multiCode_.clear();
        }
    } else if (mark == '-') {
        multiCode_ = code;
    } else {
        done.push_back(code);
    }
}

void ReplyReader::Overflow() {
    partial_.clear();
    skipping_ = true;
    lineTooLong_ = true;
}

void ReplyReader::Reset() {
    partial_.clear();
    multiCode_.clear();
    skipping_ = false;
    lineTooLong_ = false;
}

}  // namespace ftp
