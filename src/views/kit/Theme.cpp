#include "kit/Theme.h"

#include "Contrast.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <cmath>

namespace Theme {

namespace {

const char* inkProperty = "vamberInk";

void paintInk(QWidget* widget) {
    const QVariant value = widget->property(inkProperty);
    if (!value.isValid())
        return;
    const QPalette app = palette();
    QPalette p = widget->palette();
    const QColor colour = ink(static_cast<Ink>(value.toInt()), app);
    // Setting the palette sends another change: stop once it holds the ink.
    if (p.color(QPalette::Active, QPalette::WindowText) == colour &&
        p.color(QPalette::Inactive, QPalette::WindowText) == colour)
        return;
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Active, role, colour);
        p.setColor(QPalette::Inactive, role, colour);
        p.setColor(QPalette::Disabled, role, withOpacity(colour, colour.alphaF() * 0.5));
    }
    widget->setPalette(p);
}

// Re-inks a widget whenever the application palette changes (appearance switched): a window hears of it
// directly, a child through its own palette change. A widget with a style sheet hears of neither, so the
// application's own event re-inks every inked widget too.
class InkKeeper : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool changed =
            event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange;
        if (!changed)
            return false;
        if (watched == qApp) {
            for (QWidget* widget : QApplication::allWidgets())
                paintInk(widget);
        } else {
            // Found among the application's widgets rather than asked of the object: the event may reach
            // an object of a library's own (the web engine's scene items) that is no widget of ours.
            for (QWidget* widget : QApplication::allWidgets()) {
                if (widget == watched) {
                    paintInk(widget);
                    break;
                }
            }
        }
        return false;
    }
};

InkKeeper* keeper() {
    static QPointer<InkKeeper> one;
    if (!one) {
        one = new InkKeeper(qApp);
        qApp->installEventFilter(one);
    }
    return one;
}

// The accent, darkened in light and lightened in dark until it stands at 4.5:1 against the window and the
// fields.
QColor readableAccent(const QPalette& p) {
    const bool dark = p.color(QPalette::Window).lightnessF() < 0.5;
    const QColor window = p.color(QPalette::Active, QPalette::Window);
    const QColor field = p.color(QPalette::Active, QPalette::Base);
    QColor accent = p.color(QPalette::Active, QPalette::Highlight).toHsl();
    for (int step = 0; step < 100; ++step) {
        if (contrast(accent, window) >= 4.5 && contrast(accent, field) >= 4.5)
            break;
        accent.setHslF(std::max(0.0f, accent.hslHueF()), accent.hslSaturationF(),
                       qBound(0.0f, accent.lightnessF() + (dark ? 0.01f : -0.01f), 1.0f));
    }
    return accent.toRgb();
}

// The accent as a fill under white words and symbols: the highlight's hue, darkened until white reads on it
// at 4.5:1 (a highlight may be pale, for the dark words and Qt's icons on a selection).
QColor filledAccent(const QPalette& p) {
    return Contrast::fillUnderWhite(p.color(QPalette::Active, QPalette::Highlight));
}

} // namespace

QPalette palette() {
    return QApplication::palette();
}

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(qBound(0.0, opacity, 1.0)));
    return colour;
}

QColor ink(Ink which, const QPalette& p) {
    const bool dark = isDark(p);
    const QColor text = p.color(QPalette::Active, QPalette::WindowText);
    switch (which) {
    case Ink::Primary:
        return text;
    case Ink::Secondary:
        return withOpacity(text, dark ? 0.62 : 0.56);
    case Ink::Tertiary:
        // The faintest ink that still reads at 3:1 on the window and on a field.
        return withOpacity(text, dark ? 0.42 : 0.44);
    case Ink::Quaternary:
        return withOpacity(text, dark ? 0.24 : 0.2);
    case Ink::Accent:
        return filledAccent(p);
    case Ink::Link:
        return readableAccent(p);
    case Ink::OnAccent:
        return QColor(Qt::white);
    // Dark enough (light enough in dark) for text at 4.5:1 on the window and on the notice of their own.
    case Ink::Warning:
        return dark ? QColor(0xff, 0x9f, 0x0a) : QColor(0x97, 0x4a, 0x00);
    case Ink::Caution:
        return dark ? QColor(0xff, 0xd6, 0x0a) : QColor(0x78, 0x5a, 0x00);
    case Ink::Success:
        return dark ? QColor(0x32, 0xd7, 0x4b) : QColor(0x17, 0x6e, 0x30);
    case Ink::Danger:
        return dark ? QColor(0xff, 0x7a, 0x72) : QColor(0xbd, 0x00, 0x13);
    }
    return text;
}

QColor cardFill(const QPalette& p) {
    const QColor q = ink(Ink::Quaternary, p);
    return withOpacity(q, q.alphaF() * 0.28);
}

QColor cardBorder(const QPalette& p) {
    const QColor q = ink(Ink::Quaternary, p);
    return withOpacity(q, q.alphaF() * 0.6);
}

QColor segmentTrack(const QPalette& p) {
    const QColor q = ink(Ink::Quaternary, p);
    return withOpacity(q, q.alphaF() * 0.35);
}

QColor noticeFill(Ink which, const QPalette& p) {
    return withOpacity(ink(which, p), which == Ink::Accent ? 0.1 : 0.12);
}

double contrast(const QColor& a, const QColor& b) {
    return Contrast::ratio(a, b);
}

QColor focusRing(const QPalette& p) {
    return ink(Ink::Link, p);
}

void setForeground(QWidget* widget, Ink which) {
    const bool first = !widget->property(inkProperty).isValid();
    widget->setProperty(inkProperty, static_cast<int>(which));
    if (first)
        widget->installEventFilter(keeper());
    paintInk(widget);
}

} // namespace Theme
