#pragma once

#include <QProxyStyle>

// The Fusion style with edges that read: Fusion draws the outline of fields, check boxes, radio buttons
// and buttons a shade darker than the window, which is faint in light (2.2:1) and lost in dark. Here
// that outline is a mid grey that holds 3:1 against the window and the fields in both looks, and the
// field's clear button is drawn in the text colour of the palette it is painted with.
class EdgedFusionStyle : public QProxyStyle {
    Q_OBJECT
public:
    EdgedFusionStyle();

    // The outline drawn around controls.
    static QColor edge();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    // Progress bars and sliders fill in the accent as a fill (Contrast::fillUnderWhite), not in the
    // selection's colour, which may be pale.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};
