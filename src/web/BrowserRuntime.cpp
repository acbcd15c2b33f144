#include "BrowserRuntime.h"

#include "BrowserCookies.h"
#include "BrowserPane.h"
#include "BrowserProfile.h"

#include "AppModel.h"
#include "Session.h"
#include "Strings.h"

#include <QWebEngineProfile>

BrowserRuntime::BrowserRuntime(QString profileFolder, QString exportFolder, QObject* parent)
    : QObject(parent), m_profileFolder(std::move(profileFolder)), m_exportFolder(std::move(exportFolder)) {}

BrowserRuntime::~BrowserRuntime() {
    delete m_cookies;
    delete m_profile;
}

BrowserProfile* BrowserRuntime::profile() {
    if (!m_profile) {
        // The web engine's own pages (a page that cannot be reached) speak the interface's language, which
        // the web engine takes once, as it starts with the first profile: a later change reaches them at
        // the next start.
        const QString language = Strings::language();
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                withLanguage(qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS"), language).toLocal8Bit());
        m_profile = new BrowserProfile(m_profileFolder);
        m_profile->setAcceptLanguage(acceptLanguage(language));
        delete m_cookies;
        m_cookies = new BrowserCookies(m_profile, m_exportFolder);
    }
    return m_profile;
}

BrowserCookies& BrowserRuntime::cookies() {
    profile();
    return *m_cookies;
}

QWidget* BrowserRuntime::makePane(AppModel& model) {
    BrowserProfile* browser = profile();
    if (!m_followsLanguage) {
        // What sites are asked for follows every change of language, whether the pane is shown or not.
        m_followsLanguage = true;
        connect(&model.sessionPart(), &Session::stringsGenerationChanged, this, [this] {
            if (m_profile)
                m_profile->setAcceptLanguage(acceptLanguage(Strings::language()));
        });
    }
    return new BrowserPane(model, browser);
}

QCoro::Task<QString> BrowserRuntime::exportFor(QString address) {
    // The cookies kept from earlier runs are read with the profile.
    return cookies().exportFor(std::move(address));
}

void BrowserRuntime::discardExports() {
    if (m_cookies)
        m_cookies->discardExports();
    else
        BrowserCookies(nullptr, m_exportFolder).discardExports();
}

QCoro::Task<void> BrowserRuntime::clearAll() {
    // Even the data of a profile not opened in this run goes.
    return cookies().clearAll();
}

QString BrowserRuntime::withLanguage(const QString& flags, const QString& language) {
    if (language.isEmpty() || flags.contains(QLatin1String("--lang=")))
        return flags;
    return (flags.isEmpty() ? QString() : flags + QLatin1Char(' ')) + QStringLiteral("--lang=") + language;
}

QString BrowserRuntime::acceptLanguage(const QString& language) {
    if (language.isEmpty() || language == QLatin1String("en"))
        return QStringLiteral("en");
    return language + QStringLiteral(",en;q=0.8");
}
