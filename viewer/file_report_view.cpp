/*
 * Shows a report as rows of labels and values, and keeps a plain text of it for the clipboard.
 * Show and ShowNote both rebuild the rows through Fill and then set plainText_ and the button
 * together, so that copying is offered only for a report. ShownText reads the labels on screen
 * instead, so it also returns a note.
 */
#include "viewer/file_report_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace viewer {

FileReportView::FileReportView(QWidget* parent)
    : QWidget(parent),
      form_(new QFormLayout),
      copy_(new QPushButton(QStringLiteral("Copy Report"))) {
    setObjectName(QStringLiteral("FileReport"));
    form_->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form_->setRowWrapPolicy(QFormLayout::DontWrapRows);

    copy_->setObjectName(QStringLiteral("CopyReport"));
    copy_->setToolTip(QStringLiteral("Copy the report as plain text"));
    connect(copy_, &QPushButton::clicked, this, &FileReportView::Copy);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(copy_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form_);
    layout->addStretch(1);
    layout->addLayout(buttons);

    Show(wod::FileReport{});
}

void FileReportView::Show(const wod::FileReport& report,
                          const std::vector<wod::FileReportLine>& more) {
    std::vector<wod::FileReportLine> lines = wod::FileReportLines(report);
    lines.insert(lines.end(), more.begin(), more.end());
    Fill(lines);
    plainText_ = wod::FileReportText(report);
    // FileReportText covers the report alone, so the extra lines are added here in the form
    // "Label: text", one per line.
    for (const wod::FileReportLine& line : more)
        plainText_ += line.Label + ": " + line.Text + u'\n';
    copy_->setEnabled(true);
}

void FileReportView::ShowNote(const QString& note) {
    Fill({{QStringLiteral("File"), note}});
    plainText_.clear();
    copy_->setEnabled(false);
}

void FileReportView::Fill(const std::vector<wod::FileReportLine>& lines) {
    while (form_->rowCount() > 0) form_->removeRow(0);
    // removeRow() has deleted the labels, so the pointers kept in rows_ must go before anything
    // reads them.
    rows_.clear();
    QFont bold = font();
    bold.setBold(true);
    for (const wod::FileReportLine& line : lines) {
        auto* label = new QLabel(line.Label, this);
        label->setFont(bold);
        auto* value = new QLabel(line.Text, this);
        value->setWordWrap(true);
        // Left to itself, QLabel guesses the format and would render a value that looks like HTML
        // instead of showing its characters.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form_->addRow(label, value);
        rows_.emplace_back(label, value);
    }
}

QString FileReportView::ShownText() const {
    QString text;
    for (const auto& [label, value] : rows_)
        text += label->text() + QStringLiteral(": ") + value->text() + u'\n';
    return text;
}

void FileReportView::Copy() const {
    if (!plainText_.isEmpty()) QApplication::clipboard()->setText(plainText_);
}

}  // namespace viewer
