/*
 * Provides the trend window's context menu and the actions behind it, the list of skipped files,
 * and the choice of what to load. BuildMenu fixes the time the menu is for, RowNear turns it into
 * an archive row, and OpenOrbitAt passes that row's file and frame to the openOrbit_ callback.
 * Images are drawn by plot_, while the copied text is read from archive_ for the visible span and
 * the checked channels. OpenOrbitTrend asks ChooseOrbitSources for files or a folder and makes a
 * window only when something was chosen.
 */
#include "viewer/orbit_trend/orbit_trend_window.h"

#include "decoding/calibration_reader.h"
#include "decoding/date_time_text.h"
#include "decoding/fixed_decimal_text.h"
#include "viewer/chart/chart_elements.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

// The trend window's context menu, its actions and the dialog that chooses the sources.

namespace viewer {

namespace {

// While this function is empty, ChooseOrbitSources shows the dialog; SetOrbitSourceChooser assigns
// through the reference, and its choice holds until the next assignment.
std::function<QStringList(QWidget*)>& SourceChooser() {
    static std::function<QStringList(QWidget*)> chooser;
    return chooser;
}

// A file dialog for WOD files, with a button of its own for a folder: "Open" (and Enter) on a
// folder enters it, "Load This Folder" answers with the folder selected, or the folder shown
// when none is.
class OrbitSourceDialog : public QFileDialog {
public:
    explicit OrbitSourceDialog(QWidget* parent)
        : QFileDialog(parent, QStringLiteral("Open Orbits")) {
        setFileMode(QFileDialog::ExistingFiles);
        // A native dialog offers no Qt button box or layout to add to, so the extra button below
        // needs Qt's own dialog.
        setOption(QFileDialog::DontUseNativeDialog, true);
        setNameFilters(
            {QStringLiteral("WOD Files (*.wod *.WOD *.Wod)"), QStringLiteral("All Files (*)")});
        setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
        auto* folder = new QPushButton(QStringLiteral("Load This Folder"), this);
        folder->setObjectName(QStringLiteral("TrendLoadFolder"));
        folder->setAutoDefault(false);
        folder->setToolTip(QStringLiteral("Load every WOD file of the folder and its subfolders"));
        if (auto* buttons = findChild<QDialogButtonBox*>()) {
            buttons->addButton(folder, QDialogButtonBox::ActionRole);
        } else {
            layout()->addWidget(folder);
        }
        connect(folder, &QPushButton::clicked, this, [this] {
            const QStringList chosen = selectedFiles();
            folder_ = chosen.size() == 1 && QFileInfo(chosen.first()).isDir()
                          ? chosen.first()
                          : directory().absolutePath();
            // QFileDialog's own accept would enter a selected folder instead of closing, so the
            // QDialog one is called, which ends the dialog as accepted.
            QDialog::accept();
        });
    }

