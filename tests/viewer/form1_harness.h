#pragma once

// A main window for window tests: its calibration and WOD files in a temporary folder, its
// file dialog answered from a list, its error boxes recorded instead of shown.

#include "decoding/calibration_reader.h"
#include "decoding/telemetry_tables.h"
#include "tests/decoding/wod_fixtures.h"
#include "tests/viewer/viewer_fixtures.h"
#include "viewer/main_window/form1.h"
#include "viewer/toolkit/common_dialog.h"
#include "viewer/toolkit/scroll_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace viewer_test {

template <typename Window = viewer::Form1>
class Form1Harness {
public:
    // A fresh window and tables, the calibration of channels 1 .. 60 converting as value = C.
    void Start() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        wod::ResetTelemetry();
        Dir = std::make_unique<wodtest::TemporaryFolder>();
        if (!Dir->isValid()) qFatal("no temporary folder");
        UseCalibration(CountingCalibration(60));
        BoxTitles.clear();
        BoxTexts.clear();
        Answers.clear();
        DialogCalls = 0;
        Form = std::make_unique<Window>();
        Form->SetMessageBox([this](const QString& title, const QString& text) {
            BoxTitles << title;
            BoxTexts << text;
        });
        Form->CommonDialog1().SetChooser([this](const viewer::CommonDialog&) {
            ++DialogCalls;
            return Answers.isEmpty() ? QString() : Answers.takeFirst();
        });
        Form->show();
    }

    void Stop() {
        Form.reset();
        Dir.reset();
    }

    QString Write(const QString& name, const WodFile& file) const {
        const QString path = Dir->filePath(name);
        if (!WriteBytes(path, file.Bytes())) qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    void UseCalibration(const QByteArray& text) const {
        const QString path = Dir->filePath(QStringLiteral("TaviCoef.csv"));
        if (!WriteBytes(path, text)) qFatal("cannot write the calibration");
        wod::SetCalibrationFilePath(path);
    }

    // File, "Open File" with the path chosen in the dialog.
    void Open(const QString& path) {
        Answers << path;
        Form->OpenWodFile();
    }

    template <typename T = QWidget>
    T* Find(const QString& name) const {
        T* found = Form->template findChild<T*>(name);
        if (found == nullptr) qFatal("no control named %s", qPrintable(name));
        return found;
    }
    QLineEdit* Field(const QString& name) const { return Find<QLineEdit>(name); }
    // The controls of grid row 1 .. 30: value field, name, unit, radio button.
    QLineEdit* Value(int row) const { return Field(QStringLiteral("Text1(%1)").arg(row)); }
    QLabel* Name(int row) const { return Find<QLabel>(QStringLiteral("Label1(%1)").arg(row)); }
    QLabel* Unit(int row) const { return Find<QLabel>(QStringLiteral("Label2(%1)").arg(row)); }
    QRadioButton* Option(int row) const {
        return Find<QRadioButton>(QStringLiteral("Option1(%1)").arg(row));
    }
    viewer::ScrollBar* Selector() const {
        return Find<viewer::ScrollBar>(QStringLiteral("HScroll1"));
    }

    // Removed with whatever is in it, names that are not valid text too.
    std::unique_ptr<wodtest::TemporaryFolder> Dir;
    std::unique_ptr<Window> Form;
    // The error boxes' titles and texts, in the order shown.
    QStringList BoxTitles;
    QStringList BoxTexts;
    QStringList Answers;
    int DialogCalls = 0;
};

}  // namespace viewer_test
