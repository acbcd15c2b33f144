#include "FusionAppearance.h"

#include "Contrast.h"
#include "EdgedFusionStyle.h"
#include "IconTheme.h"

#include <QApplication>
#include <QIcon>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>

FusionAppearance::FusionAppearance()
    : m_defaultStyle(styleName(QApplication::style())), m_defaultPalette(QApplication::palette()),
      m_desktopIconTheme(QIcon::themeName()) {
    // The desktop's own Fusion gets the readable edges from the start, before any window exists (a field
    // keeps the clear button it was given first).
    if (m_defaultStyle.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0)
        QApplication::setStyle(makeStyle());
    const QString theme = defaultIconTheme();
    QIcon::setThemeName(theme);
    const QPalette readable = readableSelection(m_defaultPalette, theme);
    if (readable != m_defaultPalette)
        QApplication::setPalette(readable);
}

void FusionAppearance::apply(QString appearance) {
    if (appearance == QLatin1String("light") || appearance == QLatin1String("dark")) {
        useLook(appearance == QLatin1String("dark"));
        m_current = appearance;
        return;
    }
    // The desktop's Fusion keeps the readable edges too.
    QApplication::setStyle(m_defaultStyle.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0
                               ? makeStyle()
                               : QStyleFactory::create(m_defaultStyle));
    const QString theme = defaultIconTheme();
    QIcon::setThemeName(theme);
    QApplication::setPalette(readableSelection(m_defaultPalette, theme));
    m_current = QStringLiteral("auto");
}

void FusionAppearance::useLook(bool dark) {
    const QPalette palette = dark ? darkPalette() : lightPalette();
    QApplication::setStyle(makeStyle());
    // Before the palette: the repaint the new palette brings draws the icons of the new theme.
    QIcon::setThemeName(iconThemeFor(palette));
    QApplication::setPalette(palette);
}

QString FusionAppearance::iconThemeFor(const QPalette& palette) {
    return IconTheme::breezeFor(palette);
}

QPalette FusionAppearance::readableSelection(QPalette palette, const QString& iconTheme) {
    const bool breeze = iconTheme == QLatin1String("breeze");
    if (!breeze && iconTheme != QLatin1String("breeze-dark"))
        return palette; // a desktop's own icons go with its own selection
    // The ink Breeze draws its symbols in, and a selected item's icon as Qt draws it: blended 30 % towards
    // the highlight.
    const QColor ink = breeze ? QColor(0x23, 0x26, 0x29) : QColor(0xfc, 0xfc, 0xfc);
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    const auto blend = [](int a, int b) { return qRound(a * 0.7 + b * 0.3); };
    const QColor selectedIcon(blend(ink.red(), highlight.red()), blend(ink.green(), highlight.green()),
                              blend(ink.blue(), highlight.blue()));
    if (Contrast::ratio(palette.color(QPalette::Active, QPalette::HighlightedText), highlight) >= 4.5 &&
        Contrast::ratio(selectedIcon, highlight) >= 3.0)
        return palette;
    const QPalette ours = breeze ? lightPalette() : darkPalette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
            palette.setColor(group, role, ours.color(group, role));
    }
    return palette;
}

QString FusionAppearance::defaultIconTheme() const {
    return IconTheme::chosen(m_desktopIconTheme, m_defaultPalette);
}

QStyle* FusionAppearance::makeStyle() {
    return new EdgedFusionStyle;
}

QString FusionAppearance::styleName(const QStyle* style) {
    if (const auto* proxy = qobject_cast<const QProxyStyle*>(style); proxy && proxy->baseStyle())
        return proxy->baseStyle()->name();
    return style ? style->name() : QString();
}

QPalette FusionAppearance::lightPalette() {
    QPalette p(QColor(0xef, 0xef, 0xef));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf7));
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::ButtonText, Qt::black);
    p.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc));
    p.setColor(QPalette::ToolTipText, Qt::black);
    // Pale, under dark words: Breeze's dark symbols read on it too (a saturated blue under white words
    // left a selected place's icon at 2.7:1). The accent's fill is derived darker (Theme::Ink::Accent).
    p.setColor(QPalette::Highlight, QColor(0xa0, 0xd0, 0xee));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Link, QColor(0x1a, 0x5f, 0xb4));
    p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    // Set last: the colours above went to every group, the disabled one included, so a disabled button
    // read exactly like an enabled one.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x9a, 0x9a, 0x9a));
    return p;
}

QPalette FusionAppearance::darkPalette() {
    const QColor window(0x2b, 0x2b, 0x2b);
    const QColor base(0x1e, 0x1e, 0x1e);
    const QColor text(0xe6, 0xe6, 0xe6);
    const QColor disabledText(0x7f, 0x7f, 0x7f);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
    p.setColor(QPalette::ToolTipBase, QColor(0x3c, 0x3c, 0x3c));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4a));
    p.setColor(QPalette::Midlight, QColor(0x3e, 0x3e, 0x3e));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1a));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Link, QColor(0x6c, 0xb4, 0xff));
    p.setColor(QPalette::LinkVisited, QColor(0xb0, 0x8c, 0xff));
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xb5));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, disabledText);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    return p;
}
