/*
 * Lists a server folder's files in a tree, fetches the chosen ones the cache lacks and passes
 * their local paths on. List and Open go through Start, which runs the transfer on worker_; Relay
 * queues what the run reports to the dialog's thread, where AddFile and ShowProblem touch the
 * widgets. RunEnded is queued when the run finishes and joins the thread. A joinable worker_ marks
 * a run in progress: List and Open do nothing then, and Cancel only raises cancel_flag_.
 * ShowServerBrowser connects the dialog to the code that opens the files.
 */
#include "viewer/main_window/server_browser.h"

#include "decoding/calibration_reader.h"
#include "fetch/cache_folder.h"
#include "fetch/server_login.h"
#include "viewer/orbit_trend/orbit_trend_window.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace viewer {

namespace {

// The program keeps no setting between runs: the dialog offers the last URL of this run.
QString& LastUrl() {
    static QString url;
    return url;
}

// Column 0 of a file row keeps the file's path relative to the listed folder under this role.
// Folder rows leave it unset, and RunEnded and ChosenFiles tell the two apart by that.
constexpr int kRelRole = Qt::UserRole + 1;

}  // namespace

// Hands the lines of a run, which come from its transfer threads, to the dialog's thread.
class ServerBrowser::Relay : public fetch::MirrorOutput {
public:
    explicit Relay(ServerBrowser* browser) : browser_(browser) {}
    void Fetched(const QString&, const QString&, qint64) override {}
    void Problem(const QString& text) override {
        // The text is captured by value because the call runs after this one has returned.
        // browser_ as the context object puts it on the dialog's thread, and Qt drops it if the
        // dialog is destroyed first.
        QMetaObject::invokeMethod(
            browser_, [b = browser_, text] { b->ShowProblem(text); }, Qt::QueuedConnection);
    }
    void Listed(const QByteArray& rel, const fetch::RemoteEntry& entry) override {
        QMetaObject::invokeMethod(
            browser_, [b = browser_, rel, entry] { b->AddFile(rel, entry); }, Qt::QueuedConnection);
    }

private:
    ServerBrowser* browser_;
};

ServerBrowser::ServerBrowser(QWidget* parent)
    : QDialog(parent), relay_(std::make_unique<Relay>(this)) {
    setObjectName(QStringLiteral("ServerBrowser"));
    setWindowTitle(QStringLiteral("Open from Server"));
    auto* layout = new QVBoxLayout(this);

    auto* urlRow = new QHBoxLayout;
    urlRow->addWidget(new QLabel(QStringLiteral("URL"), this));
    url_ = new QLineEdit(LastUrl(), this);
    url_->setObjectName(QStringLiteral("ServerUrl"));
    url_->setPlaceholderText(QStringLiteral("ftp://host/path/ or https://host/path/"));
    urlRow->addWidget(url_, 1);
    auto* list = new QPushButton(QStringLiteral("List"), this);
    list->setObjectName(QStringLiteral("ServerList"));
    urlRow->addWidget(list);
    layout->addLayout(urlRow);

    files_ = new QTreeWidget(this);
    files_->setObjectName(QStringLiteral("ServerFiles"));
    files_->setColumnCount(4);
    files_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"),
                             QStringLiteral("Time (UTC)"), QStringLiteral("Cached")});
    files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    files_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    files_->setSortingEnabled(false);
    layout->addWidget(files_, 1);

    problems_ = new QPlainTextEdit(this);
    problems_->setObjectName(QStringLiteral("ServerErrors"));
    problems_->setReadOnly(true);
    problems_->setMaximumHeight(90);
    problems_->hide();
    layout->addWidget(problems_);

    auto* bottom = new QHBoxLayout;
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("ServerProgress"));
    progress_->setRange(0, 1);
    progress_->setValue(0);
    bottom->addWidget(progress_, 1);
    open_ = new QPushButton(QStringLiteral("Open"), this);
    open_->setObjectName(QStringLiteral("ServerOpen"));
    open_->setDefault(false);
    open_->setAutoDefault(false);
    bottom->addWidget(open_);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("ServerCancel"));
    cancel_->setAutoDefault(false);
    bottom->addWidget(cancel_);
    layout->addLayout(bottom);

    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(100);
    connect(progressTimer_, &QTimer::timeout, this, &ServerBrowser::UpdateProgress);
    connect(url_, &QLineEdit::returnPressed, this, &ServerBrowser::List);
    connect(list, &QPushButton::clicked, this, &ServerBrowser::List);
    connect(open_, &QPushButton::clicked, this, &ServerBrowser::Open);
    connect(cancel_, &QPushButton::clicked, this, &ServerBrowser::Cancel);
    connect(files_, &QTreeWidget::itemDoubleClicked, this, [this] { Open(); });
    resize(640, 460);
}

ServerBrowser::~ServerBrowser() {
    // The thread uses relay_, runProgress_ and cancel_flag_, so it must end before the members are
    // destroyed; destroying a joinable std::thread would also terminate the program. The join
    // blocks the dialog's thread until RunMirror returns, and the flag raised first asks it to
    // return early.
    cancel_flag_ = 1;
    if (worker_.joinable()) worker_.join();
}

