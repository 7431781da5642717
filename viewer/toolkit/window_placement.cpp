#include "viewer/toolkit/window_placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <array>

namespace viewer {

namespace {

// How far a window steps aside from another at the same place.
constexpr int kCascadeStep = 32;

enum class Side { Right, Left, Below, Above };

// The frame moved into the area along both axes; its size is at most the area's.
QRect KeptInside(QRect frame, const QRect& area) {
    frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() - frame.width() + 1));
    frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() - frame.height() + 1));
    return frame;
}

// The frame beside the anchor on one side, its extent across that side cut to the room there;
// empty where the room is less than the minimum, or less than the wanted size when `whole`.
QRect BesideOn(Side side, const QRect& area, const QRect& anchor, QSize wanted, QSize minimum,
               bool whole) {
    const bool across = side == Side::Right || side == Side::Left;
    int room = 0;
    switch (side) {
        case Side::Right:
            room = area.right() - anchor.right();
            break;
        case Side::Left:
            room = anchor.left() - area.left();
            break;
        case Side::Below:
            room = area.bottom() - anchor.bottom();
            break;
        case Side::Above:
            room = anchor.top() - area.top();
            break;
    }
    const int want = across ? wanted.width() : wanted.height();
    const int least = whole ? want : (across ? minimum.width() : minimum.height());
    if (room < least) return {};
    QSize size = wanted.boundedTo(area.size());
    if (across) {
        size.setWidth(std::min(want, room));
    } else {
        size.setHeight(std::min(want, room));
    }
    QRect frame(anchor.topLeft(), size);
    switch (side) {
        case Side::Right:
            frame.moveLeft(anchor.right() + 1);
            break;
        case Side::Left:
            frame.moveRight(anchor.left() - 1);
            break;
        case Side::Below:
            frame.moveTop(anchor.bottom() + 1);
            break;
        case Side::Above:
            frame.moveBottom(anchor.top() - 1);
            break;
    }
    return KeptInside(frame, area);
}

QMargins FrameMargins(const QWidget& window) {
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

bool CoversAny(const QRect& frame, const QList<QRect>& taken) {
    return std::any_of(taken.begin(), taken.end(),
                       [&](const QRect& other) { return other.intersects(frame); });
}

// The frame moved down and right, step by step, while a window taken sits at its place.
QRect SteppedAside(QRect frame, const QRect& area, const QList<QRect>& taken) {
    for (int step = 0; step < 16; ++step) {
        const bool same = std::any_of(taken.begin(), taken.end(), [&](const QRect& other) {
            return other.topLeft() == frame.topLeft();
        });
        if (!same) break;
        const QRect moved = KeptInside(frame.translated(kCascadeStep, kCascadeStep), area);
        if (moved.topLeft() == frame.topLeft()) break;
        frame = moved;
    }
    return frame;
}

}  // namespace

void CentreOnScreen(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

QRect PlaceBeside(const QRect& available, const QRect& anchor, QSize wanted, QSize minimum,
                  const QList<QRect>& taken) {
    constexpr std::array kSides{Side::Right, Side::Left, Side::Below, Side::Above};
    minimum = minimum.boundedTo(wanted);
    for (const bool clear : {true, false}) {
        for (const bool whole : {true, false}) {
            for (const Side side : kSides) {
                const QRect frame = BesideOn(side, available, anchor, wanted, minimum, whole);
                if (frame.isEmpty() || (clear && CoversAny(frame, taken))) continue;
                return SteppedAside(frame, available, taken);
            }
        }
    }
    // No room beside the anchor: against the area's edge on the side with the most room.
    const std::array rooms{available.right() - anchor.right(), anchor.left() - available.left(),
                           available.bottom() - anchor.bottom(), anchor.top() - available.top()};
    const auto most =
        static_cast<std::size_t>(std::max_element(rooms.begin(), rooms.end()) - rooms.begin());
    QRect frame(anchor.topLeft(), wanted.boundedTo(available.size()));
    switch (kSides[most]) {
        case Side::Right:
            frame.moveRight(available.right());
            break;
        case Side::Left:
            frame.moveLeft(available.left());
            break;
        case Side::Below:
            frame.moveBottom(available.bottom());
            break;
        case Side::Above:
            frame.moveTop(available.top());
            break;
    }
    return SteppedAside(KeptInside(frame, available), available, taken);
}

void PlaceBesideAnchor(QWidget& window, const QWidget* anchor) {
    const QScreen* screen = anchor != nullptr ? anchor->screen() : window.screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect available = screen->availableGeometry();
    // The window manager's frame is known only once a window has been shown; until then this
    // one's is taken to be the anchor's.
    QMargins frame = FrameMargins(window);
    if (frame.isNull() && anchor != nullptr) frame = FrameMargins(*anchor);
    const QSize extra(frame.left() + frame.right(), frame.top() + frame.bottom());
    QRect placed;
    if (anchor == nullptr) {
        placed = KeptInside(
            QRect(window.pos(), (window.size() + extra).boundedTo(available.size())), available);
    } else {
        QList<QRect> taken;
        for (const QWidget* other : QApplication::topLevelWidgets()) {
            if (other == &window || other == anchor || !other->isVisible()) continue;
            if (other->windowType() != Qt::Window && other->windowType() != Qt::Dialog) continue;
            taken << other->frameGeometry();
        }
        const QSize minimum = window.minimumSizeHint().expandedTo(window.minimumSize()) + extra;
        placed =
            PlaceBeside(available, anchor->frameGeometry(), window.size() + extra, minimum, taken);
    }
    window.resize(placed.size() - extra);
    window.move(placed.topLeft());
}

}  // namespace viewer
