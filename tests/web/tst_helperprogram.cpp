// A web engine whose helper program cannot run (its variable names a program that exits at once, as
// /bin/false would): every tab says no page can be shown, names the program and the variable that chose
// it, and tries again when asked; the log says what the user sees. Its own program: the web engine reads
// the variable once, as it starts.
#include "../support/EngineTexts.h"
#include "BrowserPage.h"
#include "BrowserProfile.h"
#include "LocalHttpServer.h"
#include "PageFailureNotice.h"
#include "SourceDir.h"
#include "StringTable.h"
#include "Strings.h"
#include "TestHome.h"
#include "WebPane.h"
#include "WebTestApp.h"
#include "kit/EmptyNotice.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

namespace {

QString helperPath;

void installTexts(const QString& language) {
    QVERIFY(installEngineTexts(language));
}

PageFailureNotice* shownFailure(const WebPane& pane) {
    PageFailureNotice* notice = pane.failureNotice();
    return notice && notice->isVisible() && pane.view() && !pane.view()->isVisible() ? notice : nullptr;
}

} // namespace

class TestHelperProgram : public QObject {
    Q_OBJECT

    LocalHttpServer m_server;
    QTemporaryDir m_tmp;

private Q_SLOTS:
    void helperThatCannotRunIsSaid() {
        installTexts(QStringLiteral("en"));
        BrowserProfile profile(m_tmp.filePath(QStringLiteral("browser")));
        BrowserPage page;
        const QString address = m_server.url(QStringLiteral("127.0.0.1"), QStringLiteral("/first"));
        page.setPendingURL(address);
        WebPane pane(&page, &profile);
        pane.resize(700, 500);
        const QRegularExpression logged(
            QStringLiteral(
                "helper program %1 \\(chosen by QTWEBENGINEPROCESS_PATH\\) did not start, so no page can "
                "be shown: the tab of %2 says so")
                .arg(QRegularExpression::escape(helperPath), QRegularExpression::escape(address)));
        QTest::ignoreMessage(QtWarningMsg, logged);
        pane.show();
        QTRY_VERIFY_WITH_TIMEOUT(shownFailure(pane) && !page.isLoading(), 20000);
        EmptyNotice* notice = shownFailure(pane)->notice();
        QCOMPARE(notice->titleLabel()->text(), QStringLiteral("No page can be shown"));
        QCOMPARE(
            notice->detailLabel()->text(),
            QStringLiteral("The web engine runs pages in its helper program, and that program did not "
                           "start:\n%1\n\nThat program was chosen by the environment variable "
                           "QTWEBENGINEPROCESS_PATH. Unset it (the web engine then runs its own), then start "
                           "Vamber again.")
                .arg(helperPath));

        // Tried again: the page is asked for anew (the button waits meanwhile), and said again.
        QSignalSpy loading(&page, &BrowserPage::isLoadingChanged);
        QTest::ignoreMessage(QtWarningMsg, logged);
        QTest::mouseClick(shownFailure(pane)->retryButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(loading.count() >= 2 && !page.isLoading(), 20000);
        QVERIFY(shownFailure(pane));
        QCOMPARE(shownFailure(pane)->notice()->titleLabel()->text(), QStringLiteral("No page can be shown"));
        QVERIFY(shownFailure(pane)->retryButton()->isEnabled());
    }
};

int main(int argc, char** argv) {
    TestHome home;
    QTemporaryDir folder;
    helperPath = folder.filePath(QStringLiteral("helper"));
    QFile helper(helperPath);
    if (!helper.open(QIODevice::WriteOnly) || helper.write("#!/bin/sh\nexit 3\n") < 0)
        return 2;
    helper.close();
    helper.setPermissions(helper.permissions() | QFile::ExeOwner);
    qputenv("QTWEBENGINEPROCESS_PATH", QFile::encodeName(helperPath));
    WebTestApp app(argc, argv);
    TestHelperProgram test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_helperprogram.moc"
