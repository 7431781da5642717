#pragma once

#include <QButtonGroup>
#include <QObject>
#include <QRadioButton>

#include <vector>

namespace viewer {

// An indexed group of radio buttons (indices 1 .. count), exactly one selected once any has been.
// A click raises Click with the button's index; Select() from the program raises the same event.
class RadioGroup : public QObject {
    Q_OBJECT

public:
    // The buttons are children of container and named "<name>(<index>)".
    RadioGroup(const QString& name, int count, QWidget* container);

    int Count() const { return static_cast<int>(buttons_.size()); }
    QRadioButton* Button(int index) const;

    // The selected index, 0 while none is.
    int Selected() const;

    // Selects the button and raises Click.
    void Select(int index);
    // Selects the button without raising Click.
    void Check(int index);

signals:
    void Click(int index);

private:
    QButtonGroup group_;
    std::vector<QRadioButton*> buttons_;
};

}  // namespace viewer
