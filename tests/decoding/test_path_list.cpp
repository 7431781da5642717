// The packed list of paths a walk keeps: every path comes back as the bytes it was added with,
// whatever its folder and whatever it shares with the name before it.

#include "decoding/path_bytes.h"
#include "decoding/path_list.h"

#include <QTest>

#include <string_view>

class TestPathList : public QObject {
    Q_OBJECT

private slots:
    void pathsComeBackAsAdded_data();
    void pathsComeBackAsAdded();
};

void TestPathList::pathsComeBackAsAdded_data() {
    QTest::addColumn<QByteArrayList>("paths");

    // Names that share their start with the one before, past the names kept whole (every 16th
    // of a folder's run), with a run of folders that comes back.
    QByteArrayList orbits;
    for (int i = 0; i < 40; ++i) {
        const QByteArray folder = i < 20 ? "y/2010-01/" : i < 30 ? "y/2010-02/" : "y/2010-01/";
        orbits << folder + "vexal-A-201001" + QByteArray::number(10 + i / 3) + "-" +
                      QByteArray::number(100000 + i * 7) + ".wod";
    }
    QTest::newRow("orbits of two folders") << orbits;
    // Bytes that are not UTF-8, in folders and names, and a name that is the start of the next.
    QTest::newRow("not UTF-8") << QByteArrayList{
        "d\xe9\xff/lat\xe9\xff.wod", "d\xe9\xff/lat\xe9\xff.wod.wod", "d\xe9\xff/lat\xe9.wod",
        "\xff/\xff\xfe.wod", "x\xe2\x82/\xc3\xa9\xe9.wod"};
    // No folder, the root, a path that ends in a slash, an empty path, and the same path twice.
    QTest::newRow("odd shapes") << QByteArrayList{
        "a.wod", "a.wod", "/b.wod", "/", "c/", "", "c/d.wod", "//e.wod", "new\nline.wod"};
    // More shared bytes than one count tells (255).
    const QByteArray stem(300, 'n');
    QTest::newRow("long names") << QByteArrayList{"f/" + stem + "1.wod", "f/" + stem + "2.wod",
                                                  "f/" + stem.left(200) + ".wod",
                                                  "f/" + stem + "3.wod"};
}

void TestPathList::pathsComeBackAsAdded() {
    QFETCH(QByteArrayList, paths);
    wod::PathList bytes;
    wod::PathList texts;
    for (const QByteArray& path : paths) {
        bytes.Append(std::string_view(path.constData(), std::size_t(path.size())));
        texts.Append(wod::PathFromBytes(path));
    }
    bytes.shrink_to_fit();
    QCOMPARE(bytes.size(), std::size_t(paths.size()));
    QCOMPARE(texts.size(), std::size_t(paths.size()));
    // Asked backwards too: no path depends on the one asked before it.
    for (qsizetype i = paths.size() - 1; i >= 0; --i) {
        const std::size_t at = std::size_t(i);
        QCOMPARE(bytes.Bytes(at), paths[i]);
        QCOMPARE(texts.Bytes(at), paths[i]);
        QCOMPARE(bytes.Path(at), wod::PathFromBytes(paths[i]));
    }
}

QTEST_APPLESS_MAIN(TestPathList)
#include "test_path_list.moc"
