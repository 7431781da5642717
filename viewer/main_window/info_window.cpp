/*
 * Builds a small window with the program's title, credits, version and contact lines beside a
 * picture. The constructor places every widget by pixel coordinates, so no layout moves them when
 * the window is resized. Qt's parent links own the widgets; label2_ is the one kept by pointer, so
 * that VersionLabel can hand it out. Centring waits for the first showEvent.
 */
#include "viewer/main_window/info_window.h"

#include "viewer/toolkit/fitted_text.h"
#include "viewer/toolkit/program_pictures.h"
#include "viewer/toolkit/window_placement.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPalette>

namespace viewer {

namespace {

QLabel* AddLabel(QWidget* parent, const QString& text, const QRect& geometry, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setGeometry(geometry);
    label->setFont(font);
    SetFittedText(*label, text, font.pointSizeF());
    return label;
}

}  // namespace

Info::Info(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Info"));
    setWindowTitle(QStringLiteral("Info"));
    setWindowIcon(ProgramIcon());
    resize(431, 204);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(224, 224, 224));
    setPalette(background);
    setAutoFillBackground(true);

    QFont regular = font();
    regular.setPointSizeF(8.25);
    QFont bold = regular;
    bold.setBold(true);
    QFont title = bold;
    title.setPointSizeF(12);
    QFont link = regular;
    link.setUnderline(true);

    AddLabel(this, QStringLiteral("Vexal WOD Telemetry Decoder"), QRect(16, 12, 272, 24), title);
    AddLabel(this, QStringLiteral("Written for the Vexal ground stations by"),
             QRect(16, 44, 272, 17), regular);
    AddLabel(this, QStringLiteral("the Vexal telemetry team"), QRect(16, 61, 272, 17), bold);

    auto* versionFrame = new QFrame(this);
    versionFrame->setFrameShape(QFrame::Box);
    versionFrame->setFrameShadow(QFrame::Sunken);
    versionFrame->setGeometry(16, 88, 265, 29);
    // The label is a child of the frame, so its rectangle counts from the frame's corner: x runs
    // from 4 to 261 within a width of 265.
    label2_ = AddLabel(versionFrame, QString(), QRect(4, 6, 257, 17), regular);
    label2_->setObjectName(QStringLiteral("Label2"));
    label2_->setAlignment(Qt::AlignCenter);
    label2_->setText(QStringLiteral("Version ") + QLatin1String(kVersion) +
                     QStringLiteral("    (") + QLatin1String(kReleaseDate) + QStringLiteral(")"));

    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    AddLabel(this, QStringLiteral("Homepage:"), QRect(16, 136, 65, 17), regular);
    AddLabel(this, QStringLiteral("vexal.example.org/telemetry"), QRect(84, 136, 200, 17), link)
        ->setPalette(blue);
    AddLabel(this, QStringLiteral("e-mail:"), QRect(16, 156, 65, 17), regular);
    AddLabel(this, QStringLiteral("telemetry@vexal.example.org"), QRect(84, 156, 200, 17), link)
        ->setPalette(blue);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Picture"));
    picture->setFrameShape(QFrame::Box);
    picture->setFrameShadow(QFrame::Sunken);
    picture->setLineWidth(1);
    picture->setGeometry(296, 16, 121, 169);
    // The picture is 4 pixels smaller than the label each way, 117 by 165 in 121 by 169, which
    // leaves 2 pixels on each side for the frame.
    picture->setPixmap(OrbitPicture(QSize(117, 165)));
    picture->setAlignment(Qt::AlignCenter);
}

void Info::showEvent(QShowEvent* event) {
    // Only the first show centres the window; showing it again after a move keeps the place the
    // user gave it.
    if (!placed_) {
        CentreOnScreen(*this);
        placed_ = true;
    }
    QWidget::showEvent(event);
}

}  // namespace viewer
