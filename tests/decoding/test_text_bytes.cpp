// The byte-level conversions: calibration text in Windows-1252 or UTF-8, and paths of any bytes.

#include "decoding/path_bytes.h"
#include "decoding/text_encoding.h"

#include <QTest>

using namespace wod;

namespace {

// Windows-1252 one byte at a time, as the code page's table reads.
QString Reference1252(const QByteArray& bytes) {
    // One entry for each byte from 0x80 to 0x9F, indexed by the byte less 0x80: 0x80 reads entry 0
    // and 0x9F entry 31. Bytes outside that range do not use the table.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    QString text;
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up are negative; without the cast the range test
        // would miss them.
        const auto b = static_cast<unsigned char>(c);
        // A byte outside the table becomes the code point of the same number, for example 0xE9
        // becomes U+00E9.
        text += QChar(b >= 0x80 && b <= 0x9F ? kHigh[b - 0x80] : char16_t{b});
    }
    return text;
}

}  // namespace

class TestTextBytes : public QObject {
    Q_OBJECT

private slots:
    // Each byte value at each place of an eight-byte word, amid ASCII and amid high bytes.
    void windows1252EveryByteEveryPlace() {
        for (int value = 0; value < 256; ++value) {
            // Nineteen bytes make two full eight-byte words and a tail of three, so the value is
            // tried in both words and in the left-over bytes.
            for (int place = 0; place < 19; ++place) {
                // The second filler is a high byte that lies outside the table, so its neighbours
                // are not ASCII and yet keep their own number.
                for (const char fill : {'a', '\xA0'}) {
                    QByteArray bytes(19, fill);
                    bytes[place] = char(value);
                    QCOMPARE(FromWindows1252(bytes), Reference1252(bytes));
                }
            }
        }
    }

    // Valid UTF-8 is told from the rest wherever a sequence starts.
    void utf8ValidityAtEveryPlace() {
        // The refused ones are, in order: a lead byte without its continuation, an overlong form
        // of the slash, a surrogate, a code point above U+10FFFF, a continuation byte alone, and a
        // byte UTF-8 never uses.
        const QList<QPair<QByteArray, bool>> sequences{
            {"\xC3\xA9", true},
            {"\xE2\x82\xAC", true},
            {"\xF0\x9F\x98\x80", true},
            {"\xC3", false},
            {"\xC0\xAF", false},
            {"\xED\xA0\x80", false},
            {"\xF4\x90\x80\x80", false},
            {"\x80", false},
            {"\xFF", false},
        };
        for (const auto& [sequence, valid] : sequences) {
            for (int place = 0; place < 17; ++place) {
                // The prefix moves the start through offsets 0 to 16. The nine letters behind it
                // mean that a cut-off sequence meets a wrong byte here, not the end of the text.
                const QByteArray bytes = QByteArray(place, 'x') + sequence + QByteArray(9, 'y');
                QCOMPARE(IsValidUtf8(bytes), valid);
            }
        }
    }

    void pathBytesRoundTrip_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");  // empty: not checked
        QTest::newRow("ASCII") << QByteArray("/tmp/orbit.wod") << QString("/tmp/orbit.wod");
        QTest::newRow("valid UTF-8") << QByteArray("/d\xC3\xA9/\xF0\x9F\x98\x80.wod")
                                     << QString::fromUtf8("/d\xC3\xA9/\xF0\x9F\x98\x80.wod");
        QTest::newRow("Latin-1 bytes") << QByteArray("lat\xE9\xFF.wod") << QString();
        QTest::newRow("cut-off sequence") << QByteArray("x\xE2\x82") << QString();
        // The literal is split because a hex escape takes in every hex digit that follows, and the
        // letter b is one.
        QTest::newRow("overlong slash") << QByteArray(
                                               "a\xC0\xAF"
                                               "b")
                                        << QString();
        // These bytes would decode to U+DCE9, a lone surrogate that UTF-8 does not allow, and they
        // must come back as the same three bytes.
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xB3\xA9") << QString();
        // In rising order all the continuation bytes come before the lead bytes, so no two
        // neighbours form a valid sequence and each byte must survive by itself.
        QTest::newRow("every high byte") << [] {
            QByteArray all;
            for (int b = 0x80; b < 0x100; ++b) all += char(b);
            return all;
        }() << QString();
    }
    void pathBytesRoundTrip() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const QString path = PathFromBytes(bytes);
        // This is the rule for paths: bytes to text and back gives the same bytes, whether or not
        // they are UTF-8.
        QCOMPARE(PathBytes(path), bytes);
        if (!text.isEmpty()) QCOMPARE(path, text);
        // Valid text of the path's own is valid UTF-8 again.
        QCOMPARE(PathBytes(QString::fromUtf8("\xC3\xA9")), QByteArray("\xC3\xA9"));
    }

    // The quoting `ls --quoting-style=shell-escape` gives, for a name with a control character;
    // every other name as it is.
    void shellQuoting_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("shown");
        const auto row = [](const char* tag, const QByteArray& name, const QByteArray& shown) {
            QTest::newRow(tag) << name << shown;
        };
        // The first four rows hold no control character, so the name comes back unquoted, even
        // with spaces, quotes or invalid bytes in it.
        row("plain", "orbit.wod", "orbit.wod");
        row("spaces and quotes stay", "it's a \"b\" $x.wod", "it's a \"b\" $x.wod");
        row("invalid UTF-8 alone stays", "lat\xE9\xFF.wod", "lat\xE9\xFF.wod");
        row("valid UTF-8 stays", "d\xC3\xA9j\xC3\xA0.wod", "d\xC3\xA9j\xC3\xA0.wod");
        row("a newline", "new\nline.wod", "'new'$'\\n''line.wod'");
        // The plain part before the escape is written even when empty, hence the leading ''. The
        // next row shows that nothing is added after an escape that ends the name.
        row("leading", "\nlead", "''$'\\n''lead'");
        row("trailing", "a b\r", "'a b'$'\\r'");
        // Neighbouring control characters share one $'...' part.
        row("a run of them", "a\n\tb", "'a'$'\\n\\t''b'");
        row("every named escape", "\a\b\t\n\v\f\r", "''$'\\a\\b\\t\\n\\v\\f\\r'");
        // Control characters without a letter escape become three octal digits: 0x1B is 27,
        // written 033.
        row("octal", QByteArray("x\x01y\x1B", 4), "'x'$'\\001''y'$'\\033'");
        row("DEL", "sp\x7F$x", "'sp'$'\\177''$x'");
        row("C1 as its bytes", "c1\xC2\x85z", "'c1'$'\\302\\205''z'");
        // A single quote cannot stand inside single quotes, so the quoted part is closed, \' is
        // written, and a new part is opened.
        row("a quote", "it's\nx", "'it'\\''s'$'\\n''x'");
        row("a backslash", "a\\\nb", "'a\\'$'\\n''b'");
        // The byte 0xFF stays raw in a name without control characters, but once the name is
        // quoted it turns into octal 377 and shares the part with the newline.
        row("invalid UTF-8 beside one", "bad\xFF\n", "'bad'$'\\377\\n'");
        row("folders too", "d\n/x.wod", "'d'$'\\n''/x.wod'");
    }
    void shellQuoting() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, shown);
        // The name goes in and out through the path conversions, so bytes that are not UTF-8 reach
        // the comparison unchanged.
        QCOMPARE(PathBytes(wod::ShellQuoted(PathFromBytes(name))), shown);
    }
};

QTEST_GUILESS_MAIN(TestTextBytes)
#include "test_text_bytes.moc"
