#include "kit/InputDelay.h"

#include "Clock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyleHints>

#include <algorithm>

namespace {

bool isInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

// Keeps the buttons disabled until input on the box has paused for the whole delay. It listens to the
// whole application: a disabled button's press is still delivered, but only as far as its filters and
// parents, and a key goes to whatever in the box has the focus.
class ButtonHold : public QObject {
public:
    ButtonHold(QMessageBox* box, Clock& clock, int ms) : QObject(box), m_box(box), m_clock(clock), m_ms(ms) {
        // Disabled buttons refuse clicks, keys (their own and the default button's Return) and the
        // accessibility press alike, and look held.
        const QList<QAbstractButton*> buttons = box->buttons();
        for (QAbstractButton* button : buttons) {
            button->setEnabled(false);
            m_buttons << button;
        }
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_box && event->type() == QEvent::Show && !m_shown) {
            // The time to answer counts from what the user can see.
            m_shown = true;
            restart();
        } else if (isInput(event->type()) && watched->isWidgetType() &&
                   within(static_cast<QWidget*>(watched))) {
            restart();
        }
        return false;
    }

private:
    bool within(QWidget* widget) const { return widget == m_box || m_box->isAncestorOf(widget); }

    void restart() {
        const quint64 generation = ++m_generation;
        m_clock.singleShot(m_ms, this, [this, generation] {
            if (generation == m_generation && m_shown)
                release();
        });
    }

    void release() {
        qApp->removeEventFilter(this);
        for (QAbstractButton* button : std::as_const(m_buttons)) {
            if (button)
                button->setEnabled(true);
        }
        // Disabled, the buttons lost the focus: give it back so the keyboard can answer.
        if (QPushButton* preferred = m_box->defaultButton())
            preferred->setFocus(Qt::OtherFocusReason);
        deleteLater();
    }

    QMessageBox* m_box;
    Clock& m_clock;
    int m_ms;
    QList<QPointer<QAbstractButton>> m_buttons;
    bool m_shown = false;
    quint64 m_generation = 0;
};

} // namespace

namespace InputDelay {

int milliseconds() {
    return std::max(1000, QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void holdButtons(QMessageBox* box, Clock& clock, int ms) {
    new ButtonHold(box, clock, ms);
}

} // namespace InputDelay
