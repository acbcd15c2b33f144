// The Browser tab in the window: the application's factory makes the browser pane from the browser's
// library, which is loaded, and the web engine with it, only when that tab is first shown. Panes and
// cookie exports then share the library's one web profile.
#include "LocalHttpServer.h"
#include "MappedFiles.h"
#include "ViewFixture.h"

#include "AppViews.h"
#include "BrowserLoader.h"
#include "Commands.h"
#include "BrowserSession.h"
#include "MainWindow.h"
#include "shell/Placeholder.h"

#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

QString libraryPath() {
    return qEnvironmentVariable("VAMBER_TEST_BUILD_DIR") + "/lib/vamber/libvamber-browser.so";
}

QWidget* browserPane(const QWidget& window) {
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->inherits("BrowserPane"))
            return widget;
    }
    return nullptr;
}

} // namespace

class TestBrowserTab : public QObject {
    Q_OBJECT

    LocalHttpServer server;

private Q_SLOTS:
    void initTestCase() {
        ViewFixture::useAppearance(false);
        // Every page goes to the local server; nothing may leave this machine.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                "--proxy-server=127.0.0.1:" + QByteArray::number(server.port()));
    }

    // Without its library the Browser place says it is not there, and downloads go without its cookies.
    void missingLibraryLeavesThePlaceholder() {
        BrowserLoader loader(QDir::temp().filePath("no-such-folder/libvamber-browser.so"));
        ViewFixture f({}, &loader);
        MainWindow window(*f.model, appViews(&loader));
        QSignalSpy booted(&window, &MainWindow::bootFinished);
        window.show();
        QVERIFY(booted.wait(15000));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("built-in browser cannot be loaded"));
        f.model->setTab(AppModel::Tab::Browser);
        QTRY_VERIFY(window.findChild<PanePlaceholder*>());
        QVERIFY(!browserPane(window));
        QVERIFY(!loader.isLoaded());
        QCOMPARE(QCoro::waitFor(loader.exportFor("https://www.site.test/")), QString());
        QCOMPARE(mappedLibrary("libQt6WebEngineCore"), QString());
        window.hide();
    }

    void paneComesFromTheLoadedLibrary() {
        BrowserLoader loader(libraryPath());
        ViewFixture f({}, &loader);
        MainWindow window(*f.model, appViews(&loader));
        QSignalSpy booted(&window, &MainWindow::bootFinished);
        window.show();
        QVERIFY(booted.wait(15000));
        QVERIFY(!browserPane(window));
        QVERIFY(!loader.isLoaded());
        QCOMPARE(mappedLibrary("libQt6WebEngineCore"), QString());
        QCOMPARE(mappedLibrary("libvamber-browser"), QString());

        f.model->setTab(AppModel::Tab::Browser);
        QTRY_VERIFY(browserPane(window));
        QVERIFY(loader.isLoaded());
        QCOMPARE(mappedLibrary("libvamber-browser"), libraryPath());
        QVERIFY(!mappedLibrary("libQt6WebEngineCore").isEmpty());
        QCOMPARE(f.model->browser().pages().size(), 1);                  // the first tab, on the start page
        QCOMPARE(f.model->browser().current()->pendingURL(), QString()); // handed to its web view

        // Another tab and back: a new pane on the same tabs.
        QPointer<QWidget> first = browserPane(window);
        f.model->setTab(AppModel::Tab::Download);
        QTRY_VERIFY(first.isNull());
        f.model->setTab(AppModel::Tab::Browser);
        QTRY_VERIFY(browserPane(window));
        QCOMPARE(f.model->browser().pages().size(), 1);

        // A site's cookies set in the pane are what a download of that site is handed.
        const QString site = server.url("www.site.test", "/set");
        f.model->browser().newTab(site);
        QString exported;
        QTRY_VERIFY_WITH_TIMEOUT(!(exported = QCoro::waitFor(loader.exportFor(site))).isEmpty(), 20000);
        QFile file(exported);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY2(text.contains("\thost\th1") && text.contains("\tdom\td2"), text.constData());
        window.hide();
    }

    // Right after the place is chosen from the keyboard (the focus still outside the pane), F6 and Alt+D
    // go to the address and what is typed next replaces it, in every language the engine offers (no
    // menu of the window takes Alt+D for its own).
    void addressKeysAnswerAsSoonAsThePlaceShows() {
        BrowserLoader loader(libraryPath());
        ViewFixture f({}, &loader);
        MainWindow window(*f.model, appViews(&loader));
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
                QTRY_VERIFY(!browserPane(window));
                window.findChild<QListView*>(QStringLiteral("sidebar"))->setFocus(Qt::TabFocusReason);
                QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_5));
                QTRY_VERIFY2(browserPane(window), qPrintable(where));
                QWidget* pane = browserPane(window);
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
    // The browser keeps its data and cookie files in folders of this run only.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.filePath("run")));
    QDir().mkpath(home.filePath("run"));
    QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // As the program: the web engine's OpenGL context is made when its library is loaded, not before.
    QApplication app(argc, argv);
    TestBrowserTab test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_browsertab.moc"