void ServerBrowser::ShowProblem(const QString& text) {
    problems_->show();
    problems_->appendPlainText(text);
}

void ServerBrowser::List() {
    // worker_ stays joinable until RunEnded joins it, even when its function has returned, so a
    // second run cannot start before the first is wound up.
    if (worker_.joinable()) return;
    const QString typed = url_->text().trimmed();
    QUrl url(typed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    problems_->clear();
    problems_->hide();
    if (!url.isValid() || url.host().isEmpty() ||
        !QStringList({"ftp", "ftps", "http", "https"}).contains(scheme)) {
        ShowProblem(
            QStringLiteral("Not an ftp://, ftps://, http:// or https:// address of a folder"));
        return;
    }
    LastUrl() = typed;
    given_ = url;
    url.setUserInfo(QString());
    // Makes the path name a folder: /pub becomes /pub/, and an empty path becomes /.
    if (!url.path().endsWith(u'/')) url.setPath(url.path() + u'/');
    QString problem;
    const std::optional<QString> cache = fetch::CacheFolder(url, &problem);
    if (!cache) {
        ShowProblem(problem);
        return;
    }
    folder_ = url;
    cacheDir_ = *cache;
    files_->clear();
    // The tree's clear() has deleted the items, so the pointers to them must go too, or FolderItem
    // would return dead ones.
    folders_.clear();
    Start(true, {});
}

void ServerBrowser::Start(bool listOnly, const QSet<QByteArray>& only) {
    listing_ = listOnly;
    fetch::MirrorOptions options;
    options.Folder = folder_;
    options.Dir = cacheDir_;
    options.Recursive = true;
    options.ListOnly = listOnly;
    options.DryRun = listOnly;
    options.Only = only;
    QString note;
    fetch::TakeLogin(given_, options.Transfer, &note);
    if (!note.isEmpty()) ShowProblem(note);
    options.Transfer.Interrupt = &cancel_flag_;
    options.Transfer.BytesMoved = &runProgress_.BytesMoved;
    runProgress_.FilesDone = 0;
    runProgress_.FilesQueued = 0;
    runProgress_.BytesMoved = 0;
    // Cleared before the thread starts; a flag left over from a cancelled run would interrupt the
    // new one.
    cancel_flag_ = 0;
    if (!listOnly && !QDir().mkpath(cacheDir_)) {
        ShowProblem(QStringLiteral("Cannot make the cache folder %1").arg(cacheDir_));
        return;
    }
    open_->setEnabled(false);
    progress_->setRange(0, 0);
    progressTimer_->start();
    fetch::MirrorOutput* relay = relay_.get();
    // options and relay are copied into the thread, since Start returns while the run goes on. The
    // queued call at its end brings RunEnded to the dialog's thread, where the widgets may be
    // touched.
    worker_ = std::thread([this, options, relay] {
        fetch::MirrorTotals totals;
        std::ignore = fetch::RunMirror(options, *relay, runProgress_, &totals, [] {});
        QMetaObject::invokeMethod(
            this, [this] { RunEnded(); }, Qt::QueuedConnection);
    });
}

void ServerBrowser::UpdateProgress() {
    const qint64 total = runProgress_.FilesQueued.load();
    // A listing, or a fetch with nothing queued yet, keeps the busy bar that Start set with its
    // empty range. With 8 files queued and 3 done, the bar stands at 3 of 8.
    if (listing_ || total == 0) return;
    progress_->setRange(0, static_cast<int>(total));
    progress_->setValue(static_cast<int>(runProgress_.FilesDone.load()));
}

void ServerBrowser::RunEnded() {
    // Queueing this call was the thread's last act, so the join hardly waits; it makes worker_
    // unjoinable, which lets List and Open work again. Open also queues this call without a
    // thread, hence the test.
    if (worker_.joinable()) worker_.join();
    progressTimer_->stop();
    progress_->setRange(0, 1);
    progress_->setValue(listing_ ? 0 : 1);
    open_->setEnabled(true);
    // The cached column after a fetch.
    for (QTreeWidgetItemIterator it(files_); *it; ++it) {
        const QByteArray rel = (*it)->data(0, kRelRole).toByteArray();
        if (rel.isEmpty()) continue;
        (*it)->setText(3, QFileInfo::exists(cacheDir_ + u'/' + QString::fromUtf8(rel))
                              ? QStringLiteral("yes")
                              : QString());
    }
    if (listing_ || cancel_flag_.load() != 0) return;
    QStringList present;
    // Only the paths that exist now are passed on: with three wanted and one not fetched, the
    // other two still open.
    for (const QString& path : wanted_)
        if (QFileInfo::exists(path)) present << path;
    wanted_.clear();
    if (present.isEmpty()) return;
    // Queued: whatever opens them runs after this call, and the dialog is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, present] {
            emit OpenRequested(present);
            close();
        },
        Qt::QueuedConnection);
}

