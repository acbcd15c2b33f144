// The web pane with the real web engine: a tab gets its page on the first show of a pane, loads its
// pending address then and only then, and keeps that page across panes. A page that cannot be shown (its
// process ended, its site's certificate refused) is said in its place, with a way to try again.
#include "../support/EngineTexts.h"
#include "BrowserPage.h"
#include "BrowserProfile.h"
#include "BrowserRuntime.h"
#include "LocalHttpServer.h"
#include "PageFailureNotice.h"
#include "SelfSignedServer.h"
#include "SourceDir.h"
#include "StringTable.h"
#include "Strings.h"
#include "TestHome.h"
#include "WebPageView.h"
#include "WebPane.h"
#include "WebTestApp.h"
#include "kit/EmptyNotice.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <csignal>

namespace {

void installTexts(const QString& language) {
    QVERIFY(installEngineTexts(language));
}

// The pane's failure notice while it is on screen in the page's place, else null.
PageFailureNotice* shownFailure(const WebPane& pane) {
    PageFailureNotice* notice = pane.failureNotice();
    return notice && notice->isVisible() && pane.view() && !pane.view()->isVisible() ? notice : nullptr;
}

QString titleOf(const PageFailureNotice* notice) {
    return notice ? notice->notice()->titleLabel()->text() : QStringLiteral("(no notice shown)");
}

QString detailOf(const PageFailureNotice* notice) {
    return notice ? notice->notice()->detailLabel()->text() : QStringLiteral("(no notice shown)");
}

} // namespace

class TestWebPane : public QObject {
    Q_OBJECT

    LocalHttpServer m_server;
    QTemporaryDir m_tmp;
    // Each test gets a folder of its own: one process never opens a profile folder a deleted profile
    // may still be closing.
    int m_runs = 0;
    std::unique_ptr<BrowserProfile> m_profile;

    QString url(const QString& path) const { return m_server.url(QStringLiteral("127.0.0.1"), path); }
    // Requests for documents, the browser's own icon requests left out.
    qsizetype documents() const {
        qsizetype n = 0;
        for (const auto& r : m_server.requests())
            n += r.path != "/favicon.ico";
        return n;
    }

private Q_SLOTS:
    void init() {
        m_profile =
            std::make_unique<BrowserProfile>(m_tmp.filePath(QStringLiteral("browser-%1").arg(++m_runs)));
    }
    void cleanup() {
        m_profile.reset();
        Strings::reset();
    }
    void cleanupTestCase() {
        const QString folder = m_tmp.path();
        m_tmp.setAutoRemove(false);
        QVERIFY(QTest::qWaitFor([&] { return QDir(folder).removeRecursively(); }, 10000));
    }

    void pendingAddressLoadsOnFirstShow() {
        BrowserPage page;
        page.setPendingURL(url(QStringLiteral("/first")));
        auto pane = std::make_unique<WebPane>(&page, m_profile.get());
        // Made but not shown: no page yet, and the address still waits.
        QVERIFY(!page.view());
        QVERIFY(!pane->view());
        QCOMPARE(page.pendingURL(), url(QStringLiteral("/first")));
        QVERIFY(page.isFollowing());

        pane->resize(400, 300);
        pane->show();
        // The page loads at once; its view follows once what was typed meanwhile is handled.
        QVERIFY(page.pendingURL().isEmpty());
        QTRY_VERIFY(pane->view());
        QTRY_COMPARE(page.currentURL(), url(QStringLiteral("/first")));
        QTRY_COMPARE(page.title(), QStringLiteral("page"));
        QTRY_VERIFY(!page.isLoading());
        auto* web = qobject_cast<WebPageView*>(page.view());
        QVERIFY(web);
        QCOMPARE(pane->view()->page(), web->page());
        const qsizetype hits = documents();

        // Another pane for the same tab: the same page, nothing loaded again.
        pane.reset();
        QVERIFY(!page.isFollowing());
        pane = std::make_unique<WebPane>(&page, m_profile.get());
        pane->show();
        QCOMPARE(page.view(), web);
        QTRY_VERIFY(pane->view());
        QCOMPARE(pane->view()->page(), web->page());
        QVERIFY(!page.isLoading());
        page.load(url(QStringLiteral("/second")), std::nullopt);
        QTRY_COMPARE(page.currentURL(), url(QStringLiteral("/second")));
        QTRY_VERIFY(!page.isLoading());
        QCOMPARE(documents(), hits + 1);
    }

