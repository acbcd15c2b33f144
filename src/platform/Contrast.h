#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

// How well two opaque colours read on each other: the ratio of their relative luminances, 1 to 21. The
// look's palettes and the views' inks are both held to it.
namespace Contrast {

inline double luminance(const QColor& c) {
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

inline double ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `colour`'s hue, darkened until white words read on it at 4.5:1: the accent as a fill (a pale selection
// colour gives a fill that still stands out from a light window).
inline QColor fillUnderWhite(const QColor& colour) {
    QColor fill = colour.toHsl();
    for (int step = 0; step < 100 && ratio(Qt::white, fill) < 4.5; ++step)
        fill.setHslF(std::max(0.0f, fill.hslHueF()), fill.hslSaturationF(),
                     std::clamp(fill.lightnessF() - 0.01f, 0.0f, 1.0f));
    return fill.toRgb();
}

} // namespace Contrast
