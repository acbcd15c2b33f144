#pragma once

#include "Appearance.h"

#include <QPalette>
#include <QString>

class QStyle;

// "light" and "dark" switch to the Fusion style with a light or dark palette, and Qt's own icons (file
// dialogs, a text field's menu) to the icon theme drawn for it; anything else brings back the style,
// palette and icon theme the application had when this object was made (Breeze in the variant that reads
// on that palette, when the desktop names no theme of its own, with a selection Breeze reads on). The one
// place that names the icon theme.
class FusionAppearance : public Appearance {
public:
    FusionAppearance();

    void apply(QString appearance) override;

    // "light", "dark", or "auto" for the saved default.
    QString current() const { return m_current; }

    // The Fusion style as the application uses it (EdgedFusionStyle); the caller owns it.
    static QStyle* makeStyle();
    // The name QStyleFactory knows `style` by; "fusion" for makeStyle()'s.
    static QString styleName(const QStyle* style);
    static QPalette lightPalette();
    static QPalette darkPalette();
    // The Fusion style, the light or dark palette and its icon theme, as apply() sets them.
    static void useLook(bool dark);
    // The icon theme whose symbols read on `palette`'s window: Breeze, its dark variant on a dark window.
    static QString iconThemeFor(const QPalette& palette);
    // `palette`, its selection made ours when highlighted words or the selected icons of `iconTheme` (when
    // Breeze) would not read on its highlight.
    static QPalette readableSelection(QPalette palette, const QString& iconTheme);

private:
    QString defaultIconTheme() const;

    QString m_defaultStyle;
    QPalette m_defaultPalette;
    QString m_desktopIconTheme;
    QString m_current = QStringLiteral("auto");
};