QTreeWidgetItem* ServerBrowser::FolderItem(const QByteArray& folder) {
    if (folder.isEmpty()) return files_->invisibleRootItem();
    if (QTreeWidgetItem* item = folders_.value(folder)) return item;
    // The search starts before the closing slash. For a/b/ (size 4) it starts at 2 and finds the
    // slash at 1, so the parent is a/ and the name b/, cut to b. For a/ it finds none, and the
    // parent is the root.
    const qsizetype slash = folder.lastIndexOf('/', folder.size() - 2);
    QTreeWidgetItem* parent = FolderItem(slash < 0 ? QByteArray() : folder.left(slash + 1));
    QByteArray name = folder.mid(slash + 1);
    name.chop(1);
    auto* item = new QTreeWidgetItem(parent, {QString::fromUtf8(name) + u'/'});
    item->setExpanded(true);
    folders_.insert(folder, item);
    return item;
}

void ServerBrowser::AddFile(const QByteArray& rel, const fetch::RemoteEntry& entry) {
    const qsizetype slash = rel.lastIndexOf('/');
    // For a/b/x.wod the last slash is at 3, which gives the folder a/b/ and the name x.wod.
    // Without a slash the index is -1, so the folder is empty and the file goes under the root.
    QTreeWidgetItem* parent = FolderItem(rel.left(slash + 1));
    const QString size = entry.Size ? QString::number(*entry.Size) : QString();
    QString time;
    if (entry.Time) {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(*entry.Time, Qt::UTC);
        time =
            t.toString(entry.Precision == fetch::TimePrecision::Day ? QStringLiteral("yyyy-MM-dd")
                       : entry.Precision == fetch::TimePrecision::Minute
                           ? QStringLiteral("yyyy-MM-dd hh:mm")
                           : QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    const bool cached = QFileInfo::exists(cacheDir_ + u'/' + QString::fromUtf8(rel));
    auto* item = new QTreeWidgetItem(parent, {QString::fromUtf8(rel.mid(slash + 1)), size, time,
                                              cached ? QStringLiteral("yes") : QString()});
    item->setData(0, kRelRole, rel);
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
}

QStringList ServerBrowser::ChosenFiles() const {
    QStringList rels;
    // A folder stands for the files below it at any depth, so the walk calls itself. A file
    // selected together with its folder is reached twice but listed once.
    std::function<void(QTreeWidgetItem*)> collect = [&](QTreeWidgetItem* item) {
        const QByteArray rel = item->data(0, kRelRole).toByteArray();
        if (!rel.isEmpty()) {
            if (!rels.contains(QString::fromUtf8(rel))) rels << QString::fromUtf8(rel);
            return;
        }
        for (int i = 0; i < item->childCount(); ++i) collect(item->child(i));
    };
    for (QTreeWidgetItem* item : files_->selectedItems()) collect(item);
    return rels;
}

void ServerBrowser::Open() {
    if (worker_.joinable()) return;
    const QStringList rels = ChosenFiles();
    if (rels.isEmpty()) return;
    wanted_.clear();
    QSet<QByteArray> missing;
    for (const QString& rel : rels) {
        const QString local = cacheDir_ + u'/' + rel;
        // wanted_ takes each chosen file, missing only those to fetch: with five chosen and three
        // cached, two are fetched and five are wanted at the end.
        wanted_ << local;
        if (!QFileInfo::exists(local)) missing.insert(rel.toUtf8());
    }
    if (missing.isEmpty()) {
        // All in the cache: no connection.
        listing_ = false;
        QMetaObject::invokeMethod(
            this, [this] { RunEnded(); }, Qt::QueuedConnection);
        return;
    }
    Start(false, missing);
}

void ServerBrowser::Cancel() {
    if (worker_.joinable()) {
        // What is complete stays in the cache; the run ends at its next byte or second.
        cancel_flag_ = 1;
        return;
    }
    reject();
}

}  // namespace viewer

namespace viewer {

void ShowServerBrowser(QWidget* parent, std::function<void(const QString&)> openFile,
                       std::function<void(const QString&, int)> openOrbit) {
    auto* browser = new ServerBrowser(parent);
    browser->setAttribute(Qt::WA_DeleteOnClose);
    // parent is the receiver and the call is queued, so it runs after the browser's handler has
    // returned and does not depend on the browser still existing.
    QObject::connect(
        browser, &ServerBrowser::OpenRequested, parent,
        [parent, openFile, openOrbit](const QStringList& paths) {
            // The count of paths alone decides: a folder that yields one file goes to openFile
            // too.
            if (paths.size() == 1) {
                openFile(paths.front());
                return;
            }
            auto* window = new OrbitTrendWindow(parent);
            window->setAttribute(Qt::WA_DeleteOnClose);
            window->SetOpenOrbit(openOrbit);
            window->show();
            window->Load(paths, wod::CalibrationFilePath());
        },
        Qt::QueuedConnection);
    browser->show();
}

}  // namespace viewer
