// The Browser tab in the window: the application's factory makes the browser pane from the browser's
// library, which is loaded, and the web engine with it, only when that tab is first shown. Panes and
// cookie exports then share the library's one web profile.
#include "LocalHttpServer.h"
#include "MappedFiles.h"
#include "ViewFixture.h"

#include "AppViews.h"
#include "BrowserLoader.h"
#include "BrowserSession.h"
#include "BrowserUnavailable.h"
#include "Commands.h"
#include "MainWindow.h"
#include "kit/EmptyNotice.h"
#include "kit/Theme.h"
#include "shell/Placeholder.h"

#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

QString libraryPath() {
    return qEnvironmentVariable("VAMBER_TEST_BUILD_DIR") + "/lib/vamber/libvamber-browser.so";
}

// The application's window over the real browser library.
struct BrowserWindow {
    BrowserLoader loader{libraryPath()};
    ViewFixture f{{}, &loader};
    MainWindow window{*f.model, appViews(&loader)};

    // Shows the window; false when it did not finish starting.
    bool boot() {
        QSignalSpy booted(&window, &MainWindow::bootFinished);
        window.show();
        return booted.wait(15000);
    }
};

// The strongest contrast of a pixel of `image` within `area` against `ground`.
double strongest(const QImage& image, const QColor& ground, const QRect& area) {
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, Theme::contrast(QColor(image.pixel(x, y)), ground));
    }
    return best;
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

    // When the browser cannot start, the Browser place says what is missing or broken, where it was looked
    // for and what to install, in the chosen language; nothing else stops: the web engine is never started
    // (without its resources or helper program it would end the program), and a download that wants the
    // browser's cookies goes without them.
    void unavailableBrowserSaysWhy_data() {
        QTest::addColumn<QByteArray>("variable"); // pointed nowhere, when not empty
        QTest::addColumn<QString>("library");     // "built", "missing" or "broken"
        QTest::addColumn<QStringList>("said");    // "@" stands for the path pointed nowhere or the library's
        QTest::addColumn<QString>("unsaid");
        const auto own = [](QLibraryInfo::LibraryPath path, const char* name) {
            return QDir::cleanPath(QLibraryInfo::path(path)) + QLatin1String(name);
        };
        // Pointed elsewhere by a variable, the package is installed: the variable is the cause, not it.
        QTest::newRow("resources")
            << QByteArray("QTWEBENGINE_RESOURCES_PATH") << "built"
            << QStringList{"(qtwebengine_resources.pak) are in none of these folders: @.",
                           "The environment variable QTWEBENGINE_RESOURCES_PATH sends the web "
                           "engine there instead of to its installed files, which are in:\n" +
                               own(QLibraryInfo::DataPath, "/resources") + "\nUnset it"}
            << "apt install";
        QTest::newRow("helper program")
            << QByteArray("QTWEBENGINEPROCESS_PATH") << "built"
            << QStringList{"(QtWebEngineProcess) is in none of these places: @.",
                           "The environment variable QTWEBENGINEPROCESS_PATH sends the web engine there "
                           "instead of to its installed files, which are in:\n" +
                               own(QLibraryInfo::LibraryExecutablesPath, "/QtWebEngineProcess") +
                               "\nUnset it"}
            << "apt install";
        QTest::newRow("library missing")
            << QByteArray() << "missing"
            << QStringList{"Its library is missing: there is no @.", "Install Vamber again"} << "variable";
        QTest::newRow("library broken")
            << QByteArray() << "broken"
            << QStringList{"Its library cannot be loaded: ", "@", "Install Vamber again"} << "variable";
    }
    void unavailableBrowserSaysWhy() {
        QFETCH(QByteArray, variable);
        QFETCH(QString, library);
        QFETCH(QStringList, said);
        QFETCH(QString, unsaid);
        QTemporaryDir folder;
        const QString nowhere = folder.filePath("nowhere");
        QString path = libraryPath();
        if (library != "built") {
            path = folder.filePath("libvamber-browser.so");
            QFile file(path);
            if (library == "broken")
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a library\n") > 0);
        }
        if (!variable.isEmpty())
            qputenv(variable.constData(), QFile::encodeName(nowhere));
        const auto restore = qScopeGuard([&variable] {
            if (!variable.isEmpty())
                qunsetenv(variable.constData());
        });
        BrowserLoader loader(path);
        ViewFixture f({}, &loader);
        MainWindow window(*f.model, appViews(&loader));
        QSignalSpy booted(&window, &MainWindow::bootFinished);
        window.show();
        QVERIFY(booted.wait(15000));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("built-in browser cannot (start|be loaded)"));
        f.model->setTab(AppModel::Tab::Browser);
        const auto place = [&window] { return window.findChild<BrowserUnavailable*>("browser_unavailable"); };
        QTRY_VERIFY(place());
        QVERIFY(!browserPane(window));
        QVERIFY(!window.findChild<PanePlaceholder*>());
        QCOMPARE(place()->notice()->titleLabel()->text(), "The built-in browser cannot start");
        const QString words = place()->notice()->detailLabel()->text();
        for (QString part : said)
            QVERIFY2(words.contains(part.replace("@", variable.isEmpty() ? path : nowhere)),
                     qPrintable(words));
        QVERIFY2(!words.contains(unsaid), qPrintable(words));
        QVERIFY2(words.endsWith("Downloads and the other places work as usual; downloads go without the "
                                "browser's cookies."),
                 qPrintable(words));
        QVERIFY(!loader.isLoaded());
        QCOMPARE(QCoro::waitFor(loader.exportFor("https://www.site.test/")), QString());
        QCOMPARE(mappedLibrary("libQt6WebEngineCore"), QString());

        // In another language, its own words; the place shown again says it again without trying again.
        QCoro::waitFor(f.model->sessionPart().applyLanguage("fr"));
        QCOMPARE(place()->notice()->titleLabel()->text(), "Le navigateur intégré ne peut pas démarrer");
        QVERIFY(place()->notice()->detailLabel()->text().contains(variable.isEmpty() ? path : nowhere));
        f.model->setTab(AppModel::Tab::Download);
        QTRY_VERIFY(!place());
        f.model->setTab(AppModel::Tab::Browser);
        QTRY_VERIFY(place());
        QVERIFY(place()->notice()->detailLabel()->text().startsWith("Sa bibliothèque") == variable.isEmpty());
        QCOMPARE(mappedLibrary("libQt6WebEngineCore"), QString());
        window.hide();
    }

    void paneComesFromTheLoadedLibrary() {
        BrowserWindow shown;
        auto& [loader, f, window] = shown;
        QVERIFY(shown.boot());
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
        // The web engine hands the page's cookies over one at a time, so the file is read until both are in.
        const auto exportedText = [&] {
            QFile file(QCoro::waitFor(loader.exportFor(site)));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QByteArray text;
        QTRY_VERIFY_WITH_TIMEOUT((text = exportedText()).contains("\thost\th1") && text.contains("\tdom\td2"),
                                 20000);
        window.hide();
    }

    // The page's own menu speaks the chosen language in the application's words (Qt carries none of its
    // own for Dutch or French) and follows a change of language made while the browser runs, as do the
    // languages the browser asks sites for.
    void pageMenuFollowsTheLanguage() {
        BrowserWindow shown;
        auto& [loader, f, window] = shown;
        QVERIFY(shown.boot());
        QCoro::waitFor(f.model->sessionPart().applyLanguage("de"));
        f.model->setTab(AppModel::Tab::Browser);
        QTRY_VERIFY(browserPane(window));
        const auto open = [&](const QString& path) {
            f.model->browser().newTab(server.url("www.site.test", path));
            BrowserPage* page = f.model->browser().current();
            QTRY_VERIFY_WITH_TIMEOUT(page->title() == "page" && !page->isLoading(), 20000);
        };
        const auto acceptLanguageOf = [&](const QByteArray& path) {
            for (const LocalHttpServer::Request& request : server.requests()) {
                if (request.path == path)
                    return request.acceptLanguage;
            }
            return QByteArray("(not asked for)");
        };
        // The menu a right click on the shown page opens, by its entries' words; the page takes input a
        // little after it is drawn, so the click is sent again until a menu opens.
        const auto menuWords = [&]() -> QStringList {
            const auto shownMenu = []() -> QMenu* {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible())
                        return menu;
                }
                return nullptr;
            };
            QWidget* view = nullptr;
            for (QWidget* candidate : browserPane(window)->findChildren<QWidget*>("browser_web_view")) {
                if (candidate->isVisible())
                    view = candidate;
            }
            if (!view || !view->focusProxy())
                return {QStringLiteral("(no web view)")};
            QMenu* menu = nullptr;
            for (int tries = 0; tries < 40 && !menu; ++tries) {
                QTest::mouseClick(view->focusProxy(), Qt::RightButton, {}, QPoint(200, 150));
                (void)QTest::qWaitFor([&] { return (menu = shownMenu()) != nullptr; }, 500);
            }
            if (!menu)
                return {QStringLiteral("(no menu)")};
            QStringList words;
            for (const QAction* action : menu->actions()) {
                if (!action->isSeparator())
                    words << QString(action->text()).remove(QLatin1Char('&'));
            }
            menu->close();
            (void)QTest::qWaitFor([&] { return !shownMenu(); }, 5000);
            return words;
        };
        open("/de");
        QCOMPARE(menuWords(), (QStringList{"Zurück", "Vorwärts", "Neu laden", "Seite speichern",
                                           "Seitenquelltext anzeigen"}));
        QVERIFY2(acceptLanguageOf("/de").startsWith("de,en"), acceptLanguageOf("/de").constData());

        QCoro::waitFor(f.model->sessionPart().applyLanguage("nl"));
        QCOMPARE(menuWords(),
                 (QStringList{"Terug", "Vooruit", "Opnieuw laden", "Pagina opslaan", "Paginabron bekijken"}));
        // A page opened since asks for Dutch first.
        open("/nl");
        QVERIFY2(acceptLanguageOf("/nl").startsWith("nl,en"), acceptLanguageOf("/nl").constData());
        QCOMPARE(menuWords(),
                 (QStringList{"Terug", "Vooruit", "Opnieuw laden", "Pagina opslaan", "Paginabron bekijken"}));
        window.hide();
    }

    // The Send button is the place's prominent one: its words and its symbol read on its fill, in both
    // looks and after a switch between them (Fusion's gradient once lightened the fill under white words
    // to 2:1).
    void sendButtonReadsInBothLooks() {
        BrowserWindow shown;
        auto& [loader, f, window] = shown;
        QVERIFY(shown.boot());
        f.model->setTab(AppModel::Tab::Browser);
        QTRY_VERIFY(browserPane(window));
        f.model->browser().newTab(server.url("www.site.test", "/set"));
        auto* send = browserPane(window)->findChild<QToolButton*>(QStringLiteral("button_send"));
        QVERIFY(send);
        QTRY_VERIFY(send->isEnabled());
        for (const bool dark : {true, false}) {
            ViewFixture::useAppearance(dark);
            const QImage image = send->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // The fill beside the symbol, where nothing is drawn on it.
            const QColor ground(image.pixel(3, image.height() / 2));
            // The symbol comes first, inside the padding; the words after it.
            const int split = 10 + send->iconSize().width() + 2;
            const QRect inside = image.rect().adjusted(4, 2, -4, -2);
            const double mark = strongest(image, ground, inside.adjusted(0, 0, split - inside.width(), 0));
            const double words = strongest(image, ground, inside.adjusted(split, 0, 0, 0));
            QVERIFY2(words >= 4.5 && mark >= 3.0, qPrintable(QStringLiteral("%1: words %2, symbol %3 on %4")
                                                                 .arg(dark ? "dark" : "light")
                                                                 .arg(words, 0, 'f', 2)
                                                                 .arg(mark, 0, 'f', 2)
                                                                 .arg(ground.name())));
        }
        window.hide();
    }

    // Right after the place is chosen from the keyboard (the focus still outside the pane), F6 and Alt+D
    // go to the address and what is typed next replaces it, in every language the engine offers (no
    // menu of the window takes Alt+D for its own).
    void addressKeysAnswerAsSoonAsThePlaceShows() {
        BrowserWindow shown;
        auto& [loader, f, window] = shown;
        Commands commands(*f.model, window.menuBar());
        QVERIFY(shown.boot());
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
