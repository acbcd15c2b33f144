#pragma once

#include "BrowserPage.h"

#include <QPointer>
#include <QWidget>

class BrowserProfile;
class PageFailureNotice;
class QWebEngineView;
class WebPageView;

// Puts one browser tab on screen. The tab's web page (its document and history) belongs to the tab and
// is made the first time a pane for it is shown; the pane only lends it a view. While a pane exists for
// the tab, the tab's observed fields follow the page; with no pane left, nothing updates the tab.
class WebPane : public QWidget {
    Q_OBJECT
public:
    WebPane(BrowserPage* page, BrowserProfile* profile, QWidget* parent = nullptr);
    ~WebPane() override;

    BrowserPage* page() const { return m_page; }
    // Null until the pane was first shown.
    QWebEngineView* view() const { return m_view; }
    // What is said in the page's place while the page failed; null until a failure was first said.
    PageFailureNotice* failureNotice() const { return m_failureNotice; }

    // Words of the installed language for what the pane says itself.
    void retranslate();

Q_SIGNALS:
    // The tab's page asked for a new tab showing `view` (see WebPageView::newTabRequested).
    void newTabRequested(WebPageView* view);
    // The tab's page asked for an address of another scheme (see WebPageView::outsideLinkRequested).
    void outsideLinkRequested(const QUrl& url, const QUrl& opener);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void install();
    void installView();
    void showPageOrSheet();

    QPointer<BrowserPage> m_page;
    QPointer<BrowserProfile> m_profile;
    QWebEngineView* m_view = nullptr;
    PageFailureNotice* m_failureNotice = nullptr;
    bool m_holding = false;
    bool m_installed = false;
};
