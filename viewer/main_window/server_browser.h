#pragma once

#include "fetch/mirror_run.h"

#include <QDialog>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace viewer {

// "Open from Server…": the WOD files of an archive server's folder (FTP or HTTP), listed with
// their size, time and whether the cache holds them; "Open" fetches what the cache lacks into
// the cache folder (the one wodfetch keeps), then offers the local files through
// OpenRequested. The transfers run on threads of their own: the window stays responsive.
class ServerBrowser : public QDialog {
    Q_OBJECT

public:
    explicit ServerBrowser(QWidget* parent = nullptr);
    ~ServerBrowser() override;

signals:
    // The local copies of what was chosen, once each is in the cache; emitted from a queued
    // call, never from within a click's handler.
    void OpenRequested(const QStringList& paths);

private:
    class Relay;
    void List();
    void Open();
    void Cancel();
    void Start(bool listOnly, const QSet<QByteArray>& only);
    void RunEnded();
    void AddFile(const QByteArray& rel, const fetch::RemoteEntry& entry);
    void ShowProblem(const QString& text);
    void UpdateProgress();
    QTreeWidgetItem* FolderItem(const QByteArray& folder);
    QStringList ChosenFiles() const;

    QLineEdit* url_;
    QTreeWidget* files_;
    QPushButton* open_;
    QPushButton* cancel_;
    QProgressBar* progress_;
    QPlainTextEdit* problems_;
    QTimer* progressTimer_;

    QUrl folder_;  // what the tree shows, without user or password
    QUrl given_;   // as typed, for the login
    QString cacheDir_;
    QHash<QByteArray, QTreeWidgetItem*> folders_;
    QStringList wanted_;  // the local paths the running fetch is for
    bool listing_ = false;

    std::thread worker_;
    std::atomic<int> cancel_flag_{0};
    fetch::MirrorProgress runProgress_;
    std::unique_ptr<Relay> relay_;
};

}  // namespace viewer

namespace viewer {

// Shows the server browser beside parent. Its files open after its handlers have returned: one
// by openFile, as a dropped file opens; several, or a folder's, in an Orbit Trend window whose
// "Open This Orbit" goes to openOrbit.
void ShowServerBrowser(QWidget* parent, std::function<void(const QString&)> openFile,
                       std::function<void(const QString&, int)> openOrbit);

}  // namespace viewer
