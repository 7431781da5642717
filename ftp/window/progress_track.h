#pragma once

#include <QFrame>

class QLabel;

namespace ftp {

// A progress bar in the manner of a picture box: the track's width stands for Scale() units and
// the fill label inside it is Fill() units wide, growing from the left edge.
class ProgressTrack : public QFrame {
    Q_OBJECT

public:
    explicit ProgressTrack(QWidget* parent = nullptr);

    void SetScale(qint64 units);
    void SetFill(qint64 units);
    [[nodiscard]] qint64 Scale() const { return scale_; }
    [[nodiscard]] qint64 Fill() const { return fill_; }
    [[nodiscard]] QLabel* FillLabel() const { return fillLabel_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();

    QLabel* fillLabel_;
    qint64 scale_ = 0;
    qint64 fill_ = 0;
    bool scaled_ = false;
};

}  // namespace ftp
