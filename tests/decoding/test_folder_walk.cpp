// The one walk of a folder that wod2csv and the windows share: which entries it takes, in
// which order, and what it says of a folder it cannot list.

#include "decoding/folder_walk.h"
#include "decoding/path_bytes.h"
#include "decoding/wod_reader.h"
#include "wod_fixtures.h"

#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <string>

using wod::FolderEntry;

namespace {

// The walk as lines: a path below root, "!" before a folder that could not be listed.
QStringList Lines(const std::vector<FolderEntry>& entries, const QString& root) {
    QStringList lines;
    for (const FolderEntry& entry : entries) {
        QString path = entry.Path;
        if (path.startsWith(root + u'/')) path = path.mid(root.size() + 1);
        lines << (entry.Unreadable ? u'!' + path : path);
    }
    return lines;
}

}  // namespace

class TestFolderWalk : public QObject {
    Q_OBJECT

    std::unique_ptr<wodtest::TemporaryFolder> dir_;

    QByteArray Root() const { return QFile::encodeName(dir_->path()); }

    // Makes the file root/name (any bytes; its folders too) with bytes in it.
    bool Make(const QByteArray& name, const QByteArray& bytes = QByteArray()) const {
        for (qsizetype slash = name.indexOf('/'); slash >= 0;
             slash = name.indexOf('/', slash + 1)) {
            const QByteArray folder = Root() + '/' + name.left(slash);
            if (::mkdir(folder.constData(), 0755) != 0 && errno != EEXIST) return false;
        }
        const int fd = ::open((Root() + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return false;
        const bool written =
            ::write(fd, bytes.constData(), std::size_t(bytes.size())) == ssize_t(bytes.size());
        return ::close(fd) == 0 && written;
    }
    bool MakeFolder(const QByteArray& name) const {
        return ::mkdir((Root() + '/' + name).constData(), 0755) == 0;
    }
    bool Link(const QByteArray& target, const QByteArray& name) const {
        return ::symlink(target.constData(), (Root() + '/' + name).constData()) == 0;
    }

private slots:
    void init() {
        dir_ = std::make_unique<wodtest::TemporaryFolder>();
        QVERIFY(dir_->isValid());
    }
    void cleanup() { dir_.reset(); }

    // Every name ending in ".wod" in any case, hidden ones and those of hidden folders too,
    // sorted by the bytes of the whole path (so "B" before "a", and "b/..." after "b.wod").
    void takesWodFilesInByteOrder() {
        for (const char* name :
             {"b/orbit2.WOD", "a.wod", "b/c/deep.Wod", "b/notes.txt", "b/wod", "B.wod",
              ".hidden.wod", ".cache/x.wod", "b.wod", "b-1.wod", ".wod", "a.wod.bak"}) {
            QVERIFY2(Make(name), name);
        }
        QVERIFY(MakeFolder("folder.wod"));
        const QString root = dir_->path();
        const QStringList all{".cache/x.wod", ".hidden.wod", ".wod",         "B.wod",       "a.wod",
                              "b-1.wod",      "b.wod",       "b/c/deep.Wod", "b/orbit2.WOD"};
        QCOMPARE(Lines(wod::WalkWodFolder(root, true), root), all);
        QStringList found;
        for (const QString& path : wod::FindWodFiles(root)) found << path.mid(root.size() + 1);
        QCOMPARE(found, all);
        QCOMPARE(Lines(wod::WalkWodFolder(root, false), root),
                 (QStringList{".hidden.wod", ".wod", "B.wod", "a.wod", "b-1.wod", "b.wod"}));
        // Trailing slashes are not doubled into the paths.
        QCOMPARE(Lines(wod::WalkWodFolder(root + "//", false), root).first(), ".hidden.wod");
    }

    // What an entry named "x.wod" is decides whether it is taken.
    void takesWhatReadsAsAFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("walk");
        QTest::newRow("regular file") << "file" << QStringList{"x.wod"};
        QTest::newRow("link to a file") << "link to a file" << QStringList{"x.wod"};
        QTest::newRow("link to a folder: not entered") << "link to a folder" << QStringList();
        QTest::newRow("broken link") << "broken link" << QStringList();
        QTest::newRow("FIFO") << "fifo" << QStringList();
        QTest::newRow("link to a FIFO") << "link to a fifo" << QStringList();
        QTest::newRow("socket") << "socket" << QStringList();
        QTest::newRow("folder: entered") << "folder" << QStringList{"x.wod/in.wod"};
    }
    void takesWhatReadsAsAFile() {
        QFETCH(QString, kind);
        QFETCH(QStringList, walk);
        // Outside the walked folder, so that only the entry leads there.
        QVERIFY(MakeFolder("outside"));
        QVERIFY(Make("outside/in.wod"));
        QVERIFY(MakeFolder("root"));
        const QByteArray root = Root() + "/root";
        int socketFd = -1;
        if (kind == "file") QVERIFY(Make("root/x.wod"));
        if (kind == "link to a file") {
            QVERIFY(Make("root/target.bin"));
            QVERIFY(Link("target.bin", "root/x.wod"));
        }
        if (kind == "link to a folder") QVERIFY(Link("../outside", "root/x.wod"));
        if (kind == "broken link") QVERIFY(Link("nowhere.wod", "root/x.wod"));
        if (kind == "fifo") QVERIFY(::mkfifo((root + "/x.wod").constData(), 0644) == 0);
        if (kind == "link to a fifo") {
            QVERIFY(::mkfifo((root + "/pipe").constData(), 0644) == 0);
            QVERIFY(Link("pipe", "root/x.wod"));
        }
        if (kind == "socket") {
            QVERIFY(wodtest::MakeSpecialFile(QFile::decodeName(root + "/x.wod"),
                                             wodtest::SpecialFile::Socket, socketFd));
        }
        if (kind == "folder") QVERIFY(Make("root/x.wod/in.wod"));
        const QString rootPath = QFile::decodeName(root);
        QCOMPARE(Lines(wod::WalkWodFolder(rootPath, true), rootPath), walk);
        if (socketFd >= 0) ::close(socketFd);
    }

    // A name that is not valid UTF-8 comes back as the bytes it is, in byte order among the
    // others, and reads: the windows' walk once decoded such names into text that named no file.
    void namesOfAnyBytesReadBack() {
        const QByteArray orbit = wodtest::WodFileOfFrames({1}, 2);
        QVERIFY(Make("lat\xe9\xff.wod", orbit));
        QVERIFY(Make("\xc3\xa9t\xc3\xa9.wod", orbit));  // "été", valid UTF-8
        QVERIFY(Make("\xff/deep.wod", orbit));
        QVERIFY(Make("z.wod", orbit));
        const std::vector<FolderEntry> walk = wod::WalkWodFolder(dir_->path(), true);
        QByteArrayList names;
        for (const FolderEntry& entry : walk) {
            names << wod::PathBytes(entry.Path).mid(Root().size() + 1);
        }
        QCOMPARE(names, (QByteArrayList{"lat\xe9\xff.wod", "z.wod", "\xc3\xa9t\xc3\xa9.wod",
                                        "\xff/deep.wod"}));
        for (const QString& path : wod::FindWodFiles(dir_->path())) {
            const wod::WodReadResult read = wod::ReadWodFile(path);
            QVERIFY2(read.Ok(), qPrintable(wod::ShellQuoted(path)));
        }
    }

    // A folder that cannot be listed takes its place among the files, with the reason, and the
    // rest is still walked: here one whose path is longer than the system takes, which holds
    // for every user, root too.
    void folderTooDeepToList() {
        QVERIFY(Make("a.wod"));
        QVERIFY(Make("z.wod"));
        const std::string part(250, 'd');
        int fd = ::open(Root().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QByteArray path = Root();
        QByteArray unlistable;
        for (int level = 0; level < 20; ++level) {
            QVERIFY(::mkdirat(fd, part.c_str(), 0755) == 0);
            const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            QVERIFY(next >= 0);
            fd = next;
            path += '/' + QByteArray::fromStdString(part);
            if (unlistable.isEmpty() && path.size() >= PATH_MAX) unlistable = path;
            if (unlistable.isEmpty()) {
                const int file = ::openat(fd, "in.wod", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                QVERIFY(file >= 0);
                ::close(file);
            }
        }
        ::close(fd);
        QVERIFY(!unlistable.isEmpty());
        const std::vector<FolderEntry> walk = wod::WalkWodFolder(dir_->path(), true);
        QVERIFY(walk.size() > 3);
        QCOMPARE(wod::PathBytes(walk.front().Path), Root() + "/a.wod");
        QCOMPARE(wod::PathBytes(walk.back().Path), Root() + "/z.wod");
        int unreadable = 0;
        for (std::size_t i = 1; i + 1 < walk.size(); ++i) {
            const QByteArray bytes = wod::PathBytes(walk[i].Path);
            if (walk[i].Unreadable) {
                ++unreadable;
                QCOMPARE(bytes, unlistable);
                QCOMPARE(walk[i].Error, ENAMETOOLONG);
                QCOMPARE(i, std::size_t(1));  // "d..." sorts before "in.wod": deepest first
            } else {
                QVERIFY(bytes.endsWith("/in.wod"));
                QVERIFY(!walk[i].Error);
            }
        }
        QCOMPARE(unreadable, 1);
        // The windows' list passes over it.
        QCOMPARE(wod::FindWodFiles(dir_->path()).size(), qsizetype(walk.size() - 1));
    }

    // The same for a folder closed to the user; one that can be listed but not searched gives
    // nothing.
    void folderThatCannotBeRead() {
        if (::geteuid() == 0) QSKIP("permissions do not hold back root");
        QVERIFY(Make("a.wod"));
        QVERIFY(Make("closed/inside.wod"));
        QVERIFY(Make("unsearchable/inside.wod"));
        QVERIFY(Make("z.wod"));
        const QByteArray closed = Root() + "/closed";
        const QByteArray unsearchable = Root() + "/unsearchable";
        QVERIFY(::chmod(closed.constData(), 0) == 0);
        QVERIFY(::chmod(unsearchable.constData(), S_IRUSR) == 0);
        const QString root = dir_->path();
        const std::vector<FolderEntry> walk = wod::WalkWodFolder(root, true);
        QCOMPARE(Lines(walk, root), (QStringList{"a.wod", "!closed", "z.wod"}));
        QCOMPARE(walk[1].Error, EACCES);
        QCOMPARE(Lines(wod::WalkWodFolder(root, false), root), (QStringList{"a.wod", "z.wod"}));
        QCOMPARE(wod::FindWodFiles(root), (QStringList{root + "/a.wod", root + "/z.wod"}));
        const std::vector<FolderEntry> top = wod::WalkWodFolder(QFile::decodeName(closed), true);
        QCOMPARE(top.size(), std::size_t(1));
        QVERIFY(top[0].Unreadable);
        QVERIFY(wod::FindWodFiles(QFile::decodeName(closed)).isEmpty());
    }

    void isFolder() {
        QVERIFY(MakeFolder("sub"));
        QVERIFY(Make("file.wod"));
        QVERIFY(Link("sub", "to-sub"));
        QVERIFY(Link("file.wod", "to-file"));
        const QString root = dir_->path();
        QVERIFY(wod::IsFolder(root));
        QVERIFY(wod::IsFolder(root + "/sub"));
        QVERIFY(wod::IsFolder(root + "/to-sub"));
        QVERIFY(!wod::IsFolder(root + "/to-file"));
        QVERIFY(!wod::IsFolder(root + "/file.wod"));
        QVERIFY(!wod::IsFolder(root + "/none"));
        QVERIFY(!wod::IsFolder(QString()));
    }
};

QTEST_GUILESS_MAIN(TestFolderWalk)
#include "test_folder_walk.moc"
