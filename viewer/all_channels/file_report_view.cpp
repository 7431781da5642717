/*
 * Shows a report as a form of label and value rows and keeps the matching plain text for the
 * clipboard. Show and ShowNote both rebuild the rows through Fill, then set the text and the
 * button's state to suit. Copy takes the stored text, while ShownText reads the labels back, so a
 * note can be read there but not copied.
 */
#include "viewer/all_channels/file_report_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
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

    // Needs form_ and copy_ in place; it gives the page its rows and text before the first call
    // from outside.
    Show(wod::FileReport{});
}

void FileReportView::Show(const wod::FileReport& report,
                          const std::vector<wod::FileReportLine>& more) {
    Fill(wod::FileReportLines(report), more);
    plainText_ = wod::FileReportText(report);
    // Each extra line keeps its own label here, even where Fill joins several into one row.
    for (const wod::FileReportLine& line : more)
        plainText_ += line.Label + ": " + line.Text + u'\n';
    copy_->setEnabled(true);
}

void FileReportView::ShowNote(const QString& note) {
    Fill({{QStringLiteral("File"), note}});
    plainText_.clear();
    copy_->setEnabled(false);
}

void FileReportView::Fill(const std::vector<wod::FileReportLine>& lines,
                          const std::vector<wod::FileReportLine>& more) {
    while (form_->rowCount() > 0) form_->removeRow(0);
    // removeRow deletes the row's labels, so the pointers kept here are stale and must go before
    // new ones are added.
    rows_.clear();
    QFont bold = font();
    bold.setBold(true);
    auto add = [&](const QString& labelText, const QString& text, bool several) {
        auto* label = new QLabel(labelText, this);
        label->setFont(bold);
        auto* value = new QLabel(text, this);
        value->setWordWrap(!several);
        // Text that looks like markup is shown as it is written.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form_->addRow(label, value);
        rows_.push_back({label, value, several});
    };
    for (const wod::FileReportLine& line : lines) add(line.Label, line.Text, false);
    // Joins only neighbours of equal label: A, A, B gives two rows, but A, B, A gives three. The
    // inner loop takes at least line i, so i moves on.
    for (std::size_t i = 0; i < more.size();) {
        QStringList texts;
        std::size_t j = i;
        for (; j < more.size() && more[j].Label == more[i].Label; ++j) texts << more[j].Text;
        add(more[i].Label, texts.join(u'\n'), true);
        i = j;
    }
}

QString FileReportView::ShownText() const {
    QString text;
    for (const Row& row : rows_) {
        // Splits a joined value again, so that each of its lines gets the label.
        const QStringList lines =
            row.Several ? row.Value->text().split(u'\n') : QStringList{row.Value->text()};
        for (const QString& line : lines)
            text += row.Label->text() + QStringLiteral(": ") + line + u'\n';
    }
    return text;
}

void FileReportView::Copy() const {
    if (!plainText_.isEmpty()) QApplication::clipboard()->setText(plainText_);
}

}  // namespace viewer
