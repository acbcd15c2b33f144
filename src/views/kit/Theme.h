#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

// The colours of the look, derived from the palette so light and dark follow the appearance.
namespace Theme {

// The hierarchy of foreground styles: the text colour at falling opacity.
enum class Ink {
    Primary,
    Secondary,
    Tertiary,
    Quaternary,
    Accent, // the accent as a fill (a prominent button, a bar, a ticked box): white reads on it at 4.5:1
    Link,   // the accent for text and symbols: as dark (light in dark) as text needs on the window and fields
    OnAccent, // words and symbols on the accent's fill
    Warning,
    Caution,
    Success,
    Danger
};

// The application's palette unless one is given.
QPalette palette();
bool isDark(const QPalette& palette);

QColor ink(Ink ink, const QPalette& palette);
inline QColor ink(Ink which) {
    return ink(which, palette());
}
QColor withOpacity(QColor colour, double opacity);

// Card: the quaternary style at 0.28 inside, at 0.6 for the hairline border.
QColor cardFill(const QPalette& palette);
QColor cardBorder(const QPalette& palette);
// The track behind a segmented bar.
QColor segmentTrack(const QPalette& palette);
// Notices: the warning (or caution) colour at 0.12 behind, the accent at 0.1 for a neutral one.
QColor noticeFill(Ink ink, const QPalette& palette);

// The ring around the control with the keyboard focus, in the link's ink, so it still reads on a card or
// notice.
QColor focusRing(const QPalette& palette);
// The contrast ratio of two opaque colours (1 to 21).
double contrast(const QColor& a, const QColor& b);

// Gives `widget` the text colour `ink` and keeps it when the application palette changes.
void setForeground(QWidget* widget, Ink ink);

} // namespace Theme
