#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>

// The first web view in a window makes Qt replace the window's native window. On X11 the keys the user
// types in between go to a window that no longer exists and are lost. A hold freezes the keyboard in the
// X server (a synchronous grab of the root window), which keeps the keys, and lets them go once the new
// native window has the focus, or after a bound. Elsewhere, or when the window is not the active one,
// nothing is held.
class KeyboardHold : public QObject {
    Q_OBJECT
public:
    // Returns the hold, owned by `window` and gone once released; null when nothing is held.
    static KeyboardHold* untilReplaced(QWidget* window,
                                       std::chrono::milliseconds bound = std::chrono::milliseconds(2000));
    ~KeyboardHold() override;

private:
    KeyboardHold(QWidget* window, WId replaced, std::chrono::milliseconds bound);
    void check();

    QPointer<QWidget> m_window;
    WId m_replaced;
    QTimer m_poll;
};
