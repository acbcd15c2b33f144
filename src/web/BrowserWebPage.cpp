#include "BrowserWebPage.h"

#include <QTimer>
#include <QWebEngineSettings>

BrowserWebPage::BrowserWebPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
    // Addresses of other schemes reach acceptNavigationRequest only from a user's gesture.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
}

bool BrowserWebPage::isWebScheme(const QString& scheme) {
    static const QStringList web{QStringLiteral("http"),       QStringLiteral("https"),
                                 QStringLiteral("about"),      QStringLiteral("blob"),
                                 QStringLiteral("data"),       QStringLiteral("file"),
                                 QStringLiteral("ws"),         QStringLiteral("wss"),
                                 QStringLiteral("javascript"), QStringLiteral("filesystem")};
    return web.contains(scheme.toLower());
}

bool BrowserWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (isWebScheme(url.scheme()))
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    // Refused here, the web engine does not open it with the desktop; the browser asks first. Said on
    // the next turn: the web engine is in the middle of its navigation.
    // The page that asked is the one shown now, before anything else loads.
    const QUrl opener = isMainFrame ? this->url() : QUrl();
    QTimer::singleShot(0, this, [this, url, opener] { Q_EMIT outsideLinkRequested(url, opener); });
    return false;
}
