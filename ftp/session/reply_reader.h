#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace ftp {

// Turns the bytes of an FTP control connection into complete replies (RFC 959 section 4.2):
// "123 text" on one line, or "123-" up to the first line that starts with "123 ".
class ReplyReader {
public:
    // The longest reply line, without its line end. A longer one is no reply: it is dropped
    // whole, up to its line end, and reported by LineTooLong(). What is kept of a line never
    // exceeds this, so memory stays bounded whatever the server sends.
    static constexpr qsizetype kMaxLine = 64 * 1024;

    // Feeds what arrived; returns the codes of the replies it completed, in order.
    std::vector<QString> Feed(const QByteArray& bytes);
    // A line longer than kMaxLine has come since the last Reset.
    [[nodiscard]] bool LineTooLong() const { return lineTooLong_; }
    void Reset();

private:
    void TakeLine(QByteArray line, std::vector<QString>& done);
    void Overflow();

    QByteArray partial_;
    QString multiCode_;
    bool skipping_ = false;  // inside a dropped line, until its line end
    bool lineTooLong_ = false;
};

}  // namespace ftp
