#pragma once

#include "viewer/chart/chart_control.h"

#include <qcustomplot.h>

#include <QImage>
#include <QMap>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QMenu;

namespace viewer {

// A channel drawn in a lane of its own: the title above the lane, the name that the hover
// readout and the copied data give it, the unit of its value axis, and one value per row (row r
// is Values[r - 1]).
struct ChartLane {
    QString Title;
    QString Name;
    QString Unit;
    std::vector<double> Values;
};

// A chart of one channel over QCustomPlot: one graph of the row values against the row number,
// the row labels as the bottom axis's ticks at the chosen spacing, and a value axis fitted to
// the shown rows. Hovering shows the nearest row and rings its point; a drag across the plot
// zooms into those rows, the wheel zooms around the pointer, a middle-button or Shift drag pans,
// a double-click shows every row again. A click without a drag reports the nearest row, a thin
// cursor marks one row, and a right-click opens the chart's menu.
//
// Given two or more lanes, the chart stacks them over the same rows in place of its one line: each
// its own plot with a value axis titled with its unit and its title above, lined up, the row
// labels under the last; the cursor, the hover ring and the statistics stand in every lane, and
// the hover readout and the copied data give every lane's value.
//
// The chart needs no window around it: whoever places it connects RowClicked and calls
// SetCursorRow, and describes the channel with SetRowTimes, SetValueName, SetUnit and SetCaption.
class LineChart : public QCustomPlot, public ChartControl {
    Q_OBJECT

public:
    // Chooses the file a chart image is saved to: empty when cancelled.
    using SaveChooser = std::function<QString(QWidget* parent, const QString& suggested)>;
    using MessageBoxFunction = std::function<void(const QString& title, const QString& text)>;

    explicit LineChart(QWidget* parent = nullptr);

    void SetAutoScale(bool on) override { autoScale_ = on; }
    void SetDivisionsPerLabel(int categories) override { perLabel_ = std::max(categories, 1); }
    void SetDivisionsPerTick(int categories) override { perTick_ = std::max(categories, 1); }
    // Also forgets the lanes, the row times, the name, the unit, the caption and the identifier.
    void SetRowCount(int rows) override;
    void SetRowValue(int row, int column, double value) override;
    void SetRowLabel(int row, const QString& label) override;
    void Draw() override;

    // The lanes Draw() stacks, two or more; fewer draw the chart's own line. Set after
    // SetRowCount(). A lane's missing values count as rows without one.
    void SetLanes(std::vector<ChartLane> lanes);
    // The lanes drawn, 1 for the chart's own line, and their parts; the first lane is the chart's
    // own plot (xAxis, yAxis, Line()). LaneTitle is null while the chart draws its own line alone.
    int LaneCount() const { return static_cast<int>(lanes_.size()); }
    QCPAxisRect* LaneRect(int lane) const { return LaneAt(lane).Rect; }
    QCPAxis* LaneValueAxis(int lane) const { return LaneAt(lane).Value; }
    QCPAxis* LaneRowAxis(int lane) const { return LaneAt(lane).Rows; }
    QCPGraph* LaneLine(int lane) const { return LaneAt(lane).Line; }
    QCPItemLine* LaneCursor(int lane) const { return LaneAt(lane).Cursor; }
    QCPItemTracer* LaneMarker(int lane) const { return LaneAt(lane).Marker; }
    QCPItemText* LaneStatistics(int lane) const { return LaneAt(lane).Statistics; }
    QCPTextElement* LaneTitle(int lane) const { return LaneAt(lane).Title; }
    // A lane's value at a row (NaN where it has none).
    double LaneValue(int lane, int row) const;

    // What hovering over a row shows as its time; the row's time, else its label, when not set.
    void SetHoverText(std::function<QString(int row)> text) { hoverText_ = std::move(text); }
    // The frame time of each row in seconds (row r is times[r - 1]): the zoomed time axis and
    // the copied data read them. Set after SetRowCount(); ignored unless there is one per row.
    void SetRowTimes(std::vector<std::int32_t> times);
    // The channel's name and unit, for the copied data's header and the hover and statistics
    // texts, and the caption written above a saved or copied image; set after SetRowCount().
    void SetValueName(const QString& name) { data_.front().Name = name; }
    void SetUnit(const QString& unit);
    void SetCaption(const QString& caption) { caption_ = caption; }
    // The channel's identifier, which begins the name offered for a saved image.
    void SetIdentifier(const QString& identifier) { identifier_ = identifier; }

    bool AutoScale() const { return autoScale_; }
    int DivisionsPerLabel() const { return perLabel_; }
    int DivisionsPerTick() const { return perTick_; }
    int RowCount() const { return static_cast<int>(labels_.size()); }
    double RowValue(int row) const;
    QString RowLabel(int row) const;
    const QString& Caption() const { return caption_; }

    // The labels of the row axis by their position in rows.
    QMap<double, QString> RowAxisLabels() const { return rowTicker_->ticks(); }

    // The row nearest to a point of the widget, 0 outside the plot or with no rows.
    int RowAt(QPoint position) const;
    // The hover readout of a row: "#<row>  <time>  <value with three decimals> <unit>"; with
    // lanes, "#<row>  <time>", then a line "<name>  <value> <unit>" for every lane.
    QString RowHoverText(int row) const;
    // The row whose point hovering rings, 0 for none.
    int HoverRow() const { return hoverRow_; }
    QCPItemTracer* HoverMarker() const { return LaneMarker(0); }

