#include "WebPageView.h"

#include "BrowserProfile.h"
#include "BrowserWebPage.h"
#include "VisibleText.h"

#include <QAction>
#include <QWebEngineCertificateError>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>

WebPageView::WebPageView(BrowserProfile* profile, QObject* parent) : PageView(parent), m_profile(profile) {
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(loadTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        if (m_page)
            m_page->triggerAction(QWebEnginePage::Stop);
    });
    if (!profile)
        return;
    BrowserWebPage* page = profile->createPage(this);
    m_page = page;
    connect(page, &BrowserWebPage::outsideLinkRequested, this, &WebPageView::outsideLinkRequested);
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] { setLoading(true); });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this] {
        m_timeout.stop();
        setLoading(false);
        Q_EMIT historyChanged();
    });
    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        Q_EMIT urlChanged(url);
        Q_EMIT historyChanged();
    });
    connect(m_page, &QWebEnginePage::titleChanged, this, [this] { Q_EMIT titleChanged(title()); });
    connect(m_page, &QWebEnginePage::loadingChanged, this, &WebPageView::loadingInfo);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, &WebPageView::processEnded);
    connect(m_page, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& error) {
        // Never taken on the user's behalf: what comes over a connection someone else may be reading or
        // changing is not loaded, a page's part (an image, a script) no more than the page.
        QWebEngineCertificateError refused = error;
        refused.rejectCertificate();
        m_refused = {error.url(), error.description()};
        qWarning("[browser] refused the certificate of %s (%s): nothing is loaded from it",
                 qPrintable(error.url().toDisplayString()), qPrintable(error.description()));
    });
    for (const QWebEnginePage::WebAction action : {QWebEnginePage::Back, QWebEnginePage::Forward})
        connect(m_page->action(action), &QAction::changed, this, &PageView::historyChanged);
    connect(m_page, &QObject::destroyed, this, &WebPageView::pageGone);
    connect(m_page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        // A window opened by a script on its own is a pop-up nobody asked for.
        if (!request.isUserInitiated() || !m_profile)
            return;
        // A link to another scheme opens no tab: it is asked about like one in this page.
        if (!BrowserWebPage::isWebScheme(request.requestedUrl().scheme())) {
            Q_EMIT outsideLinkRequested(request.requestedUrl(), m_page->url());
            return;
        }
        auto* view = new WebPageView(m_profile);
        Q_EMIT newTabRequested(view);
        if (!view->parent() || !view->page()) {
            delete view;
            return;
        }
        request.openIn(view->page());
    });
}

WebPageView::~WebPageView() {
    if (m_page) {
        disconnect(m_page, nullptr, this, nullptr);
        delete m_page.data();
    }
}

void WebPageView::load(const QUrl& url) {
    if (!m_page)
        return;
    m_asked = url;
    m_page->load(url);
    m_timeout.start();
}

void WebPageView::back() {
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Back);
}

void WebPageView::forward() {
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Forward);
}

void WebPageView::reload() {
    if (!m_page)
        return;
    if (m_failure && !m_failure->url.isEmpty() && m_page->url() != m_failure->url) {
        load(m_failure->url);
        return;
    }
    m_page->triggerAction(QWebEnginePage::Reload);
}

void WebPageView::stop() {
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Stop);
}

QUrl WebPageView::url() const {
    return m_page ? m_page->url() : QUrl();
}

QString WebPageView::title() const {
    if (!m_page)
        return {};
    // The web engine shows the address as the title of a document that has none; that is no title.
    const QString title = m_page->title();
    const QUrl url = m_page->url();
    if (title.isEmpty() || title == url.toString() || title == url.toDisplayString() ||
        title == url.toString(QUrl::RemoveScheme | QUrl::StripTrailingSlash).mid(2) ||
        title == url.toDisplayString(QUrl::RemoveScheme | QUrl::StripTrailingSlash).mid(2))
        return {};
    return visibleTitle(title);
}

bool WebPageView::canGoBack() const {
    return m_page && m_page->history()->canGoBack();
}

bool WebPageView::canGoForward() const {
    return m_page && m_page->history()->canGoForward();
}

void WebPageView::setLoading(bool loading) {
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged(loading);
}

void WebPageView::setFailure(std::optional<PageFailure> failure) {
    if (!failure && !m_failure)
        return;
    m_failure = std::move(failure);
    Q_EMIT failureChanged();
}

void WebPageView::loadingInfo(const QWebEngineLoadingInfo& info) {
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        m_asked = info.url();
        m_failureLogged = false;
        // Another address leaves the failure behind; a new try of the same one keeps it said until it
        // succeeds or fails again.
        if (m_failure && info.url() != m_failure->url)
            setFailure(std::nullopt);
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        setFailure(std::nullopt);
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        if (info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain) {
            PageFailure failure;
            failure.kind = PageFailure::Kind::Certificate;
            failure.url = info.url();
            failure.certificateError = info.errorCode();
            failure.description =
                m_refused.url.host() == info.url().host() ? m_refused.description : info.errorString();
            logOnce(failure);
            setFailure(std::move(failure));
        }
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        break;
    }
}

void WebPageView::processEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
    PageFailure failure;
    failure.url = !m_page->url().isEmpty() ? m_page->url() : m_asked;
    failure.status = status;
    failure.exitCode = exitCode;
    // The web engine says how a process it started ended; one that it could not start has a status of
    // none of these.
    switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
    case QWebEnginePage::AbnormalTerminationStatus:
    case QWebEnginePage::CrashedTerminationStatus:
    case QWebEnginePage::KilledTerminationStatus:
        failure.kind = PageFailure::Kind::ProcessEnded;
        break;
    default:
        failure.kind = PageFailure::Kind::HelperCannotStart;
        failure.helper = PageFailure::helperProgram();
        failure.variable = PageFailure::helperVariable();
        break;
    }
    // A page made before any address was asked for meets the helper's failure first: said once the page
    // has an address, as the same failure.
    if (!failure.url.isEmpty() || failure.kind == PageFailure::Kind::ProcessEnded)
        logOnce(failure);
    setFailure(std::move(failure));
}

void WebPageView::logOnce(const PageFailure& failure) {
    // The web engine may tell of one failure more than once in a try (its process, then the page's).
    if (m_failureLogged)
        return;
    m_failureLogged = true;
    qWarning("[browser] %s", qPrintable(failure.logLine()));
}

void WebPageView::pageGone() {
    m_timeout.stop();
    setLoading(false);
}
