#pragma once

// A main window for the Orbit Trend tests: its calibration (channels 1 to 5, one without a unit)
// and WOD files in a temporary folder, its error boxes recorded, and the trend window opened
// through its menu entry.

#include "decoding/calibration_reader.h"
#include "decoding/telemetry_tables.h"
#include "tests/viewer/viewer_fixtures.h"
#include "tests/wait_until.h"
#include "viewer/main_window/form1.h"
#include "viewer/orbit_trend/orbit_trend_window.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace viewer_test {

// Frames of `count` channels 1.. (or the list given), sample of column j in frame k is
// base + k + 10 j.
inline WodFile Orbit(std::uint32_t start, int frames, std::uint16_t base,
                     std::vector<std::uint8_t> channels = {1, 2}, std::uint16_t interval = 60) {
    WodFile file;
    file.Start = start;
    file.End = start + std::uint32_t(frames) * interval;
    file.Interval = interval;
    file.Channels = channels;
    for (int k = 0; k < frames; ++k) {
        std::vector<std::uint16_t> frame;
        for (std::size_t j = 0; j < channels.size(); ++j) {
            frame.push_back(std::uint16_t(base + k + 10 * j));
        }
        file.Frames.push_back(frame);
    }
    return file;
}

// The window and its dialogs set size limits and raise themselves, which the offscreen platform
// cannot pass on and says so; every other message goes through.
inline QtMessageHandler previousHandler = nullptr;
inline void DropOffscreenLimits(QtMsgType type, const QMessageLogContext& context,
                                const QString& text) {
    if (text == "This plugin does not support propagateSizeHints()" ||
        text == "This plugin does not support raise()") {
        return;
    }
    previousHandler(type, context, text);
}

inline QAction* Action(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) return action;
    }
    qFatal("no menu entry %s", qPrintable(text));
}

class OrbitTrendHarness {
public:
    // A fresh window and tables with the calibration written.
    void Start() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        wod::ResetTelemetry();
        Dir = std::make_unique<QTemporaryDir>();
        if (!Dir->isValid()) qFatal("no temporary folder");
        Calibration = Dir->filePath("TaviCoef.csv");
        wod::SetCalibrationFilePath(Calibration);
        WriteCalibration();
        BoxTexts.clear();
        Form = std::make_unique<viewer::Form1>();
        Form->SetMessageBox([this](const QString&, const QString& text) { BoxTexts << text; });
        Form->show();
    }

    void Stop() {
        Form.reset();
        Dir.reset();
        viewer::SetOrbitSourceChooser(nullptr);
        wod::SetCalibrationFilePath(QString());
    }

    QString Write(const QString& name, const WodFile& file) {
        const QString path = Dir->filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        if (!viewer_test::WriteBytes(path, file.Bytes()))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    void WriteCalibration() {
        QStringList lines;
        lines << viewer_test::CalibrationRow(1, 0, 1) << viewer_test::CalibrationRow(2, 1, 0.5)
              << "ID3,3,Temp,-40,0.25,0,0,0,0,degC,0,0,t"
              << "ID4,4,Volts,0,1,0,0,0,0,U1,0,0,v"
              << "ID5,5,Five,0,1,0,0,0,0,,0,0,f";
        if (!viewer_test::WriteBytes(Calibration, lines.join("\r\n").toLatin1() + "\r\n"))
            qFatal("cannot write the calibration");
    }
    // Opens the window through File, "Open Orbits…" with the sources as the dialog's answer.
    viewer::OrbitTrendWindow* OpenTrend(const QStringList& sources) {
        viewer::SetOrbitSourceChooser([sources](QWidget*) { return sources; });
        auto* action = Form->findChild<QAction*>("MnuOpenOrbits");
        action->trigger();
        // The entry starts its dialog once the menu's handling has returned.
        viewer::OrbitTrendWindow* window = nullptr;
        (void)testwait::WaitUntil(
            [&] { return (window = Form->findChild<viewer::OrbitTrendWindow*>("OrbitTrend")); },
            10000);
        if (!window) return nullptr;
        if (window->Loading()) {
            QSignalSpy loaded(window, &viewer::OrbitTrendWindow::Loaded);
            if (!loaded.wait(10000)) return nullptr;
        }
        return window;
    }
    // Gives the shown window a size and lays it out at once, so that positions in its plot
    // hold from here on.
    static void Resize(viewer::OrbitTrendWindow& window, QSize size) {
        window.resize(size);
        window.layout()->activate();
    }
    // Moves the mouse over a widget of a window, sent to that window: a move of the cursor
    // would reach whichever window of the offscreen platform lies first under it.
    static void Hover(QWidget& widget, QPoint at) {
        QTest::mouseMove(widget.window()->windowHandle(), widget.mapTo(widget.window(), at));
    }
    // A widget position of the plot where point `index` of series `s` lies.
    QPoint PointPosition(viewer::TrendPlot& plot, int s, int index) {
        const viewer::TrendPoint& pt = plot.Series()[std::size_t(s)].Points[std::size_t(index)];
        const int x = int(std::lround(plot.XOf(pt.Time)));
        const QRect area = plot.PlotArea();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const viewer::TrendPlot::Hit hit = plot.PointAt(QPoint(x, y));
            if (hit.Series == s && hit.Index == index) return QPoint(x, y);
        }
        return QPoint(x, area.center().y());
    }

    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<viewer::Form1> Form;
    QString Calibration;
    QStringList BoxTexts;
};

}  // namespace viewer_test
