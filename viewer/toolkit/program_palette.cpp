/*
 * Builds a light palette from fixed colours and installs it for the whole application. Text and
 * selection colours are set per state, so that disabled widgets look different; backgrounds, links
 * and bevel shades are the same in every state.
 */
#include "viewer/toolkit/program_palette.h"

#include <QApplication>
#include <QColor>

namespace viewer {

QPalette ProgramPalette() {
    const QColor window(240, 240, 240);
    const QColor text(0, 0, 0);
    const QColor disabledText(120, 120, 120);
    // This constructor derives a full palette from one colour, so a role not set below still has a
    // value that suits the light grey.
    QPalette palette(window);
    // Active and inactive windows get equal colours, so a selection keeps its look when its window
    // loses focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Highlight, QColor(0, 120, 215));
        palette.setColor(group, QPalette::HighlightedText, QColor(255, 255, 255));
    }
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(200, 200, 200));
    // Black stays readable on the pale grey of a disabled selection, where white would not.
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, text);
    // All writes all three groups. Setting a text role this way here would overwrite the disabled
    // grey above.
    palette.setColor(QPalette::All, QPalette::Window, window);
    palette.setColor(QPalette::All, QPalette::Button, window);
    palette.setColor(QPalette::All, QPalette::Base, QColor(255, 255, 255));
    palette.setColor(QPalette::All, QPalette::AlternateBase, QColor(245, 245, 245));
    palette.setColor(QPalette::All, QPalette::ToolTipBase, QColor(255, 255, 220));
    palette.setColor(QPalette::All, QPalette::ToolTipText, text);
    palette.setColor(QPalette::All, QPalette::PlaceholderText, QColor(110, 110, 110));
    palette.setColor(QPalette::All, QPalette::BrightText, QColor(255, 255, 255));
    palette.setColor(QPalette::All, QPalette::Link, QColor(0, 0, 238));
    palette.setColor(QPalette::All, QPalette::LinkVisited, QColor(85, 26, 139));
    // The bevel shades must run from light to dark, since styles draw raised and sunken edges with
    // them.
    palette.setColor(QPalette::All, QPalette::Light, QColor(255, 255, 255));
    palette.setColor(QPalette::All, QPalette::Midlight, QColor(227, 227, 227));
    palette.setColor(QPalette::All, QPalette::Mid, QColor(160, 160, 160));
    palette.setColor(QPalette::All, QPalette::Dark, QColor(105, 105, 105));
    palette.setColor(QPalette::All, QPalette::Shadow, QColor(0, 0, 0));
    return palette;
}

void UseProgramPalette() { QApplication::setPalette(ProgramPalette()); }

}  // namespace viewer
