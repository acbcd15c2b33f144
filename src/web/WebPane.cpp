#include "WebPane.h"

#include "BrowserPage.h"
#include "BrowserProfile.h"
#include "KeyboardHold.h"
#include "PageFailureNotice.h"
#include "WebPageView.h"
#include "WebView.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWindow>

WebPane::WebPane(BrowserPage* page, BrowserProfile* profile, QWidget* parent)
    : QWidget(parent), m_page(page), m_profile(profile) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A tab that shows nothing yet is an empty sheet in the colours of the appearance, not a white page.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    // Hidden tabs keep loading while the browser is on screen, and their titles show in the tabs menu.
    if (m_page) {
        m_page->holdFollowing();
        m_holding = true;
    }
    // Wiping the browser data deletes the pages of the old profile: no view may still show one then.
    if (profile)
        connect(profile, &BrowserProfile::aboutToRenew, this, [this] {
            delete m_view;
            m_view = nullptr;
        });
}

WebPane::~WebPane() {
    if (m_page && m_holding)
        m_page->releaseFollowing();
}

void WebPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_view && !m_installed) {
        m_installed = true;
        install();
    }
}

namespace {
// The first web view in a window gives the window a new native window that can show what the web
// engine draws. Key presses the desktop sent to the old one and not yet handled would be lost with it.
bool replacesNativeWindow(const QWidget* widget) {
    const QWindow* native = widget->window()->windowHandle();
    return native && native->surfaceType() == QSurface::RasterSurface;
}
} // namespace

void WebPane::install() {
    if (!m_page)
        return;
    // The page loads and follows its address at once; only its view may wait.
    if (!m_page->view() && m_profile)
        m_page->attachView(new WebPageView(m_profile));
    auto* pageView = qobject_cast<WebPageView*>(m_page->view());
    if (!pageView || !pageView->page())
        return; // the browser data was wiped under this tab: it shows nothing until replaced
    connect(pageView, &WebPageView::newTabRequested, this, &WebPane::newTabRequested);
    connect(pageView, &WebPageView::outsideLinkRequested, this, &WebPane::outsideLinkRequested);
    if (!replacesNativeWindow(this)) {
        installView();
        return;
    }
    // What was typed while the browser was being loaded (F6, an address, Return) reaches the toolbar
    // first, from the event loop; then the window is replaced, what is typed meanwhile kept by the hold.
    QTimer::singleShot(0, this, [self = QPointer<WebPane>(this)] {
        if (!self || self->m_view)
            return;
        KeyboardHold::untilReplaced(self->window());
        QCoreApplication::processEvents();
        if (self && !self->m_view)
            self->installView();
    });
}

void WebPane::installView() {
    auto* pageView = m_page ? qobject_cast<WebPageView*>(m_page->view()) : nullptr;
    if (!pageView || !pageView->page())
        return;
    m_view = new WebView(this);
    m_view->setObjectName(QStringLiteral("browser_web_view"));
    m_view->setPage(pageView->page());
    layout()->addWidget(m_view);
    connect(m_page, &BrowserPage::currentURLChanged, this, &WebPane::showPageOrSheet);
    connect(m_page, &BrowserPage::isLoadingChanged, this, &WebPane::showPageOrSheet);
    connect(pageView, &WebPageView::failureChanged, this, &WebPane::showPageOrSheet);
    showPageOrSheet();
}

void WebPane::showPageOrSheet() {
    if (!m_view || !m_page)
        return;
    const auto* pageView = qobject_cast<const WebPageView*>(m_page->view());
    if (pageView && pageView->failure()) {
        if (!m_failureNotice) {
            m_failureNotice = new PageFailureNotice(this);
            layout()->addWidget(m_failureNotice);
            connect(m_failureNotice, &PageFailureNotice::retryRequested, this, [this] {
                if (m_page && m_page->view())
                    m_page->view()->reload();
            });
        }
        m_failureNotice->setFailure(*pageView->failure());
        m_failureNotice->setTrying(m_page->isLoading());
        // Said in place of the page: the web engine would show a blank, or its own page that blames the site.
        m_view->hide();
        m_failureNotice->show();
        return;
    }
    if (m_failureNotice)
        m_failureNotice->hide();
    m_view->setVisible(m_page->isLoading() || !m_page->currentURL().isEmpty());
}

void WebPane::retranslate() {
    if (m_failureNotice)
        m_failureNotice->retranslate();
}