    // The thin vertical cursor stands at this row; 0 (or a row not shown) hides it.
    void SetCursorRow(int row);
    int CursorRow() const { return cursorRow_; }
    QCPItemLine* CursorItem() const { return LaneCursor(0); }

    // Shows rows first .. last, with labels spaced for that many rows.
    void ZoomToRows(int first, int last);
    // Shows every row again, with the spacing as set.
    void ResetZoom();
    bool Zoomed() const { return !whole_; }
    // The rows that lie inside the shown range.
    int FirstVisibleRow() const;
    int LastVisibleRow() const;

    // The chart's menu and its entries.
    QMenu* Menu() const { return menu_; }
    QAction* SaveImageAction() const { return saveImage_; }
    QAction* CopyImageAction() const { return copyImage_; }
    QAction* CopyDataAction() const { return copyData_; }
    QAction* StatisticsAction() const { return statistics_; }

    // The statistics box in the plot's corner while "Show Statistics" is checked.
    bool StatisticsShown() const;
    QString StatisticsText() const { return StatisticsBox()->text(); }
    QCPItemText* StatisticsBox() const { return LaneStatistics(0); }

    // The visible rows as tab-separated lines: "Time", then the name and unit (of every lane),
    // then one line per row in the export's date and number formats.
    QString VisibleDataText() const;
    // The chart as drawn, with the caption above it: the widget's size times the device pixel
    // ratio of its screen.
    QImage ChartImage() const;
    // Writes the chart image as PNG or, for a name ending in ".svg", as SVG; a name without an
    // extension gets ".png". False (and why, in error) when it cannot be written; no part of the
    // file is left then.
    [[nodiscard]] bool SaveImage(const QString& path, QString* error = nullptr) const;
    // The name "Save Chart Image…" offers: "<identifier>_<first>_<last>.png" with the shown
    // range's first and last frame times as yyyymmddThhmmss (UTC), every character but letters,
    // digits, "-" and "_" made "_"; "chart" stands for an empty identifier, and the times are
    // left out when the rows have none.
    QString SuggestedImageName() const;
    // The save dialog of "Save Chart Image…" (tests replace it) and the error box.
    void SetSaveChooser(SaveChooser chooser) { saveChooser_ = std::move(chooser); }
    void SetMessageBox(MessageBoxFunction messageBox) { messageBox_ = std::move(messageBox); }

    // The menu's commands.
    void SaveImageWithDialog();
    void CopyImage() const;
    void CopyVisibleData() const;
    void ShowStatistics(bool on);

    QCPGraph* Line() const { return LaneLine(0); }

signals:
    // A click without a drag on the plot, at the row nearest to it.
    void RowClicked(int row);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // A lane's plot and what stands in it.
    struct Lane {
        QCPAxisRect* Rect;
        QCPAxis* Rows;
        QCPAxis* Value;
        QCPGraph* Line;
        QCPItemLine* Cursor;
        QCPItemTracer* Marker;
        QCPItemText* Statistics;
        QCPTextElement* Title;
        QCPRange Whole{0, 1};
    };

    const Lane& LaneAt(int lane) const { return lanes_.at(static_cast<std::size_t>(lane)); }
    // The plots for the lanes set, or the chart's own alone.
    void BuildLanes();
    void AddLane(QCPAxisRect* rect, QCPTextElement* title);
    void ShowRows(double low, double high, bool whole);
    void PlaceRowLabels(double low, double high, bool whole);
    // Shows low .. high as a zoom, kept within the rows; the whole range shows as a reset.
    void ShowZoomed(double low, double high);
    // Places the cursor and the statistics box and redraws the layer they are drawn on.
    void UpdateOverlays();
    bool PlaceCursor();
    void PlaceStatistics();
    void SetHoverRow(int row);
    QString RowTimeText(int row) const;
    QString StatisticsFor(int lane) const;
    // The caption band above a picture, its height, and the picture drawn into painter;
    // handLine: the line drawn by hand, cut to the plot, for a painter that keeps no clip.
    int CaptionBand() const;
    void PaintImage(QCPPainter& painter, bool handLine) const;

    QSharedPointer<QCPAxisTickerText> rowTicker_;
    QCPLayer* overlay_;
    QMenu* menu_;
    QAction* saveImage_;
    QAction* copyImage_;
    QAction* copyData_;
    QAction* statistics_;
    std::vector<Lane> lanes_;
    // What the lanes draw; the first is the chart's own line, with its name and unit.
    std::vector<ChartLane> data_ = std::vector<ChartLane>(1);
    QCPMarginGroup* margins_;
    // The row axis's padding and the plot's least size, kept for the plot alone.
    int rowsPadding_ = 0;
    QSize plotSize_;
    std::vector<QString> labels_;
    std::vector<std::int32_t> times_;
    bool timesAscend_ = false;
    std::function<QString(int row)> hoverText_;
    SaveChooser saveChooser_;
    MessageBoxFunction messageBox_;
    QString caption_;
    QString identifier_;
    bool autoScale_ = true;
    int perLabel_ = 1;
    int perTick_ = 1;
    bool showing_ = false;
    bool libraryDraws_ = false;
    bool whole_ = true;
    int cursorRow_ = 0;
    int hoverRow_ = 0;
    // A left press that has not moved beyond the drag distance yet is a click.
    bool clicking_ = false;
    QPoint pressAt_;
    bool panning_ = false;
    QPoint panFrom_;
    QCPRange panRange_;
};

}  // namespace viewer
