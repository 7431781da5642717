// Reading FTP replies (RFC 959 section 4.2) out of the bytes of the control connection.
#include <QTest>

#include "ftp/session/reply_reader.h"

// Each data row hands a fresh ReplyReader a list of byte chunks, as a socket might deliver them,
// and compares the codes it returns, in order, with the expected ones. The reader keeps its
// unfinished line and any open multi-line reply between Feed calls, so where the bytes are cut
// must not change the result. The overlong rows also check the too-long flag, which lasts until
// Reset.
class TestReplyReader : public QObject {
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void replyLinesAreBounded();
    void overlongLines_data();
    void overlongLines();
};

void TestReplyReader::replies_data() {
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QStringList>("codes");

    QTest::newRow("single") << QByteArrayList{"220 ready\r\n"} << QStringList{"220"};
    QTest::newRow("bare LF") << QByteArrayList{"220 ready\n"} << QStringList{"220"};
    QTest::newRow("code only") << QByteArrayList{"200\r\n"} << QStringList{"200"};
    QTest::newRow("no line end yet") << QByteArrayList{"220 ready"} << QStringList{};
    QTest::newRow("split in the code")
        << QByteArrayList{"2", "2", "0 ready\r", "\n"} << QStringList{"220"};
    QTest::newRow("two in one read")
        << QByteArrayList{"150 go\r\n226 done\r\n"} << QStringList{"150", "226"};
    QTest::newRow("multi-line") << QByteArrayList{"220-Welcome\r\n220-to\r\n220 it\r\n"}
                                << QStringList{"220"};
    // A reply opened by "211-" ends only at a line starting "211 ". The indented 230 and the plain
    // "230 still inside" belong to its text, so one code comes out, not two.
    QTest::newRow("multi-line with other codes inside")
        << QByteArrayList{"211-Features:\r\n 230 not an end\r\n230 still inside\r\n211 End\r\n"}
        << QStringList{"211"};
    // Joined up, the lines are "230-Hello", "230-more", "230 in" and "200 next". The third ends
    // the first reply, although its code is cut between "23" and "0".
    QTest::newRow("multi-line across reads")
        << QByteArrayList{"230-Hel", "lo\r\n230", "-more\r\n23", "0 in\r\n200 next\r\n"}
        << QStringList{"230", "200"};
    QTest::newRow("unfinished multi-line")
        << QByteArrayList{"220-Welcome\r\n220-still\r\n"} << QStringList{};
    QTest::newRow("noise") << QByteArrayList{"hello\r\n\r\n22x\r\n331 ok\r\n"}
                           << QStringList{"331"};
}

void TestReplyReader::replies() {
    QFETCH(QByteArrayList, reads);
    QFETCH(QStringList, codes);
    ftp::ReplyReader reader;
    QStringList got;
    for (const QByteArray& read : reads) {
        for (const QString& code : reader.Feed(read)) got.push_back(code);
    }
    QCOMPARE(got, codes);
}

void TestReplyReader::replyLinesAreBounded() {
    ftp::ReplyReader reader;
    QVERIFY(reader.Feed(QByteArray(200 * 1024, 'x')).empty());
    // The leading CR LF ends the line of x's, so "220 ok" starts a new line and is read normally.
    const std::vector<QString> after = reader.Feed("\r\n220 ok\r\n");
    QCOMPARE(after.size(), std::size_t{1});
    QCOMPARE(after.front(), QStringLiteral("220"));
}

void TestReplyReader::overlongLines_data() {
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<bool>("tooLong");

    constexpr qsizetype kMax = ftp::ReplyReader::kMaxLine;
    // Four bytes of "220 " plus kMax - 4 of filler make kMax. The line end does not count towards
    // the bound.
    const QByteArray full = "220 " + QByteArray(kMax - 4, 'x');  // a line of exactly the bound
    QTest::newRow("at the bound") << QByteArrayList{full + "\r\n"} << QStringList{"220"} << false;
    QTest::newRow("at the bound, bare LF")
        << QByteArrayList{full + "\n"} << QStringList{"220"} << false;
    // A CR right after kMax bytes may be half of a line end, so the line cannot be judged too long
    // until the next byte arrives.
    QTest::newRow("at the bound, CR and LF apart")
        << QByteArrayList{full + "\r", "\n"} << QStringList{"220"} << false;
    QTest::newRow("one byte over") << QByteArrayList{full + "y\r\n"} << QStringList{} << true;
    QTest::newRow("one byte over, bare LF")
        << QByteArrayList{full + "y\n"} << QStringList{} << true;
    QTest::newRow("one byte over, no line end yet")
        << QByteArrayList{full + "y"} << QStringList{} << true;
    // The "y" shows that the CR was part of the line, which is now over the bound.
    QTest::newRow("CR at the bound, then no LF")
        << QByteArrayList{full + "\r", "y"} << QStringList{} << true;
    // The rest of a dropped line is dropped with it, even where it looks like a reply.
    QTest::newRow("tail that looks like a reply")
        << QByteArrayList{QByteArray(kMax + 10, 'x'), "230 not a reply\r\n331 next\r\n"}
        << QStringList{"331"} << true;
    // 40 pieces of 4096 bytes make 163840 bytes without a line end. The "226" that follows still
    // belongs to that line and must not count as a reply.
    QByteArrayList pieces(40, QByteArray(4096, 'x'));
    pieces << "226 still the same line\r\n"
           << "331 next\r\n";
    QTest::newRow("endless line in pieces") << pieces << QStringList{"331"} << true;
    QTest::newRow("replies before it count")
        << QByteArrayList{"220 ready\r\n" + QByteArray(kMax + 2, 'x')} << QStringList{"220"}
        << true;
}

void TestReplyReader::overlongLines() {
    QFETCH(QByteArrayList, reads);
    QFETCH(QStringList, codes);
    QFETCH(bool, tooLong);
    ftp::ReplyReader reader;
    QStringList got;
    for (const QByteArray& read : reads) {
        for (const QString& code : reader.Feed(read)) got.push_back(code);
    }
    QCOMPARE(got, codes);
    // The flag outlasts later good lines: some rows read a valid 331 after the dropped line and
    // still expect true.
    QCOMPARE(reader.LineTooLong(), tooLong);
    // A fresh connection starts clean.
    reader.Reset();
    QVERIFY(!reader.LineTooLong());
    const std::vector<QString> after = reader.Feed("220 ok\r\n");
    // Some rows stop in the middle of an overlong line. If Reset cleared only the flag, this reply
    // would be dropped as the rest of that line.
    QCOMPARE(after, std::vector<QString>{QStringLiteral("220")});
}

QTEST_GUILESS_MAIN(TestReplyReader)
#include "test_reply_reader.moc"
