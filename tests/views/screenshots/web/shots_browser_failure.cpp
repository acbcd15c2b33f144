// A tab whose page cannot be shown, said in the page's place: a site whose certificate was refused, a page
// whose process was ended, and (drawn from its record: the web engine reads its helper's variable once, as
// it starts) the helper program that did not start.
#include "Shots.h"

#include "BrowserPane.h"
#include "BrowserProfile.h"
#include "BrowserSession.h"
#include "LocalHttpServer.h"
#include "PageFailureNotice.h"
#include "SelfSignedServer.h"
#include "WebPageView.h"
#include "WebPane.h"

#include <QApplication>
#include <QTemporaryDir>

#include <csignal>

namespace {

struct FailingSites {
    LocalHttpServer server;
    SelfSignedServer secure;
    QTemporaryDir folder;
    BrowserProfile* profile = nullptr;

    static FailingSites& get() {
        static FailingSites* sites = [] {
            auto* s = new FailingSites;
            s->profile = new BrowserProfile(s->folder.filePath(QStringLiteral("browser")), qApp);
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, [s] { delete s; });
            return s;
        }();
        return *sites;
    }
};

// A pane on screen whose first tab opens `start`, once its failure is said.
BrowserPane* failedPane(ShotContext& c, const QString& start,
                        const std::function<void(WebPane*)>& fail = {}) {
    auto* pane = new BrowserPane(c.model(), FailingSites::get().profile, start);
    pane->resize(900, 620);
    pane->show();
    const auto webPane = [&] { return pane->paneFor(c.model().browser().current()); };
    c.waitFor(
        [&] {
            const BrowserPage* page = c.model().browser().current();
            return page && !page->isLoading() && webPane() && webPane()->view() &&
                   (!page->title().isEmpty() || webPane()->failureNotice());
        },
        15000);
    if (fail)
        fail(webPane());
    c.waitFor([&] { return webPane()->failureNotice() && webPane()->failureNotice()->isVisible(); }, 15000);
    QTest::qWait(200);
    return pane;
}

const ShotOptions onDisplayAtMinimum{.size = {900, 620}, .needsDisplay = true};

const ShotRegistration certificate(
    "browser-failure-certificate",
    [](ShotContext& c) -> QWidget* {
        return failedPane(c, FailingSites::get().secure.url(QStringLiteral("/watch/evening-tram")));
    },
    onDisplayAtMinimum);

const ShotRegistration ended(
    "browser-failure-ended",
    [](ShotContext& c) -> QWidget* {
        return failedPane(
            c, FailingSites::get().server.url(QStringLiteral("127.0.0.1"), QStringLiteral("/demo/Evening")),
            [](WebPane* pane) {
                // Never 0 or less: kill() would take that for a whole group of processes.
                auto* view = qobject_cast<WebPageView*>(pane->page()->view());
                if (const qint64 pid = view && view->page() ? view->page()->renderProcessPid() : 0; pid > 0)
                    ::kill(pid_t(pid), SIGKILL);
            });
    },
    onDisplayAtMinimum);

const ShotRegistration helper("browser-failure-helper",
                              [](ShotContext&) -> QWidget* {
                                  PageFailure failure;
                                  failure.kind = PageFailure::Kind::HelperCannotStart;
                                  failure.url = QUrl(QStringLiteral("https://archive.org/details/movies"));
                                  failure.helper = QStringLiteral("/bin/false");
                                  failure.variable = QStringLiteral("QTWEBENGINEPROCESS_PATH");
                                  auto* notice = new PageFailureNotice;
                                  notice->setFailure(failure);
                                  return notice;
                              },
                              {.size = {900, 560}});

} // namespace
