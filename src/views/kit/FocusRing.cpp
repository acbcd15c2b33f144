#include "kit/FocusRing.h"

#include "kit/Theme.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace {

bool hasFrame(const QWidget* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return line->hasFrame();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget))
        return spin->hasFrame();
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->hasFrame();
    if (const auto* push = qobject_cast<const QPushButton*>(widget))
        return !push->isFlat();
    if (const auto* tool = qobject_cast<const QToolButton*>(widget))
        return !tool->autoRaise();
    if (qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget) ||
        qobject_cast<const QLabel*>(widget))
        return false;
    // Other controls draw their own shape to their edges.
    return true;
}

// How far in from the control's edges its text may start, across and down. A control with a frame keeps
// its text well inside it; one without may draw it at its very edge (a field without a frame under a
// style sheet does), though a control taller than its text centres it.
QSize textInset(const QWidget* widget) {
    if (!widget || hasFrame(widget))
        return QSize(FocusRing::clearance, FocusRing::clearance);
    return QSize(0, std::max(0, (widget->height() - widget->fontMetrics().height()) / 2));
}

} // namespace

// Puts the frame above the control's siblings, in the window (or the scroll area's viewport), so no
// parent clips it, with the ring's band as its margin and the control's own area left out. A control
// without a frame, whose text comes to its edges, gets its ring further out, clear of the text.
class FocusRing::Style : public QProxyStyle {
public:
    explicit Style(FocusRing* ring)
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), m_ring(ring) {}

    QSize margins() const {
        const QSize inset = textInset(m_ring ? m_ring->widget() : nullptr);
        return QSize(std::max(FocusRing::gap, FocusRing::clearance - inset.width()),
                     std::max(FocusRing::gap, FocusRing::clearance - inset.height())) +
               QSize(FocusRing::width, FocusRing::width);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override {
        if (hint == SH_FocusFrame_AboveWidget)
            return 1;
        if (hint == SH_FocusFrame_Mask) {
            if (auto* mask = qstyleoption_cast<QStyleHintReturnMask*>(answer); mask && option) {
                const QSize m = margins();
                mask->region = QRegion(option->rect) -
                               QRegion(option->rect.adjusted(m.width(), m.height(), -m.width(), -m.height()));
            }
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_FocusFrameHMargin)
            return margins().width();
        if (metric == PM_FocusFrameVMargin)
            return margins().height();
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    QPointer<FocusRing> m_ring;
};

namespace {

bool takesTyping(const QWidget* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget))
        return !rich->isReadOnly();
    return qobject_cast<const QAbstractSpinBox*>(widget);
}

// Moves the ring with the focus.
class RingKeeper : public QObject {
public:
    using QObject::QObject;
    QPointer<QFocusFrame> ring;
    std::function<QFocusFrame*()> make;
    // How the focus came last: by the mouse, the ring stays away from buttons and lists.
    bool byMouse = false;

    void follow(QWidget* widget) {
        // A list shows the focus on its current row itself.
        const bool shows = widget && widget->isVisible() && !widget->isWindow() &&
                           widget->window()->windowType() != Qt::Popup &&
                           !qobject_cast<QAbstractItemView*>(widget) &&
                           (takesTyping(widget) ||
                            (!byMouse && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange)));
        if (!shows) {
            if (ring)
                ring->setWidget(nullptr);
            return;
        }
        if (!ring)
            ring = make();
        // The same control again (after a restyle hid the frame) is placed afresh.
        if (ring->widget() == widget && !ring->isVisible())
            ring->setWidget(nullptr);
        ring->setWidget(widget);
        ring->update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            // Compared before anything is asked of it: the focus also moves between the items inside a
            // web view, objects of a library built without type information.
            QWidget* widget = QApplication::focusWidget();
            if (!widget || static_cast<QObject*>(widget) != watched)
                return false;
            switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::MouseFocusReason:
                byMouse = true;
                break;
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
                byMouse = false;
                break;
            default:
                break;
            }
            follow(widget);
        } else if (ring && ring->widget() == watched &&
                   (event->type() == QEvent::StyleChange ||
                    (!ring->isVisible() &&
                     (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                      event->type() == QEvent::Show)))) {
            // The frame hides itself when its control is restyled (a new look, a style sheet set), and
            // stays hidden when it was placed before its control was laid out.
            QMetaObject::invokeMethod(
                this, [this] { follow(QApplication::focusWidget()); }, Qt::QueuedConnection);
        } else if (event->type() == QEvent::FocusOut && ring && ring->widget() == watched) {
            if (!QApplication::focusWidget())
                follow(nullptr);
        }
        return false;
    }
};

QPointer<RingKeeper> keeper;

} // namespace

FocusRing::FocusRing(QWidget* parent) : QFocusFrame(parent) {
    setObjectName(QStringLiteral("focusRing"));
    auto* style = new Style(this);
    style->setParent(this);
    setStyle(style);
}

FocusRing::~FocusRing() {
    // Forgotten while still a ring: the events its widget destructor sends must not reach it as one.
    if (keeper && keeper->ring == this)
        keeper->ring = nullptr;
}

void FocusRing::install() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || keeper)
        return;
    keeper = new RingKeeper(app);
    keeper->make = [] { return new FocusRing; };
    app->installEventFilter(keeper);
    if (QWidget* now = QApplication::focusWidget())
        keeper->follow(now);
}

QWidget* FocusRing::around() {
    return keeper && keeper->ring && keeper->ring->isVisible() ? keeper->ring->widget() : nullptr;
}

void FocusRing::paintEvent(QPaintEvent*) {
    if (!widget())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal half = width / 2.0;
    const QRectF band = QRectF(rect()).adjusted(half, half, -half, -half);
    painter.setPen(QPen(Theme::focusRing(Theme::palette()), width));
    painter.setBrush(Qt::NoBrush);
    // Around the controls' own corners (about 6) at the ring's distance.
    painter.drawRoundedRect(band, 8, 8);
}
