#include "EdgedFusionStyle.h"

#include "Contrast.h"

#include <QApplication>
#include <QFocusFrame>
#include <QIconEngine>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace {

// A cross in the text colour of the application's palette as it is when painted, so it follows a
// change of look without being made again.
class ClearIconEngine : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor ink = QApplication::palette().color(
            mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::Text);
        ink.setAlphaF(0.7f);
        const qreal side = std::min(rect.width(), rect.height()) * 0.5;
        const QRectF cross(QPointF(rect.center()) - QPointF(side / 2, side / 2) + QPointF(0.5, 0.5),
                           QSizeF(side, side));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(ink, std::max<qreal>(1.5, side / 5), Qt::SolidLine, Qt::RoundCap));
        painter->drawLine(cross.topLeft(), cross.bottomRight());
        painter->drawLine(cross.topRight(), cross.bottomLeft());
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }
    QIconEngine* clone() const override { return new ClearIconEngine; }
    QString key() const override { return QStringLiteral("vamber-clear"); }
};

} // namespace

EdgedFusionStyle::EdgedFusionStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QColor EdgedFusionStyle::edge() {
    return QColor(0x85, 0x85, 0x85);
}

namespace {

// `option` as its own type (Fusion reads the fields of the subtype) with a window colour that Fusion
// darkens to `edge`: its outline is the window colour darkened by 140 %, and these elements use the
// window colour for nothing else.
template <typename Option>
bool drawEdged(const QProxyStyle& style, QStyle::PrimitiveElement element, const QStyleOption* option,
               QPainter* painter, const QWidget* widget, const QColor& edge) {
    const auto* typed = qstyleoption_cast<const Option*>(option);
    if (!typed)
        return false;
    Option edged = *typed;
    edged.palette.setColor(QPalette::Window, edge.lighter(140));
    style.QProxyStyle::drawPrimitive(element, &edged, painter, widget);
    return true;
}

// Whether a focus frame (the application's ring) surrounds `widget`.
bool ringed(const QWidget* widget) {
    if (!widget)
        return false;
    const QList<QFocusFrame*> frames = widget->window()->findChildren<QFocusFrame*>();
    return std::any_of(frames.begin(), frames.end(),
                       [widget](const QFocusFrame* f) { return f->widget() == widget; });
}

} // namespace

void EdgedFusionStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
    bool drawn = false;
    switch (element) {
    case PE_FrameLineEdit:
        drawn = drawEdged<QStyleOptionFrame>(*this, element, option, painter, widget, edge());
        break;
    case PE_IndicatorCheckBox:
    case PE_IndicatorRadioButton:
    case PE_PanelButtonCommand: {
        // A check box's outline is drawn 10 % lighter still.
        const QColor wanted = element == PE_IndicatorCheckBox ? edge().darker(110) : edge();
        drawn = drawEdged<QStyleOptionButton>(*this, element, option, painter, widget, wanted) ||
                drawEdged<QStyleOption>(*this, element, option, painter, widget, wanted);
        break;
    }
    case PE_FrameFocusRect:
        // Where a ring shows the focus around the control, Fusion's own rectangle tight around its text
        // would only crowd the letters.
        drawn = ringed(widget);
        break;
    default:
        break;
    }
    if (!drawn)
        QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QIcon EdgedFusionStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                     const QWidget* widget) const {
    if (standardIcon == SP_LineEditClearButton)
        return QIcon(new ClearIconEngine);
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

namespace {

template <class Option> Option filled(const Option& option) {
    Option out = option;
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        out.palette.setColor(group, QPalette::Highlight,
                             Contrast::fillUnderWhite(option.palette.color(group, QPalette::Highlight)));
    return out;
}

} // namespace

void EdgedFusionStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    if (element == CE_ProgressBarContents || element == CE_ProgressBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
            const QStyleOptionProgressBar fill = filled(*bar);
            QProxyStyle::drawControl(element, &fill, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void EdgedFusionStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                          QPainter* painter, const QWidget* widget) const {
    if (control == CC_Slider) {
        if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            const QStyleOptionSlider fill = filled(*slider);
            QProxyStyle::drawComplexControl(control, &fill, painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}
