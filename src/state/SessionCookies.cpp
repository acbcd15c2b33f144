// The cookie pair handed to the engine, and the built-in browser's data.
#include "Session.h"

#include "AddressHost.h"
#include "AppModel.h"
#include "BrowserCookiesService.h"
#include "BrowserSession.h"
#include "Guarded.h"
#include "Prompts.h"

namespace {
// The cookieSource value that names the built-in browser. The engine is never sent it; noSource is
// sent in its place.
const QString builtInBrowser = QStringLiteral("Built-in Browser");
const QString noSource = QStringLiteral("None");
} // namespace

Session::CookiePair Session::settingsCookiePair() const {
    return m_settings ? CookiePair{m_settings->cookieSource, m_settings->cookiesFile}
                      : CookiePair{noSource, QString()};
}

// The settings' pair is returned when the address has no host, or when its host is neither lent
// nor noted and the settings don't name the built-in browser. Otherwise the browser's cookies for
// the address are exported: a path p gives ("None", p).
QCoro::Task<Session::CookiePair> Session::cookieParams(QString address, bool lent) {
    const QString h = AddressHost::of(address);
    const CookiePair base = settingsCookiePair();
    if (h.isEmpty())
        co_return base;
    const bool handedOver = lent || m_browserSessionHosts.contains(h);
    if (!handedOver && !(m_settings && m_settings->cookieSource == builtInBrowser))
        co_return base;

    QPointer<Session> self(this);
    QString path;
    if (m_app.services().browserCookies)
        path = (co_await guarded(m_app.services().browserCookies->exportFor(address))).value_or(QString());
    if (!self)
        co_return base;
    if (!path.isEmpty())
        co_return CookiePair{noSource, path};
    // The settings may have changed while the cookies were written.
    if (m_settings && m_settings->cookieSource == builtInBrowser)
        co_return CookiePair{noSource, QString()};
    // The built-in browser is never named to the engine: when it was the source before the wait and is
    // no longer, the settings as they are now apply.
    if (base.source == builtInBrowser)
        co_return settingsCookiePair();
    co_return base;
}

// The browser's cookies are used only when every address has the same non-empty host. For example,
// a.com/x and a.com/y go to cookieParams of a.com/x, while a.com and b.com get the settings' pair.
// The first address is not lent.
QCoro::Task<Session::CookiePair> Session::cookieParamsForAll(QStringList addresses) {
    const CookiePair base = settingsCookiePair();
    if (addresses.isEmpty())
        co_return base;
    const QString first = AddressHost::of(addresses.first());
    if (first.isEmpty())
        co_return base;
    for (const QString& address : addresses) {
        if (AddressHost::of(address) != first)
            co_return base;
    }
    const QString firstAddress = addresses.first();
    co_return co_await cookieParams(firstAddress);
}

bool Session::lendsBrowserCookies(const QString& address) const {
    const QString h = AddressHost::of(address);
    return !h.isEmpty() && m_browserSessionHosts.contains(h);
}

void Session::noteBrowserSession(const QString& address) {
    const QString h = AddressHost::of(address);
    // A host already noted is skipped, so the signal fires only for a new host.
    if (h.isEmpty() || m_browserSessionHosts.contains(h))
        return;
    m_browserSessionHosts.insert(h);
    Q_EMIT browserSessionHostsChanged();
}

QCoro::Task<void> Session::clearBrowserData() {
    QPointer<Session> self(this);
    if (m_app.services().browserCookies) {
        // Exports are discarded before the browser's store is cleared.
        m_app.services().browserCookies->discardExports();
        co_await guarded(m_app.services().browserCookies->clearAll());
    }
    if (!self)
        co_return;
    // Settings that named the built-in browser fall back to "None" once its data is gone.
    if (m_settings && m_settings->cookieSource == builtInBrowser)
        saveCookieSource(noSource);
    if (!m_browserSessionHosts.isEmpty()) {
        m_browserSessionHosts.clear();
        Q_EMIT browserSessionHostsChanged();
    }
    m_app.browser().reset();
    m_app.promptsPart().setBrowserDataCleared(true);
}
