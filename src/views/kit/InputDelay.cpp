#include "kit/InputDelay.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleHints>
#include <QTimer>

#include <algorithm>

namespace {

// Starts the release when the box first shows: the time to answer counts from what the user can see.
class ReleaseOnShow : public QObject {
public:
    ReleaseOnShow(QMessageBox* box, QTimer* release) : QObject(box), m_release(release) {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            m_release->start();
        }
        return false;
    }

private:
    QTimer* m_release;
};

} // namespace

namespace InputDelay {

int milliseconds() {
    return std::max(1000, QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void holdButtons(QMessageBox* box) {
    // Disabled buttons refuse clicks, keys (their own and the default button's Return) and the
    // accessibility press alike, and look held.
    const QList<QAbstractButton*> buttons = box->buttons();
    for (QAbstractButton* button : buttons)
        button->setEnabled(false);
    auto* release = new QTimer(box);
    release->setSingleShot(true);
    release->setTimerType(Qt::PreciseTimer); // never sooner than promised
    release->setInterval(milliseconds());
    QObject::connect(release, &QTimer::timeout, box, [box, buttons] {
        for (QAbstractButton* button : buttons)
            button->setEnabled(true);
        // Disabled, the buttons lost the focus: give it back so the keyboard can answer.
        if (QPushButton* preferred = box->defaultButton())
            preferred->setFocus(Qt::OtherFocusReason);
    });
    new ReleaseOnShow(box, release);
}

} // namespace InputDelay
