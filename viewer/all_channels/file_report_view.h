#pragma once

#include "decoding/file_report.h"

#include <QString>
#include <QWidget>

#include <vector>

class QFormLayout;
class QLabel;
class QPushButton;

namespace viewer {

// The "File" page of the All Channels window: the facts of a file report, one row per fact,
// the values selectable, and a button that copies the report as plain text.
class FileReportView : public QWidget {
    Q_OBJECT

public:
    explicit FileReportView(QWidget* parent = nullptr);

    // The report's facts, then the lines given (the file's excursions, say): those of one label
    // in one row, a line each, so that a long list costs one label.
    void Show(const wod::FileReport& report, const std::vector<wod::FileReportLine>& more = {});
    // A line in place of the facts while a decode runs.
    void ShowNote(const QString& note);

    // What the page shows, "Label: text" lines ended by LF, read from its labels.
    QString ShownText() const;

private:
    void Fill(const std::vector<wod::FileReportLine>& lines,
              const std::vector<wod::FileReportLine>& more = {});
    void Copy() const;

    QFormLayout* form_;
    QPushButton* copy_;
    struct Row {
        QLabel* Label;
        QLabel* Value;
        bool Several;  // a line of the value for each line given
    };
    std::vector<Row> rows_;
    QString plainText_;
};

}  // namespace viewer
