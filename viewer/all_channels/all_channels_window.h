#pragma once

#include <QModelIndex>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTableView;
class QTabWidget;

namespace viewer {

class ChannelSortFilter;
class ChannelTableModel;
class FileReportView;
class Form1;
class LineChart;

// The "All Channels" window: every channel of the file in a table that follows the main
// window's frame selector, sorts by any column, filters by a typed text and copies its selected
// rows; a chart of the selected row's channel over the whole file, or of several selected rows'
// channels in lanes; and, on a second page, the file's own report. A double-click on one of the
// first 30 rows also selects that row in the main window, as a click on its radio button would.
class AllChannelsWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr char kCaption[] = "All Channels";
    // The most lanes the chart stacks; of more selected rows, the first ones in the table.
    static constexpr std::size_t kMaxLanes = 8;

    // A window of the main window, shown not modal; it follows the main window's open commands.
    explicit AllChannelsWindow(Form1& form);

    QTabWidget* Tabs() const { return tabs_; }
    QTableView* Table() const { return table_; }
    QLineEdit* Filter() const { return filter_; }
    QCheckBox* LimitsOnly() const { return limitsOnly_; }
    // Why the limits file is not used, shown above the table; hidden when there is nothing to say.
    QLabel* LimitsError() const { return limitsError_; }
    LineChart& Chart() const { return *chart_; }
    FileReportView& Report() const { return *report_; }
    ChannelTableModel& Model() const { return *model_; }
    ChannelSortFilter& Sorted() const { return *sorted_; }
    QAction* CopyAction() const { return copy_; }

    // The channel-list position the chart shows (its first lane's), 0 for none.
    int PlottedPosition() const { return plotted_; }
    // The positions of every lane, top to bottom; one for a single channel, none for none.
    const std::vector<int>& PlottedPositions() const { return plottedPositions_; }
    // The chart's caption: "Ch: <Id> = <Name>  [ <Unit> ]"; with lanes, "<N> channels: <Id>, ...".
    QString ChartCaption() const;
    // Beside the caption when more rows are selected than the chart has lanes for.
    QLabel* LanesNote() const { return lanesNote_; }
    // The frame line above the table.
    QString FrameText() const;

    // Copies the selected rows to the clipboard as tab-separated text; returns the text.
    QString CopySelectedRows();

    // Shows a frame's raw samples and values: what a change of the main window's frame selector
    // does here.
    void FollowFrame(int position);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnDecodeStarting(const QString& path);
    void OnOpenEnded();
    // A new current row or selection: two selected rows or more are charted in lanes, one alone,
    // and with none selected the current row.
    void OnChoiceChanged();
    // The selected rows' positions in the table's order.
    std::vector<int> SelectedPositions() const;
    void OnDoubleClicked(const QModelIndex& index);
    void OnFilterEdited(const QString& text);
    void OnLimitsOnlyToggled(bool only);
    // The File tab's report of the tables' file; its excursions are listed once the tab is
    // shown, since those of a long file cost their texts.
    void ShowReport();
    void OnTabChanged();

    // Rows from the tables when they hold a whole file, none otherwise; then the frame, the
    // selection and the chart.
    void RefreshRows();
    void SelectPosition(int position);
    void Plot(std::vector<int> positions);
    void ClearChart();
    void ShowFramePosition();

    Form1& form_;
    QTabWidget* tabs_;
    QLineEdit* filter_;
    QCheckBox* limitsOnly_;
    QLabel* limitsError_;
    QLineEdit* frame_;
    QTableView* table_;
    QLabel* caption_;
    QLabel* lanesNote_;
    LineChart* chart_;
    FileReportView* report_;
    ChannelTableModel* model_;
    ChannelSortFilter* sorted_;
    QAction* copy_;
    int plotted_ = 0;
    std::vector<int> plottedPositions_;
    // The position last drawn: chosen again in the next file when that has it.
    int chosen_ = 1;
    bool decodeRan_ = false;
    bool excursionsDue_ = false;  // the File tab waits to be shown to list the excursions
    bool shown_ = false;
    // The positions to chart once the window is shown, none for none.
    std::vector<int> pendingPlot_;
};

// Arranges the window for the README's picture (tools/screenshot-all-channels.sh): the frame
// selector a third into the file, the window shown with the row of the 33rd channel (or the last)
// chosen, everything painted.
void ShowForScreenshot(Form1& form);

}  // namespace viewer
