#include "browser/OutsideLinkAlert.h"

#include "Strings.h"
#include "kit/Alert.h"
#include "kit/InputDelay.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QUrl>

namespace {

// Spaced, so what was left out shows: an address itself never holds a space.
const QString ellipsis = QStringLiteral(" … ");

QString elided(const QString& text, int start, int end) {
    if (text.size() <= start + end + ellipsis.size())
        return text;
    return text.left(start) + ellipsis + text.right(end);
}

// Lets the label break the address anywhere: an address has no spaces, and a label breaks lines only
// at spaces and the like.
QString breakableAnywhere(const QString& text) {
    static const QChar zeroWidthSpace(0x200B);
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text.at(i);
        // Never between the two halves of a surrogate pair.
        if (i + 1 < text.size() && !text.at(i).isHighSurrogate())
            out += zeroWidthSpace;
    }
    return out;
}

} // namespace

namespace OutsideLinkAlert {

QString shownAddress(const QUrl& url) {
    const QString full = url.toString(QUrl::FullyEncoded);
    if (full.size() <= wholeUpTo)
        return full;
    // The host may come after a long user name meant to push it out of sight: the start is built so
    // that it always reaches it.
    const QString prefix = url.scheme() + QStringLiteral("://");
    const QString authority = url.authority(QUrl::FullyEncoded);
    QString head;
    QString rest = full;
    if (!url.host().isEmpty() && full.startsWith(prefix + authority)) {
        const QString user = url.userInfo(QUrl::FullyEncoded);
        const QString hostAndPort = user.isEmpty() ? authority : authority.mid(user.size() + 1);
        head = prefix + (user.isEmpty() ? QString() : elided(user, 40, 40) + QLatin1Char('@')) +
               elided(hostAndPort, 100, 200);
        rest = full.mid(prefix.size() + authority.size());
    }
    const int restStart = std::max(0, 600 - int(head.size()));
    return head + elided(rest, restStart, 300);
}

// A question whose buttons take no input until input has paused (a click run cannot answer it).
static QMessageBox* ask(const QString& titleKey, const QString& messageKey,
                        const QMap<QString, QString>& values, const QString& agreeKey, QWidget* parent,
                        Clock& clock) {
    QMessageBox* box = Alert::make({.titleKey = titleKey,
                                    .icon = QMessageBox::Question,
                                    .message = Strings::text(messageKey, values),
                                    .buttons = {{agreeKey, QMessageBox::AcceptRole},
                                                {QStringLiteral("button_cancel"), QMessageBox::RejectRole}},
                                    .textWidth = 420},
                                   parent);
    InputDelay::holdButtons(box, clock);
    return box;
}

QMessageBox* make(const QUrl& url, QWidget* parent, Clock& clock) {
    const QString shown = shownAddress(url);
    // A scheme is short, unless a page made it long to push the rest aside; the address holds it whole.
    const QMap<QString, QString> values{{QStringLiteral("scheme"), elided(url.scheme(), 24, 12)},
                                        {QStringLiteral("url"), breakableAnywhere(shown)}};
    QMessageBox* box =
        ask(QStringLiteral("browser_outside_link_title"), QStringLiteral("browser_outside_link_message"),
            values, QStringLiteral("browser_outside_link_open"), parent, clock);
    // Once: a second click of a double click lands on the closing alert's button and finishes it again.
    QObject::connect(
        box, &QMessageBox::finished, box,
        [box, url] {
            const QAbstractButton* clicked = box->clickedButton();
            if (clicked && clicked->objectName() == QLatin1String("browser_outside_link_open"))
                QDesktopServices::openUrl(url);
        },
        Qt::SingleShotConnection);
    return box;
}

QMessageBox* makeForDownload(const QUrl& address, QWidget* parent, Clock& clock) {
    const QMap<QString, QString> values{{QStringLiteral("url"), breakableAnywhere(shownAddress(address))}};
    return ask(QStringLiteral("browser_vamber_link_title"), QStringLiteral("browser_vamber_link_message"),
               values, QStringLiteral("browser_vamber_link_open"), parent, clock);
}

bool agreed(const QMessageBox* box) {
    const QAbstractButton* clicked = box->clickedButton();
    return clicked && clicked->objectName() == QLatin1String("browser_vamber_link_open");
}

} // namespace OutsideLinkAlert
