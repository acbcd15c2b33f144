/*
 * Keeps the keys typed while a window's native window is replaced on X11, and lets them go once
 * the replacement is active or a time bound runs out. untilReplaced grabs the keyboard on the root
 * window first, and only then makes a hold parented to the window, remembering the native window
 * id seen at grab time. A 10 ms poll compares the window's current id with that one, and the hold
 * deletes itself; its destructor releases the grab.
 */
#include "KeyboardHold.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// Null without an application object or off X11, which makes untilReplaced return null there.
xcb_connection_t* x11() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

bool grabKeyboard(xcb_connection_t* connection) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_grab_keyboard_cookie_t cookie =
        xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC);
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(connection, cookie, nullptr);
    const bool held = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    return held;
}

} // namespace

KeyboardHold* KeyboardHold::untilReplaced(QWidget* window, std::chrono::milliseconds bound) {
    xcb_connection_t* connection = x11();
    if (!connection || !window || !window->isActiveWindow() || !window->internalWinId())
        return nullptr;
    if (!grabKeyboard(connection))
        return nullptr; // another program holds the keyboard; it decides where the keys go
    return new KeyboardHold(window, window->internalWinId(), bound);
}

KeyboardHold::KeyboardHold(QWidget* window, WId replaced, std::chrono::milliseconds bound)
    : QObject(window), m_window(window), m_replaced(replaced) {
    connect(&m_poll, &QTimer::timeout, this, &KeyboardHold::check);
    m_poll.start(10);
    QTimer::singleShot(bound, this, [this] { deleteLater(); });
}

KeyboardHold::~KeyboardHold() {
    if (xcb_connection_t* connection = x11()) {
        // Releasing thaws the keyboard: the keys kept meanwhile go where the focus now is.
        xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
}

void KeyboardHold::check() {
    if (!m_window) {
        deleteLater();
        return;
    }
    const WId now = m_window->internalWinId();
    // An id of 0 means no native window yet, and the same id means not replaced yet; both keep
    // polling.
    if (now && now != m_replaced && m_window->isActiveWindow()) {
        m_poll.stop();
        deleteLater();
    }
}
