#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace ftp {

// Turns the bytes of an FTP control connection into complete replies (RFC 959 section 4.2):
// "123 text" on one line, or "123-" up to the first line that starts with "123 ".
class ReplyReader {
public:
    // Feeds what arrived; returns the codes of the replies it completed, in order.
    std::vector<QString> Feed(const QByteArray& bytes);
    void Reset();

private:
    // A line longer than this without a line end is not a reply; keep memory bounded.
    static constexpr qsizetype kMaxLine = 64 * 1024;

    QByteArray partial_;
    QString multiCode_;
};

}  // namespace ftp
