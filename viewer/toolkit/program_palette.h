#pragma once

#include <QPalette>

namespace viewer {

// The program draws its own light backgrounds (the light grey of its windows and fields), so
// its text colours are fixed with them: one light palette for every window, whatever the
// desktop's, so that a dark desktop never gives white text on light grey.
QPalette ProgramPalette();

// Makes ProgramPalette() the palette of the whole program. Called once, before the first
// window is made.
void UseProgramPalette();

}  // namespace viewer