    // Wiping the data under a shown pane takes its view away before the page goes.
    void wipeUnderAShownPane() {
        BrowserPage page;
        page.setPendingURL(url(QStringLiteral("/first")));
        WebPane pane(&page, m_profile.get());
        pane.show();
        QTRY_VERIFY(!page.currentURL().isEmpty() && !page.isLoading() && pane.view());
        QPointer<QWebEngineView> view = pane.view();
        QVERIFY(QCoro::waitFor(m_profile->renew()));
        QVERIFY(view.isNull());
        QVERIFY(!pane.view());
        QVERIFY(!qobject_cast<WebPageView*>(page.view())->page());
    }

    // A page whose process ends (here killed, as the system does for want of memory) is said to have
    // stopped, in the page's place, rather than left blank; "Try again" asks for it anew and shows it,
    // and the words follow a change of language.
    void endedProcessIsSaidAndTriedAgain() {
        installTexts(QStringLiteral("en"));
        BrowserPage page;
        page.setPendingURL(url(QStringLiteral("/first")));
        WebPane pane(&page, m_profile.get());
        pane.resize(700, 500);
        pane.show();
        QTRY_VERIFY(pane.view() && page.title() == QStringLiteral("page") && !page.isLoading());
        QVERIFY(!shownFailure(pane));
        auto* web = qobject_cast<WebPageView*>(page.view());
        const qint64 pid = web->page()->renderProcessPid();
        QVERIFY(pid > 0);
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(
                              QStringLiteral("the process that showed .*/first ended \\(killed, exit code")));
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(shownFailure(pane), 15000);
        QCOMPARE(titleOf(shownFailure(pane)), QStringLiteral("This page stopped"));
        QCOMPARE(
            detailOf(shownFailure(pane)),
            QStringLiteral("The web engine's process that showed this page was ended, perhaps by the system "
                           "for want of memory."));
        QVERIFY(shownFailure(pane)->retryButton()->isEnabled());

        installTexts(QStringLiteral("fr"));
        pane.retranslate();
        QCOMPARE(titleOf(shownFailure(pane)), QStringLiteral("Cette page s'est arrêtée"));
        QCOMPARE(shownFailure(pane)->retryButton()->text(), QStringLiteral("Réessayer"));

