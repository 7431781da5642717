#pragma once

// A main window for window tests: its calibration and WOD files in a temporary folder, its
// file dialog answered from a list, its error boxes recorded instead of shown.

#include "decoding/calibration_reader.h"
#include "decoding/telemetry_tables.h"
#include "tests/viewer/viewer_fixtures.h"
#include "viewer/common_dialog.h"
#include "viewer/form1.h"

#include <QLocale>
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
        dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid()) qFatal("no temporary folder");
        UseCalibration(CountingCalibration(60));
        boxTexts.clear();
        answers.clear();
        dialogCalls = 0;
        form = std::make_unique<Window>();
        form->SetMessageBox([this](const QString&, const QString& text) { boxTexts << text; });
        form->CommonDialog1().SetChooser([this](const viewer::CommonDialog&) {
            ++dialogCalls;
            return answers.isEmpty() ? QString() : answers.takeFirst();
        });
        form->show();
    }

    void Stop() {
        form.reset();
        dir.reset();
    }

    QString Write(const QString& name, const WodFile& file) const {
        const QString path = dir->filePath(name);
        if (!WriteBytes(path, file.Bytes())) qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    void UseCalibration(const QByteArray& text) const {
        const QString path = dir->filePath(QStringLiteral("TaviCoef.csv"));
        if (!WriteBytes(path, text)) qFatal("cannot write the calibration");
        wod::SetCalibrationFilePath(path);
    }

    // File, "Open File" with the path chosen in the dialog.
    void Open(const QString& path) {
        answers << path;
        form->OpenWodFile();
    }

    template <typename T = QWidget>
    T* Find(const QString& name) const {
        T* found = form->template findChild<T*>(name);
        if (found == nullptr) qFatal("no control named %s", qPrintable(name));
        return found;
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Window> form;
    QStringList boxTexts;
    QStringList answers;
    int dialogCalls = 0;
};

}  // namespace viewer_test
