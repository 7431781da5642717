#pragma once

#include "vexal/version.h"

#include <QWidget>

class QLabel;

namespace viewer {

// The Info window: title, credits, version line and contact lines, with a picture on the right.
// It has no commands.
class Info : public QWidget {
    Q_OBJECT

public:
    static constexpr char kVersion[] = VEXAL_VERSION;
    static constexpr char kReleaseDate[] = VEXAL_RELEASE_DATE_TEXT;

    explicit Info(QWidget* parent = nullptr);

    QLabel* VersionLabel() const { return label2_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* label2_;
    bool placed_ = false;
};

}  // namespace viewer
