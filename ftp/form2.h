#pragma once

#include <QWidget>

// The FTP transfer window.
class Form2 : public QWidget {
    Q_OBJECT

public:
    explicit Form2(QWidget* parent = nullptr);
};
