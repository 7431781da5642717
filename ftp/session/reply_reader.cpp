#include "reply_reader.h"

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
    partial_.append(bytes);
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = partial_.indexOf('\n', from);
        if (end < 0) break;
        QByteArray line = partial_.mid(from, end - from);
        from = end + 1;
        if (line.endsWith('\r')) line.chop(1);
        if (!StartsWithCode(line)) continue;  // text inside a multi-line reply
        const QString code = QString::fromLatin1(line.left(3));
        const char mark = line.size() > 3 ? line[3] : ' ';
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
    partial_.remove(0, from);
    if (partial_.size() > kMaxLine) partial_.clear();
    return done;
}

void ReplyReader::Reset() {
    partial_.clear();
    multiCode_.clear();
}

}  // namespace ftp
