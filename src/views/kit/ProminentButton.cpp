#include "kit/ProminentButton.h"

#include "kit/Icons.h"
#include "kit/Theme.h"

#include <QEvent>

ProminentButton::ProminentButton(const QString& symbol, QWidget* parent)
    : QPushButton(parent), m_symbol(symbol) {
    restyle();
}

bool ProminentButton::event(QEvent* e) {
    if (e->type() == QEvent::ApplicationPaletteChange)
        restyle();
    return QPushButton::event(e);
}

QString ProminentButton::look(const QString& selector, const QString& padding) {
    const QPalette p = Theme::palette();
    const QColor accent = Theme::ink(Theme::Ink::Accent, p);
    const QColor on = Theme::ink(Theme::Ink::OnAccent, p);
    // Flat fills: the style's gradient would lighten the accent under the words. Hovered and pressed go
    // darker, so the words keep reading.
    return QStringLiteral("%1 { background: %2; color: %3; border: none; border-radius: 6px; padding: %8; }"
                          "%1:hover { background: %4; }"
                          "%1:pressed { background: %5; }"
                          "%1:disabled { background: %6; color: %7; }")
        .arg(selector, accent.name(), on.name(), accent.darker(108).name(), accent.darker(120).name(),
             Theme::withOpacity(accent, 0.35).name(QColor::HexArgb),
             Theme::withOpacity(on, 0.75).name(QColor::HexArgb), padding);
}

void ProminentButton::restyle() {
    setStyleSheet(look(QStringLiteral("QPushButton"), QStringLiteral("5px 14px")));
    if (!m_symbol.isEmpty())
        setIcon(QIcon(Icons::tinted(m_symbol, 14, Theme::ink(Theme::Ink::OnAccent, Theme::palette()),
                                    devicePixelRatioF())));
}
