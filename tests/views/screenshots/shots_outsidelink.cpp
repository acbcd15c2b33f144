// The question before a page's link of another scheme goes to the desktop, over an empty window: a long
// address broken to fit once the alert takes answers, and a very long one shortened around an ellipsis
// while its buttons are still held; and the one before a page's vamber: link sends its address to the
// Download place.
#include "Shots.h"

#include "SystemClock.h"

#include "browser/OutsideLinkAlert.h"
#include "kit/InputDelay.h"

#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {

QUrl address(int length) {
    QString url = QStringLiteral("x-some-scheme://launch.example.org/open?token=T0K&item=");
    for (int i = 0; url.size() < length; ++i)
        url += QChar(u'a' + i % 26);
    return QUrl(url);
}

QWidget* alertOver(ShotContext& c, int length, bool answerable) {
    auto* window = new QWidget;
    window->resize(1020, 700);
    window->show();
    static SystemClock clock;
    QMessageBox* box = OutsideLinkAlert::make(address(length), window, clock);
    box->open();
    if (answerable) {
        c.waitFor([box] { return box->buttons().constFirst()->isEnabled(); },
                  InputDelay::milliseconds() + 3000);
    }
    return window;
}

const ShotRegistration vamberLink("browser-vamber-link", [](ShotContext& c) {
    auto* window = new QWidget;
    window->resize(900, 620);
    window->show();
    static SystemClock clock;
    QMessageBox* box = OutsideLinkAlert::makeForDownload(
        QUrl(QStringLiteral("http://127.0.0.2:8712/bank/transfer?n=1&to=account-of-someone-else")), window,
        clock);
    box->open();
    c.waitFor([box] { return box->buttons().constFirst()->isEnabled(); }, InputDelay::milliseconds() + 3000);
    return window;
});
const ShotRegistration longAddress("browser-outside-link",
                                   [](ShotContext& c) { return alertOver(c, 250, true); });
const ShotRegistration veryLongAddress("browser-outside-link-held",
                                       [](ShotContext& c) { return alertOver(c, 2000, false); });

} // namespace
