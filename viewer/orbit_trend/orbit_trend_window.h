#pragma once

#include "decoding/channel_limits.h"
#include "decoding/limit_excursions.h"
#include "decoding/orbit_archive.h"
#include "viewer/orbit_trend/trend_plot.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableView;
class QThread;
class QTimer;

namespace viewer {

// The window "Orbit Trend": many WOD files merged into one timeline (read on a worker thread,
// with a progress bar and Cancel), up to eight channels of it plotted against time in lanes, a
// cursor readout of every lane that names the first lane's source file and frame, and a status
// line of what the merge found. With a limits file, each lane shows its channel's bounds, the
// excursions of the timeline are marked along the time axis and listed (newest first), and
// the readout gives each lane's level.
class OrbitTrendWindow : public QWidget {
    Q_OBJECT

public:
    using OpenOrbitFunction = std::function<void(const QString& path, int frame)>;
    static constexpr int kMaxPlotted = 8;

    explicit OrbitTrendWindow(QWidget* parent = nullptr);
    ~OrbitTrendWindow() override;

    // Reads the sources (files as given; folders with their subfolders, files ending in ".wod")
    // and the calibration file, then shows the timeline. Ignored while a load runs.
    void Load(const QStringList& sources, const QString& calibrationPath);
    bool Loading() const { return thread_ != nullptr; }
    // Stops the load after the file being read; what was read so far is shown.
    void Cancel();

    // What "Open This Orbit" calls: the main window's open command and its selector.
    void SetOpenOrbit(OpenOrbitFunction open) { openOrbit_ = std::move(open); }
    // What "Save Chart Image…" asks for the file name (tests replace the save dialog).
    std::function<QString()> ChooseImagePath;

    const wod::OrbitArchive* Archive() const { return archive_.get(); }
    TrendPlot& Plot() { return *plot_; }
    QListWidget& ChannelPicker() { return *channels_; }
    // Checks or unchecks the channel of that number in the picker.
    bool SetChannelPlotted(int number, bool on);
    QString StatusText() const;
    QString ReadoutText() const;
    QString MessageText() const;

    // The limits read at the last Load() (null without a usable limits file), why a file there
    // could not be used (empty when it could or when there was none), and the excursions of
    // the timeline, newest first.
    const std::shared_ptr<const wod::ChannelLimits>& Limits() const { return limits_; }
    QString LimitsErrorText() const;
    const std::vector<wod::LimitExcursion>& Excursions() const { return excursions_; }
    // The list of excursions; a click on a row zooms to it.
    QTableView& ExcursionList() { return *excursionList_; }
    // Zooms to the excursion of that row of the list, with some time either side.
    void ZoomToExcursion(int row);

    // The context menu at a position of the plot; its entries act on the frame nearest to the
    // cursor's time (the position's, without a cursor).
    QMenu* BuildMenu(QPoint plotPosition);
    // Opens the orbit of the frame nearest to the time in the main window.
    bool OpenOrbitAt(double time);
    // Shows each channel's orbits (minimum, mean, maximum per file) in place of its frames.
    void SetPerOrbit(bool on);
    // PNG or SVG, by the file name's extension.
    bool SaveImage(const QString& path);
    void CopyImage();
    // The visible rows of the plotted channels as tab-separated text, LF line ends.
    QString VisibleDataText() const;
    void CopyVisibleData();
    // The files skipped, with their errors, one per line.
    QString SkippedText() const;
    void ShowSkippedList();

signals:
    // The load ended and the timeline is drawn.
    void Loaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnLoaded();
    void OnProgress();
    void OnItemChanged(QListWidgetItem* item);
    void OnCursorMoved(double time);
    void RebuildSeries();
    // A channel's points, out of those kept for the channels not plotted, or gathered afresh.
    std::vector<TrendPoint> TakePoints(int channel);
    // A channel's orbits from its points, kept for the next time.
    const std::vector<TrendOrbit>& OrbitsOf(int channel, const std::vector<TrendPoint>& points);
    // The timeline row nearest a time: the first lane's frame within half an interval, else
    // the frame of any lane nearest in time; -1 with nothing plotted.
    int RowNear(double time) const;
    // "Orbit Trend — " and the folder's name or the count of files.
    void UpdateTitle(const QStringList& sources, int files);
    void ShowMessage(const QString& text);
    void ShowExcursions();
    // The archive's channel of that number, or nullptr.
    const wod::ArchiveChannel* ChannelOf(int number) const;

    struct LoadJob;
    std::shared_ptr<LoadJob> job_;
    QThread* thread_ = nullptr;
    QTimer* progressTimer_;
    std::unique_ptr<wod::OrbitArchive> archive_;
    std::map<int, std::vector<TrendPoint>> points_;  // of the channels gathered, not plotted
    std::map<int, std::vector<TrendOrbit>> orbits_;
    std::shared_ptr<const wod::ChannelLimits> limits_;
    std::vector<wod::LimitExcursion> excursions_;  // newest first
    std::vector<int> plotted_;                     // the channel number of each lane
    QStringList sources_;
    OpenOrbitFunction openOrbit_;
    TrendPlot* plot_;
    QListWidget* channels_;
    QLabel* readout_;
    QLabel* message_;
    QLabel* limitsError_;
    QGroupBox* excursionPane_;
    QTableView* excursionList_;
    class ExcursionModel;
    ExcursionModel* excursionModel_;
    QPushButton* status_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    QAction* zoomBack_;
    QAction* perOrbit_;
    QString statusText_;
    bool cancelled_ = false;
    bool updatingPicker_ = false;
    bool placed_ = false;
};

// "Name [unit]", the name alone without a unit, "ch N" without a name.
QString TrendChannelLabel(const wod::ArchiveChannel& channel);

// The files or the folder "Open Orbits…" asks for; empty when the user cancels. Tests replace
// the dialog with SetOrbitSourceChooser().
QStringList ChooseOrbitSources(QWidget* parent);
void SetOrbitSourceChooser(std::function<QStringList(QWidget* parent)> chooser);

// File, "Open Orbits…": asks for the sources and opens a new trend window on them.
OrbitTrendWindow* OpenOrbitTrend(QWidget* parent, OrbitTrendWindow::OpenOrbitFunction openOrbit);

}  // namespace viewer