    QStringList Chosen() const {
        return folder_.isEmpty() ? selectedFiles() : QStringList{folder_};
    }

private:
    QString folder_;
};
}  // namespace

QString TrendChannelLabel(const wod::ArchiveChannel& channel) {
    // A nameless channel 7 with the unit V reads ch 7 [V]; without a unit the brackets go too.
    const QString name =
        channel.Name.isEmpty() ? QStringLiteral("ch %1").arg(channel.Number) : channel.Name;
    return channel.Unit.isEmpty() ? name : QStringLiteral("%1 [%2]").arg(name, channel.Unit);
}

// Answers -1 when nothing is plotted or the time is not finite, and callers test for a negative
// row. The first series is asked first; the search over all the series runs only when it has no
// answer.
int OrbitTrendWindow::RowNear(double time) const {
    const auto& series = plot_->Series();
    if (series.empty() || !std::isfinite(time)) return -1;
    if (const int index = plot_->NearestPoint(0, time); index >= 0) {
        return static_cast<int>(series.front().Points[static_cast<std::size_t>(index)].Row);
    }
    // The first lane has no frame there: the frame nearest in time of any plotted channel.
    int best = -1;
    double bestDistance = 0;
    for (const TrendSeries& s : series) {
        // lower_bound needs the points in time order and gives the first at or after time. Only
        // that one and its predecessor can be nearest: for points at 10, 20 and 40 and a time of
        // 26 they are 40 and 20, and 20 wins with a distance of 6 against 14.
        const auto it = std::lower_bound(s.Points.begin(), s.Points.end(), time,
                                         [](const TrendPoint& p, double t) { return p.Time < t; });
        // The first point has no predecessor; end() stands for none and is skipped below, which
        // also covers a series without points.
        for (auto candidate : {it, it == s.Points.begin() ? s.Points.end() : it - 1}) {
            if (candidate == s.Points.end()) continue;
            const double distance = std::abs(candidate->Time - time);
            // The strict comparison keeps the earlier find on a tie: at 30, between 20 and 40, the
            // later point is tested first and stays.
            if (best < 0 || distance < bestDistance) {
                best = static_cast<int>(candidate->Row);
                bestDistance = distance;
            }
        }
    }
    return best;
}

QMenu* OrbitTrendWindow::BuildMenu(QPoint plotPosition) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("TrendMenu"));
    // The cursor's time: where the pointer was when the menu was asked for.
    const double time =
        std::isfinite(plot_->CursorTime()) ? plot_->CursorTime() : plot_->TimeAt(plotPosition.x());
    QAction* open = menu->addAction(QStringLiteral("Open This Orbit"));
    open->setEnabled(RowNear(time) >= 0 && openOrbit_ != nullptr);
    // The entries that run the event loop (the decode, the save dialog) start once the menu's
    // handling has returned: the menu deletes itself on closing.
    connect(
        open, &QAction::triggered, this, [this, time] { OpenOrbitAt(time); }, Qt::QueuedConnection);
    menu->addSeparator();
    // Adding an existing QAction does not give it to the menu, so zoomBack_, and perOrbit_ below,
    // outlive this menu and can appear in the next one.
    menu->addAction(zoomBack_);
    connect(menu->addAction(QStringLiteral("Reset Zoom")), &QAction::triggered, plot_,
            &TrendPlot::ShowWholeSpan);
    menu->addAction(perOrbit_);
    menu->addSeparator();
    connect(
        menu->addAction(QStringLiteral("Save Chart Image…")), &QAction::triggered, this,
        [this] {
            const QString path = ChooseImagePath ? ChooseImagePath() : QString();
            if (!path.isEmpty() && !SaveImage(path)) {
                ShowMessage(QStringLiteral("The image could not be saved to %1.").arg(path));
            }
        },
        Qt::QueuedConnection);
    connect(menu->addAction(QStringLiteral("Copy Chart Image")), &QAction::triggered, this,
            &OrbitTrendWindow::CopyImage);
    connect(menu->addAction(QStringLiteral("Copy Visible Data")), &QAction::triggered, this,
            &OrbitTrendWindow::CopyVisibleData);
    QAction* statistics = menu->addAction(QStringLiteral("Show Statistics"));
    statistics->setCheckable(true);
    // Set before the connection, so that showing the present state does not call
    // SetStatisticsShown.
    statistics->setChecked(plot_->StatisticsShown());
    connect(statistics, &QAction::toggled, plot_, &TrendPlot::SetStatisticsShown);
    return menu;
}

bool OrbitTrendWindow::OpenOrbitAt(double time) {
    const int row = RowNear(time);
    if (row < 0 || !openOrbit_) return false;
    // A copy: the archive goes with this window, which may close while the orbit opens.
    const QString path = archive_->FilePath(archive_->SourceFile(row));
    // Both arguments are worked out before the call, so archive_ is not needed once the callback
    // runs. The true below says that the callback was called, not that the orbit opened.
    openOrbit_(path, archive_->SourceFrame(row));
    return true;
}

bool OrbitTrendWindow::SaveImage(const QString& path) {
    // A path ending in trend becomes trend.png, while trend.pdf keeps its suffix.
    const QString file = QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".png") : path;
    return chart::SavePicture(
        file, plot_->size(), windowTitle(), [this] { return plot_->Picture(2); },
        [this](QCPPainter& painter) {
            painter.setClipRect(QRect(QPoint(0, 0), plot_->size()));
            plot_->Render(painter);
        },
        nullptr);
}

void OrbitTrendWindow::CopyImage() { QApplication::clipboard()->setImage(plot_->Picture()); }

