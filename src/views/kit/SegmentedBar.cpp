#include "kit/SegmentedBar.h"

#include "kit/TextStyle.h"
#include "kit/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <cmath>

namespace {
constexpr int trackPadding = 3;
constexpr int segmentSpacing = 2;
constexpr int trackRadius = 8;
constexpr int segmentRadius = 6;
constexpr int segmentVerticalPadding = 5;
constexpr int segmentSidePadding = 6;
} // namespace

SegmentedBar::SegmentedBar(QWidget* parent) : QWidget(parent), m_layout(new QHBoxLayout(this)) {
    setObjectName(QStringLiteral("segmentedBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_layout->setContentsMargins(trackPadding, trackPadding, trackPadding, trackPadding);
    m_layout->setSpacing(segmentSpacing);
}

void SegmentedBar::setValues(const QList<QVariant>& values, Label label) {
    qDeleteAll(m_segments);
    m_segments.clear();
    m_values = values;
    m_label = std::move(label);
    for (const QVariant& value : m_values) {
        auto* button = new SegmentButton(this);
        button->setObjectName(QStringLiteral("segment_") + value.toString());
        connect(button, &QAbstractButton::clicked, this, [this, value] {
            m_selection = value;
            mark();
            Q_EMIT picked(value);
        });
        m_layout->addWidget(button, 1);
        m_segments << button;
    }
    relabel();
    mark();
}

void SegmentedBar::relabel() {
    for (int i = 0; i < m_segments.size(); ++i) {
        const QString text = m_label ? m_label(m_values[i]) : m_values[i].toString();
        m_segments[i]->setText(text);
        m_segments[i]->setToolTip(text);
    }
    share();
}

void SegmentedBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    share();
}

void SegmentedBar::share() {
    if (m_segments.isEmpty())
        return;
    int widest = 0;
    for (const QAbstractButton* segment : std::as_const(m_segments))
        widest = std::max(widest, segment->sizeHint().width());
    const int room = width() - 2 * trackPadding - segmentSpacing * int(m_segments.size() - 1);
    const int count = int(m_segments.size());
    const bool equal = widest * count <= room;
    for (int i = 0; i < count; ++i) {
        m_layout->setStretch(i, equal ? 1 : 0);
        // Unequal, a label that fits an equal share is never cut: only longer ones give way.
        const int wanted = m_segments[i]->sizeHint().width();
        m_segments[i]->setMinimumWidth(!equal && wanted * count <= room ? wanted : 0);
    }
}

void SegmentedBar::setSelection(const QVariant& value) {
    m_selection = value;
    mark();
}

QAbstractButton* SegmentedBar::segment(const QVariant& value) const {
    const int at = m_values.indexOf(value);
    return at < 0 ? nullptr : m_segments[at];
}

void SegmentedBar::mark() {
    for (int i = 0; i < m_segments.size(); ++i)
        static_cast<SegmentButton*>(m_segments[i])
            ->setSelected(m_selection.isValid() && m_values[i] == m_selection);
}

void SegmentedBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), trackRadius, trackRadius);
    painter.fillPath(track, Theme::segmentTrack(palette()));
}

SegmentButton::SegmentButton(QWidget* parent) : QAbstractButton(parent) {
    setFont(TextStyle::font(TextStyle::Role::Callout));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
}

void SegmentButton::setSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

QSize SegmentButton::sizeHint() const {
    // The text's exact width rounded up, so that a segment of this width never elides it.
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(text()))) + 1 + 2 * segmentSidePadding,
            int(std::ceil(metrics.height())) + 2 * segmentVerticalPadding};
}

QSize SegmentButton::minimumSizeHint() const {
    // Any share of the bar, however long the label: it is elided when the bar is too narrow.
    const QFontMetrics metrics(font());
    return {2 * segmentSidePadding, metrics.height() + 2 * segmentVerticalPadding};
}

void SegmentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette p = palette();
    if (m_selected) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), segmentRadius, segmentRadius);
        painter.fillPath(shape, Theme::ink(Theme::Ink::Accent, p));
    } else if (underMouse()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), segmentRadius, segmentRadius);
        painter.fillPath(shape, Theme::segmentTrack(p));
    }
    // The focus ring is the application's (FocusRing), drawn around the segment.
    painter.setPen(m_selected ? QColor(Qt::white) : Theme::ink(Theme::Ink::Primary, p));
    const QRect textArea = rect().adjusted(segmentSidePadding, 0, -segmentSidePadding, 0);
    const QString shown = painter.fontMetrics().elidedText(text(), Qt::ElideRight, textArea.width());
    painter.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine, shown);
}
