#pragma once

#include "PageFailure.h"
#include "PageView.h"

#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>

#include <optional>

class BrowserProfile;
class QWebEngineLoadingInfo;

// A browser tab's web view as its page sees it: a web page of the browser's profile. A QWebEngineView
// shows it with setPage(page()). The view owns the page, except that wiping the browser data deletes
// the pages of the retired profile first; the view is then inert (no address, loads nothing) until the
// session makes new tabs.
class WebPageView : public PageView {
    Q_OBJECT
public:
    static constexpr int loadTimeoutMs = 60000;

    explicit WebPageView(BrowserProfile* profile, QObject* parent = nullptr);
    ~WebPageView() override;

    QWebEnginePage* page() const { return m_page; }

    void load(const QUrl& url) override;
    void back() override;
    void forward() override;
    // Asks for the page again; a page whose process never started or ended has no document left to
    // reload, and its address is asked for instead.
    void reload() override;
    void stop() override;

    QUrl url() const override;
    QString title() const override;
    bool isLoading() const override { return m_loading; }
    bool canGoBack() const override;
    bool canGoForward() const override;

    // Why the page shows nothing of its own (its process could not start or ended, or the site's
    // certificate was refused); nothing once a load succeeds or another address is asked for.
    const std::optional<PageFailure>& failure() const { return m_failure; }

Q_SIGNALS:
    // A link or a script run by the user's click asked for a new window; `view` is to show it in a new
    // tab. Whoever takes it gives it a parent; a view nobody took is deleted and the window not opened.
    // A window a script asks for on its own, without the user's gesture, is refused before this.
    void newTabRequested(WebPageView* view);
    // The user's click asked for an address the web engine does not load itself, on the page at `opener`
    // (see BrowserWebPage).
    void outsideLinkRequested(const QUrl& url, const QUrl& opener);
    void failureChanged();

private:
    void setLoading(bool loading);
    void setFailure(std::optional<PageFailure> failure);
    void loadingInfo(const QWebEngineLoadingInfo& info);
    void processEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    // Writes the failure's line to the log, once per try of an address.
    void logOnce(const PageFailure& failure);
    void pageGone();

    QPointer<BrowserProfile> m_profile;
    QPointer<QWebEnginePage> m_page;
    QTimer m_timeout;
    bool m_loading = false;
    std::optional<PageFailure> m_failure;
    bool m_failureLogged = false;
    // The address of the navigation under way or last asked for.
    QUrl m_asked;
    // The last certificate refused, for the words of a page that failed for it.
    struct Refused {
        QUrl url;
        QString description;
    } m_refused;
};