        const qsizetype hits = documents();
        QTest::mouseClick(shownFailure(pane)->retryButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!shownFailure(pane) && pane.view()->isVisible() && !page.isLoading(), 15000);
        QCOMPARE(documents(), hits + 1);
        QCOMPARE(page.currentURL(), url(QStringLiteral("/first")));
        QVERIFY(!web->failure());
        QVERIFY(web->page()->renderProcessPid() > 0);
    }

    // A site whose certificate the web engine refuses is said as such, with its host and why, in the
    // page's place (the web engine's own page would say the site cannot be reached); nothing is asked of
    // it, not even when the refused site is only a part of another page. Another address, and the
    // notice is gone.
    void refusedCertificateIsSaidAndNothingLoaded() {
        installTexts(QStringLiteral("en"));
        SelfSignedServer secure;
        QVERIFY(secure.isReady());
        // The server does answer a client that takes its certificate.
        {
            QSslSocket client;
            client.setPeerVerifyMode(QSslSocket::VerifyNone);
            client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), secure.serverPort());
            // Waited for in the event loop: the server answers in this thread.
            QTRY_VERIFY_WITH_TIMEOUT(client.isEncrypted(), 10000);
            client.write("GET /probe HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QTRY_COMPARE(secure.requests(), QList<QByteArray>{"GET /probe HTTP/1.1"});
        }
        const QString host = QStringLiteral("127.0.0.1:%1").arg(secure.serverPort());

        // A page of another site with an image from the refused one: the page shows, the image is not
        // asked for.
        BrowserPage page;
        page.setPendingURL(url(QStringLiteral("/with-image?") + secure.url(QStringLiteral("/image.png"))));
        WebPane pane(&page, m_profile.get());
        pane.resize(700, 500);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("refused the certificate of .*/image.png")));
        pane.show();
        QTRY_VERIFY_WITH_TIMEOUT(secure.handshakes() >= 2 && pane.view() && !page.isLoading(), 15000);
        QCOMPARE(page.title(), QStringLiteral("page"));
        QVERIFY(!shownFailure(pane));

        // The refused site as the page.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("refused the certificate of .*/secret")));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("the certificate of %1 was refused .*nothing was "
                                                            "loaded")
                                                 .arg(QRegularExpression::escape(host))));
        const int handshakes = secure.handshakes();
        page.load(secure.url(QStringLiteral("/secret")), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(shownFailure(pane), 15000);
        QVERIFY(secure.handshakes() > handshakes);
        QCOMPARE(titleOf(shownFailure(pane)), QStringLiteral("The certificate of %1 was refused").arg(host));
        QVERIFY2(
            detailOf(shownFailure(pane))
                .startsWith(QStringLiteral("Its certificate is vouched for by no authority this computer "
                                           "trusts: it may be self-signed")),
            qPrintable(detailOf(shownFailure(pane))));
        QVERIFY2(
            detailOf(shownFailure(pane)).contains(QStringLiteral("Nothing was loaded from %1:").arg(host)),
            qPrintable(detailOf(shownFailure(pane))));
        QTRY_VERIFY(!page.isLoading());

        // Tried again, refused again: still said, still nothing asked for.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("refused the certificate of .*/secret")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("the certificate of .* was refused")));
        const int before = secure.handshakes();
        QTest::mouseClick(shownFailure(pane)->retryButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(secure.handshakes() > before && !page.isLoading(), 15000);
        QVERIFY(shownFailure(pane));
        QCOMPARE(titleOf(shownFailure(pane)), QStringLiteral("The certificate of %1 was refused").arg(host));

        // Another address: the page shows, and only then is it sure no request reached the refused site.
        page.load(url(QStringLiteral("/after")), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(!shownFailure(pane) && pane.view()->isVisible() && !page.isLoading() &&
                                     page.currentURL() == url(QStringLiteral("/after")),
                                 15000);
        QCOMPARE(secure.requests(), QList<QByteArray>{"GET /probe HTTP/1.1"});
    }

    // The runtime starts the web engine only when something needs the browser's cookies or profile.
    void runtimeStartsOnFirstUse() {
        const QString exports = m_tmp.filePath(QStringLiteral("exports"));
        BrowserRuntime runtime(m_tmp.filePath(QStringLiteral("lazy")), exports);
        QDir().mkpath(exports);
        QFile::setPermissions(exports, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile stale(exports + QStringLiteral("/vamber-browser-cookies-old.example.txt"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        runtime.discardExports();
        QVERIFY(!stale.exists());
        QVERIFY(!runtime.isStarted());
        QCOMPARE(QCoro::waitFor(runtime.exportFor(url(QStringLiteral("/x")))), QString()); // no cookies yet
        QVERIFY(runtime.isStarted());
        QCOMPARE(runtime.profile(), runtime.profile());
    }
};

int main(int argc, char** argv) {
    TestHome home;
    WebTestApp app(argc, argv);
    TestWebPane test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_webpane.moc"
