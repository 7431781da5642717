/*
 * Asks for one existing file and keeps its path. ShowOpen takes the answer from the chooser when
 * one is set, otherwise from a modal Qt dialog filled from the public fields. Either result
 * replaces the previous name, so cancelling the dialog leaves it empty.
 */
#include "viewer/toolkit/common_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>
#include <QWidget>

namespace viewer {

CommonDialog::CommonDialog(QWidget* owner) : QObject(owner), owner_(owner) {
    setObjectName(QStringLiteral("CommonDialog1"));
}

void CommonDialog::ShowOpen() { fileName_ = chooser_ ? chooser_(*this) : RunFileDialog(); }

QString CommonDialog::StartFolder() const {
    // The archive is a remote address the dialog cannot browse.
    for (const QString& folder : {InitDir, FallbackDir}) {
        const QFileInfo info(folder);
        if (!folder.isEmpty() && info.isDir()) return info.absoluteFilePath();
    }
    return QDir::currentPath();
}

QString CommonDialog::RunFileDialog() const {
    QFileDialog dialog(owner_);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const QStringList filters = Filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    dialog.setNameFilters(filters);
    // FilterIndex counts from 1: with two entries, 2 selects filters[1]. An index outside the
    // list, as with an empty Filter, leaves the dialog's own choice.
    if (FilterIndex >= 1 && FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[FilterIndex - 1]);
    dialog.setDirectory(StartFolder());
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

}  // namespace viewer