QString OrbitTrendWindow::VisibleDataText() const {
    if (!archive_) return {};
    QString text = QStringLiteral("Time");
    std::vector<int> numbers;
    for (int i = 0; i < channels_->count(); ++i) {
        if (channels_->item(i)->checkState() != Qt::Checked) continue;
        // Row i of the list must stand for channel i of the archive. The headings and numbers grow
        // together, so the cells below fall under their own headings.
        const wod::ArchiveChannel& channel = archive_->Channels()[static_cast<std::size_t>(i)];
        text += u'\t' + TrendChannelLabel(channel);
        numbers.push_back(channel.Number);
    }
    text += u'\n';
    // The view's edges can be fractions, while the bounds are whole numbers. A view from 10.4 to
    // 20.7 asks for the bounds of 11 and 21, so the half-open loop covers the times 11 to 20.
    const int first =
        archive_->LowerBound(static_cast<std::int32_t>(std::ceil(plot_->ViewFirst())));
    const int last =
        archive_->LowerBound(static_cast<std::int32_t>(std::floor(plot_->ViewLast())) + 1);
    const QLocale locale;
    wod::DateTimeFormatter dates(locale);
    const wod::FixedFormatter values(locale, 3);
    std::string line;
    for (int row = first; row < last; ++row) {
        line.clear();
        dates.AppendUtf8(archive_->Time(row), line);
        for (const int number : numbers) {
            // The tab is written even when the channel has no value in this row, so an empty cell
            // keeps the later columns in place.
            line += '\t';
            if (const std::optional<double> v = archive_->Value(row, number)) {
                char buffer[wod::FixedFormatter::kMaxTextBytes];
                line.append(buffer, values.Write(*v, buffer));
            }
        }
        line += '\n';
        text += QString::fromUtf8(line);
    }
    return text;
}

void OrbitTrendWindow::CopyVisibleData() { QApplication::clipboard()->setText(VisibleDataText()); }

QString OrbitTrendWindow::SkippedText() const {
    QString text;
    if (!archive_) return text;
    for (const wod::ArchiveSkip& skip : archive_->Skipped()) {
        text += QStringLiteral("%1\t%2\n").arg(skip.Path, skip.Note);
    }
    return text;
}

void OrbitTrendWindow::ShowSkippedList() {
    auto* dialog = findChild<QDialog*>(QStringLiteral("TrendSkipped"));
    // Built once and found again by its object name; later calls only refill the text and bring
    // the dialog to the front.
    if (!dialog) {
        dialog = new QDialog(this);
        dialog->setObjectName(QStringLiteral("TrendSkipped"));
        dialog->setWindowTitle(QStringLiteral("Files Skipped"));
        dialog->resize(640, 320);
        auto* list = new QPlainTextEdit(dialog);
        list->setObjectName(QStringLiteral("TrendSkippedList"));
        list->setReadOnly(true);
        list->setFocusPolicy(Qt::ClickFocus);
        list->setLineWrapMode(QPlainTextEdit::NoWrap);
        auto* close = new QPushButton(QStringLiteral("Close"), dialog);
        connect(close, &QPushButton::clicked, dialog, &QDialog::close);
        auto* layout = new QVBoxLayout(dialog);
        layout->addWidget(list);
        layout->addWidget(close, 0, Qt::AlignRight);
    }
    const QString text = SkippedText();
    dialog->findChild<QPlainTextEdit*>()->setPlainText(
        text.isEmpty() ? QStringLiteral("No file was skipped.") : text);
    dialog->show();
    dialog->raise();
}

QStringList ChooseOrbitSources(QWidget* parent) {
    if (SourceChooser()) return SourceChooser()(parent);
    OrbitSourceDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.Chosen();
}

void SetOrbitSourceChooser(std::function<QStringList(QWidget* parent)> chooser) {
    SourceChooser() = std::move(chooser);
}

OrbitTrendWindow* OpenOrbitTrend(QWidget* parent, OrbitTrendWindow::OpenOrbitFunction openOrbit) {
    const QStringList sources = ChooseOrbitSources(parent);
    if (sources.isEmpty()) return nullptr;
    auto* window = new OrbitTrendWindow(parent);
    // The window deletes itself on closing, so the pointer returned holds good only until then.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->SetOpenOrbit(std::move(openOrbit));
    window->show();
    window->Load(sources, wod::CalibrationFilePath());
    return window;
}
}  // namespace viewer
