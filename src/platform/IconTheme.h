#pragma once

#include <QIcon>
#include <QPalette>
#include <QString>
#include <QStringList>

// Which icon theme Qt's own icons and Vamber's symbols are drawn from: the one rule, used by the
// appearance (FusionAppearance) whenever it changes the look, and by Icons::install where no appearance
// runs (a test, the screenshots).
namespace IconTheme {

// The Breeze variant whose symbols read on `palette`'s window: Breeze Dark on a dark window.
inline QString breezeFor(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? QStringLiteral("breeze-dark")
                                                              : QStringLiteral("breeze");
}

// The theme for `palette` when the desktop named `desktop`: a theme the desktop chose goes with its
// palette; Breeze, whether the desktop named it or Vamber falls back on it, in the variant that reads.
inline QString chosen(const QString& desktop, const QPalette& palette) {
    static const QStringList breeze{QString(), QStringLiteral("hicolor"), QStringLiteral("breeze"),
                                    QStringLiteral("breeze-dark")};
    return breeze.contains(desktop) ? breezeFor(palette) : desktop;
}

inline void use(const QString& desktop, const QPalette& palette) {
    QIcon::setThemeName(chosen(desktop, palette));
}

} // namespace IconTheme
