#include "ftp/form2.h"

Form2::Form2(QWidget* parent) : QWidget(parent) { setWindowTitle(QStringLiteral("Form2")); }
