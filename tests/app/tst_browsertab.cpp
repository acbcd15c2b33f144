// The Browser tab in the window: the application's factory makes the browser pane, and the web engine
// starts only when that tab is first shown.
#include "ViewFixture.h"

#include "AppViews.h"
#include "Commands.h"
#include "MainWindow.h"

#include "BrowserPane.h"
#include "BrowserRuntime.h"
#include "BrowserSession.h"

#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>

class TestBrowserTab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ViewFixture::useAppearance(false); }

    void paneComesFromTheApplicationsFactory() {
        QTemporaryDir dir;
        BrowserRuntime runtime(dir.filePath(QStringLiteral("browser")),
                               dir.filePath(QStringLiteral("exports")));
        ViewFixture f({}, &runtime);
        MainWindow window(*f.model, appViews(&runtime));
        QSignalSpy booted(&window, &MainWindow::bootFinished);
        window.show();
        QVERIFY(booted.wait(15000));
        QVERIFY(!window.findChild<BrowserPane*>());
        QVERIFY(!runtime.isStarted());

        f.model->setTab(AppModel::Tab::Browser);
        QTRY_VERIFY(window.findChild<BrowserPane*>());
        QVERIFY(runtime.isStarted());
        QCOMPARE(f.model->browser().pages().size(), 1);                  // the first tab, on the start page
        QCOMPARE(f.model->browser().current()->pendingURL(), QString()); // handed to its web view

        // Another tab and back: a new pane on the same tabs.
        QPointer<BrowserPane> first = window.findChild<BrowserPane*>();
        f.model->setTab(AppModel::Tab::Download);
        QTRY_VERIFY(first.isNull());
        f.model->setTab(AppModel::Tab::Browser);
        QTRY_VERIFY(window.findChild<BrowserPane*>());
        QCOMPARE(f.model->browser().pages().size(), 1);
        window.hide();
    }

    // Right after the place is chosen from the keyboard (the focus still outside the pane), F6 and Alt+D
    // go to the address and what is typed next replaces it, in every language the engine offers (no
    // menu of the window takes Alt+D for its own).
    void addressKeysAnswerAsSoonAsThePlaceShows() {
        QTemporaryDir dir;
        BrowserRuntime runtime(dir.filePath(QStringLiteral("browser")),
                               dir.filePath(QStringLiteral("exports")));
        ViewFixture f({}, &runtime);
        MainWindow window(*f.model, appViews(&runtime));
        Commands commands(*f.model, window.menuBar());
        QSignalSpy booted(&window, &MainWindow::bootFinished);
        window.show();
        QVERIFY(booted.wait(15000));
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QStringList languages = f.model->sessionPart().settings()->languages;
        QVERIFY(languages.size() >= 2);
        for (const QString& language : languages) {
            QCoro::waitFor(f.model->sessionPart().applyLanguage(language));
            for (const auto& [name, keys] : {std::pair{"F6", QKeySequence(Qt::Key_F6)},
                                             std::pair{"Alt+D", QKeySequence(Qt::ALT | Qt::Key_D)}}) {
                const QString where = language + QStringLiteral(", ") + QString::fromLatin1(name);
                f.model->setTab(AppModel::Tab::Download);
                QTRY_VERIFY(!window.findChild<BrowserPane*>());
                window.findChild<QListView*>(QStringLiteral("sidebar"))->setFocus(Qt::TabFocusReason);
                QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_5));
                QTRY_VERIFY2(window.findChild<BrowserPane*>(), qPrintable(where));
                auto* pane = window.findChild<BrowserPane*>();
                auto* address = pane->findChild<QLineEdit*>(QStringLiteral("browser_address"));
                address->setText(QStringLiteral("https://old.example/"));
                QVERIFY2(!pane->isAncestorOf(QApplication::focusWidget()), qPrintable(where));
                QTest::keySequence(QApplication::focusWidget(), keys);
                QVERIFY2(address->hasFocus(), qPrintable(where));
                QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
                QCOMPARE(address->text(), QStringLiteral("abc"));
            }
        }
        window.hide();
    }
};

int main(int argc, char** argv) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The start page is not reachable here; nothing may leave this machine.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--proxy-server=127.0.0.1:9");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestBrowserTab test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_browsertab.moc"
