#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace viewer {

// The file-open dialog of the open command. It holds the initial directory, the filter and the
// filter index, shows Qt's own dialog (never the desktop's native one, so that the one filter
// entry reads as given and matches every file) and keeps the chosen file name. A test replaces
// the dialog with SetChooser().
class CommonDialog : public QObject {
    Q_OBJECT

public:
    using Chooser = std::function<QString(const CommonDialog& dialog)>;

    explicit CommonDialog(QWidget* owner);

    QString InitDir;
    // A Qt name filter: "Label (patterns)".
    QString Filter;
    int FilterIndex = 1;
    // Where the dialog starts when InitDir cannot be browsed (the folder of the last file
    // opened); the current folder when empty or gone.
    QString FallbackDir;

    // The folder the dialog starts in: InitDir when it is a folder here, else FallbackDir when it
    // is one, else the current folder.
    QString StartFolder() const;

    // Shows the dialog modally; FileName() is then the chosen path, or empty when cancelled.
    void ShowOpen();
    const QString& FileName() const { return fileName_; }

    void SetChooser(Chooser chooser) { chooser_ = std::move(chooser); }

private:
    QString RunFileDialog() const;

    QWidget* owner_;
    QString fileName_;
    Chooser chooser_;
};

}  // namespace viewer
