#pragma once

#include <QUrl>
#include <QWebEnginePage>

// A page of the built-in browser. The web engine never hands an address of a scheme it does not load
// itself (mailto:, a program's own scheme, vamber:) to the desktop: it asks this page only when the
// user's click led there, and the page passes the address on for the browser to decide, asking the
// user first. Without a click (a script on its own, a redirect) such an address goes nowhere.
class BrowserWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit BrowserWebPage(QWebEngineProfile* profile, QObject* parent = nullptr);

    // The schemes the web engine loads, or refuses, on its own (file: and data: are among them: the
    // web engine keeps a page from opening a local file or a top-level data: address).
    static bool isWebScheme(const QString& scheme);

Q_SIGNALS:
    // The user's click asked for `url`, whose scheme is none of the web's, on the page at `opener` (empty
    // when a frame inside the page asked: whose site that is, is not known here).
    void outsideLinkRequested(const QUrl& url, const QUrl& opener);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
};
