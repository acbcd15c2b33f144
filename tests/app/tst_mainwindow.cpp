// The main window, its menus and shortcuts, and the quit, in process against the stand-in engine.
#include "Composition.h"
#include "DownloadQueue.h"
#include "SpeechModels.h"
#include "Transcriptions.h"
#include "ViewFixture.h"

#include "Commands.h"
#include "MainWindow.h"
#include "Shutdown.h"

#include "kit/SheetLook.h"
#include "kit/Theme.h"
#include "kit/WebLink.h"
#include "shell/LaunchGate.h"
#include "shell/RootView.h"

#include "Prompts.h"
#include "Strings.h"

#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QSignalSpy>

// A menu text as it is shown: the mnemonic's marker gone, a doubled "&" shown once.
QString shown(const QString& text) {
    // Walks the text once: an "&" that has a character after it is dropped and that next character
    // is kept as it is, so "&&" comes out as "&" and "&Quit" as "Quit". An "&" at the very end
    // fails the i + 1 check and is kept. Worked through, "Save && &Quit" becomes "Save & Quit".
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// Each test builds its own Window or ViewFixture, so tests share no model, engine or window. The
// appearance set in initTestCase is the one setting that carries over, and the sheet test puts it
// back with a scope guard.
class TestMainWindow : public QObject {
    Q_OBJECT

    struct Window {
        // The declaration order is load-bearing, because members are built top to bottom. The
        // fixture's model must exist before the window is built on it, and the window before
        // Commands takes its menu bar. They are destroyed in the reverse order.
        ViewFixture f;
        // The window gets an empty second argument here, whereas the sheet test passes
        // ViewFactories::standard().
        MainWindow window{*f.model, {}};
        // Commands is handed the model and the window's menu bar; the tests reach every action and
        // menu through it by text key.
        Commands commands{*f.model, window.menuBar()};
        // Shows the window and waits for its boot.
        bool showAndBoot() {
            // The spy is made before show() so a bootFinished sent during or right after showing
            // is not missed. wait() gives false after 15 seconds, and callers wrap the call in
            // QVERIFY.
            QSignalSpy booted(&window, &MainWindow::bootFinished);
            window.show();
            return booted.wait(15000);
        }
    };

private Q_SLOTS:
    // Every test starts in the light appearance. The sheet test switches to dark for its rows and
    // restores light on the way out.
    void initTestCase() { ViewFixture::useAppearance(false); }

    // The title is the application's name until the boot is done, then the Download tab's name.
    // The content starts at MainWindow::defaultContent, and the gate shows the root page.
    void titleAndSizes() {
        Window w;
        QCOMPARE(w.window.windowTitle(), QStringLiteral("Vamber Video Downloader"));
        QVERIFY(w.showAndBoot());
        QCOMPARE(w.window.windowTitle(), QStringLiteral("Download"));
        QCOMPARE(w.window.centralWidget()->size(), MainWindow::defaultContent);
        QCOMPARE(w.window.gate()->page(), LaunchGate::Page::Root);
        // It cannot be made smaller than the minimum content.
        w.window.resize(400, 300);
        // QTRY_VERIFY retries because the size is settled through events. The shrink to 400×300
        // must leave the content at no less than 900×620.
        QTRY_VERIFY(w.window.centralWidget()->width() >= 900);
        QVERIFY(w.window.centralWidget()->height() >= 620);
    }

    // Once the texts are there the window is named after the place it shows, in the language shown.
    void titleFollowsThePlace_data() {
        // Each row gives a language code, a tab as its raw int (QTest columns carry plain types)
        // and the title expected on that tab.
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("title");
        QTest::newRow("batch") << "en" << int(AppModel::Tab::Batch) << "Batch";
        QTest::newRow("transcription") << "en" << int(AppModel::Tab::Transcription) << "Transcription";
        QTest::newRow("downloads") << "en" << int(AppModel::Tab::Downloads) << "Downloads";
        QTest::newRow("settings") << "en" << int(AppModel::Tab::Settings) << "Settings";
        QTest::newRow("download, French") << "fr" << int(AppModel::Tab::Download) << "Télécharger";
        QTest::newRow("batch, French") << "fr" << int(AppModel::Tab::Batch) << "Lot";
        QTest::newRow("settings, French") << "fr" << int(AppModel::Tab::Settings) << "Réglages";
    }
    // Sets the row's tab first and then the language, so the title must follow a language change
    // on a tab already shown.
    void titleFollowsThePlace() {
        QFETCH(QString, language);
        QFETCH(int, tab);
        QFETCH(QString, title);
        Window w;
        QVERIFY(w.showAndBoot());
        // tabFromRaw gives back an optional; it is dereferenced directly because the rows hold
        // only valid tabs.
        w.f.model->setTab(*AppModel::tabFromRaw(tab));
        // English is what the boot leaves in place, so only the other languages are applied.
        // QCoro::waitFor blocks until the texts are in, before the title is read.
        if (language != QLatin1String("en"))
            QCoro::waitFor(w.f.model->sessionPart().applyLanguage(language));
        QCOMPARE(w.window.windowTitle(), title);
        // Back to the first place: its name again.
        w.f.model->setTab(AppModel::Tab::Download);
        // Compared with Strings::text rather than a literal, so the check holds in the language
        // the row switched to.
        QCOMPARE(w.window.windowTitle(), Strings::text(QStringLiteral("tab_download")));
    }

    // With a close predicate that answers true, closing only hides the window: no quitRequested is
    // sent and the engine keeps running.
    void closeHidesWhileItCanComeBack() {
        Window w;
        w.window.setHidesOnClose([] { return true; });
        QSignalSpy quit(&w.window, &MainWindow::quitRequested);
        QVERIFY(w.showAndBoot());
        // The fixture counts the engine methods it received. A "hello" is sent once for each boot.
        QCOMPARE(w.f.methods().count(QStringLiteral("hello")), 1);
        w.window.close();
        QVERIFY(!w.window.isVisible());
        QCOMPARE(quit.size(), 0);
        QVERIFY(w.f.model->engine().isRunning()); // the application and its engine keep running

        // Shown again: the start runs once more.
        QVERIFY(w.showAndBoot());
        // Showing the window again runs the whole start again: a second "hello", and bootsStarted
        // counts 2.
        QCOMPARE(w.f.methods().count(QStringLiteral("hello")), 2);
        QCOMPARE(w.window.bootsStarted(), 2);
    }

    // With a predicate that answers false, close() asks to quit through quitRequested instead of
    // hiding. Only after setQuitting() does a close go through, and it sends no second
    // quitRequested.
    void closeWithNothingToBringItBackQuits() {
        Window w;
        w.window.setHidesOnClose([] { return false; });
        QSignalSpy quit(&w.window, &MainWindow::quitRequested);
        QVERIFY(w.showAndBoot());
        w.window.close();
        QCOMPARE(quit.size(), 1);
        // Once quitting, closing goes through.
        w.window.setQuitting();
        w.window.close();
        QVERIFY(!w.window.isVisible());
        QCOMPARE(quit.size(), 1);
    }

    // Show, close and show again all come before the boot finishes. The window must still start
    // just one session and send bootFinished once.
    void twoQuickShowsStartOneSession() {
        Window w;
        w.window.setHidesOnClose([] { return true; });
        QSignalSpy booted(&w.window, &MainWindow::bootFinished);
        w.window.show();
        w.window.close();
        w.window.show();
        QVERIFY(booted.wait(15000));
        // A later request proves nothing more of the start is on its way.
        QCoro::waitFor(w.f.model->sessionPart().reloadSettings());
        // Both start requests, "hello" and "i18n.table", went out exactly once despite the second
        // show.
        QCOMPARE(w.f.methods().count(QStringLiteral("hello")), 1);
        QCOMPARE(w.f.methods().count(QStringLiteral("i18n.table")), 1);
        QCOMPARE(w.window.bootsStarted(), 1);
        QCOMPARE(booted.size(), 1);
    }

    // In each row, flag names a property of the prompts part that must be true afterwards, or
    // "pastedText" for the paste check; an empty flag means neither sheet opens.
    void shortcuts_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("tab"); // -1: stays on Batch (where each row starts)
        QTest::addColumn<QString>("flag");
        // The modifiers are stored as int because the column is an int. They are cast back to
        // Qt::KeyboardModifiers when the key is sent.
        const int ctrl = Qt::ControlModifier;
        const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        QTest::newRow("Ctrl+1") << int(Qt::Key_1) << ctrl << int(AppModel::Tab::Download) << "";
        QTest::newRow("Ctrl+2") << int(Qt::Key_2) << ctrl << int(AppModel::Tab::Batch) << "";
        QTest::newRow("Ctrl+3") << int(Qt::Key_3) << ctrl << int(AppModel::Tab::Transcription) << "";
        QTest::newRow("Ctrl+4") << int(Qt::Key_4) << ctrl << int(AppModel::Tab::Downloads) << "";
        QTest::newRow("Ctrl+5") << int(Qt::Key_5) << ctrl << int(AppModel::Tab::Browser) << "";
        // There are only five tab shortcuts, so Ctrl+6 must leave the tab on Batch and open no
        // sheet.
        QTest::newRow("Ctrl+6 does nothing") << int(Qt::Key_6) << ctrl << -1 << "";
        QTest::newRow("Ctrl+, settings") << int(Qt::Key_Comma) << ctrl << int(AppModel::Tab::Settings) << "";
        QTest::newRow("Ctrl+L log") << int(Qt::Key_L) << ctrl << -1 << "showLogSheet";
        QTest::newRow("Ctrl+Shift+L report") << int(Qt::Key_L) << ctrlShift << -1 << "showReportSheet";
        QTest::newRow("Ctrl+Shift+V paste address")
            << int(Qt::Key_V) << ctrlShift << int(AppModel::Tab::Download) << "pastedText";
    }
    void shortcuts() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, tab);
        QFETCH(QString, flag);
        Window w;
        QVERIFY(w.showAndBoot());
        // The key click is sent only after the window is reported active, so the window's
        // shortcuts can take it.
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        // Every row starts on Batch, so a switch to any other tab shows, and Ctrl+2 lands on the
        // same tab.
        w.f.model->setTab(AppModel::Tab::Batch);
        // Leading blanks, a trailing newline and an "&" inside the address show that the paste
        // keeps the clipboard text byte for byte.
        const QString copied = QStringLiteral("  https://example.test/v?a=1&b=2 \n");
        w.f.fakes.clipboard.copy(copied);
        // The spy is made after the setTab above, so it counts only tab changes the key caused.
        QSignalSpy tabs(w.f.model.get(), &AppModel::tabChanged);
        QTest::keyClick(&w.window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(int(w.f.model->tab()), tab < 0 ? int(AppModel::Tab::Batch) : tab);
        // Rows that end on Batch must send no tabChanged at all: a switch to the tab already shown
        // is not a change.
        if (tab < 0 || tab == int(AppModel::Tab::Batch))
            QCOMPARE(tabs.size(), 0);
        // Other flags are read by name through QObject::property, so the prompts part must expose
        // showLogSheet and showReportSheet as Qt properties.
        if (flag == QLatin1String("pastedText"))
            QCOMPARE(w.f.model->compositionPart().pastedText(), copied); // verbatim, blanks and all
        else if (!flag.isEmpty())
            QVERIFY(w.f.model->promptsPart().property(flag.toLatin1()).toBool());
        else
            QVERIFY(!w.f.model->promptsPart().showLogSheet() && !w.f.model->promptsPart().showReportSheet());
    }

    // Runs without a boot. With the clipboard cleared, the paste action leaves the tab on Batch
    // and the pasted text empty, not blank.
    void pasteWithoutTextDoesNothing() {
        Window w;
        w.f.model->setTab(AppModel::Tab::Batch);
        w.f.fakes.clipboard.clear();
        w.commands.action(QStringLiteral("menu_clipboard_url"))->trigger();
        QCOMPARE(w.f.model->tab(), AppModel::Tab::Batch);
        QCOMPARE(w.f.model->compositionPart().pastedText(), QString());
    }

    // "booted" says whether the engine has run its start, and so named its media types;
    // "confirmed" says whether the file dialog answers with the files.
    void chooseFilesToTranscribe_data() {
        QTest::addColumn<bool>("booted");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("three files, one of an unknown type") << true << true;
        QTest::newRow("cancelled") << true << false;
        QTest::newRow("before the engine named its media types") << false << false;
    }
    void chooseFilesToTranscribe() {
        QFETCH(bool, booted);
        QFETCH(bool, confirmed);
        Window w;
        if (booted)
            QVERIFY(w.showAndBoot());
        w.f.model->setTab(AppModel::Tab::Batch);
        // Three empty files are written so that the dialog hands back real paths. "notes.xyz" is
        // of a type the filter does not name.
        const QStringList files{w.f.path("one.wav"), w.f.path("notes.xyz"), w.f.path("two.mp3")};
        for (const QString& path : files)
            QFile(path).open(QIODevice::WriteOnly);
        if (confirmed)
            w.f.fakes.fileDialogs.filesAnswer = files;
        if (booted)
            w.f.control(QStringLiteral("test.hold"),
                        {{QStringLiteral("method"), QStringLiteral("transcribe.start")}});
        w.commands.action(QStringLiteral("button_choose_files"))->trigger();
        // QTRY_COMPARE is used because the dialog is opened after the action returns.
        QTRY_COMPARE(w.f.fakes.fileDialogs.calls.size(), 1);
        const FakeFileDialogs::Call call = w.f.fakes.fileDialogs.calls[0];
        QCOMPARE(int(call.kind), int(FakeFileDialogs::Call::Files));
        QCOMPARE(call.message, Strings::text(QStringLiteral("hint_transcription")));
        QCOMPARE(call.confirmTitle, Strings::text(QStringLiteral("button_transcribe")));
        QCOMPARE(call.nameFilters, w.f.model->transcriptionsPart().mediaFileFilters());
        QCOMPARE(call.nameFilters.isEmpty(), !booted); // any file while the engine has not named its types
        if (!confirmed) {
            // A request sent after the answer proves the answer has been dealt with.
            if (booted)
                QCoro::waitFor(w.f.model->sessionPart().reloadSettings());
            // processEvents also covers the row without a boot, where no request can be sent to
            // mark the answer as handled.
            QCoreApplication::processEvents();
            QCOMPARE(w.f.model->tab(), AppModel::Tab::Batch);
            QVERIFY(w.f.model->transcriptionsPart().activeTranscriptions().empty());
            return;
        }
        // The switch to the Transcription tab is checked before the machine check, so it is tested
        // even where the test is then skipped.
        QTRY_COMPARE(w.f.model->tab(), AppModel::Tab::Transcription);
        if (!w.f.model->modelsPart().canTranscribe())
            QSKIP("this machine cannot transcribe");
        // The known types are handed over in order; the other one is refused with its own text.
        QVERIFY(w.f.waitForRequests(QStringLiteral("transcribe.start"), 2));
        // Two transcriptions are active because their starts are held. The third file's refusal
        // text names it.
        QCOMPARE(int(w.f.model->transcriptionsPart().activeTranscriptions().size()), 2);
        const QList<LoggedRequest> starts = w.f.requestsOf(QStringLiteral("transcribe.start"));
        QCOMPARE(starts[0].params[QStringLiteral("path")].toString(), files[0]);
        QCOMPARE(starts[1].params[QStringLiteral("path")].toString(), files[2]);
        QVERIFY(w.f.model->promptsPart().transcriptionRefusal().has_value());
        QVERIFY(w.f.model->promptsPart().transcriptionRefusal()->contains(QStringLiteral("notes.xyz")));
        // The held starts are let go so that they finish before the fixture is torn down.
        w.f.control(QStringLiteral("test.release"),
                    {{QStringLiteral("method"), QStringLiteral("transcribe.start")}});
    }

    // A sheet stands over the window as it would on any desktop: the window dims while it is up, and the
    // sheet's rim stands at 3:1 against its own ground; the model download sheet as the log sheet.
    void sheetsDimTheWindowAndHaveAnEdge_data() {
        // Four rows, light and dark for each of the two sheets, named like "dark, log".
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("sheet");
        for (const bool dark : {false, true}) {
            for (const char* sheet : {"model", "log"})
                QTest::newRow(qPrintable(QString("%1, %2").arg(dark ? "dark" : "light", sheet)))
                    << dark << sheet;
        }
    }
    void sheetsDimTheWindowAndHaveAnEdge() {
        QFETCH(bool, dark);
        QFETCH(QString, sheet);
        // The appearance is set before the fixture and window are built, so both pick it up. The
        // scope guard brings back light even when a check returns early.
        ViewFixture::useAppearance(dark);
        const auto lightAgain = qScopeGuard([] { ViewFixture::useAppearance(false); });
        ViewFixture f;
        // Built with the standard view factories, so real sheets are made and can be grabbed.
        MainWindow window(*f.model, ViewFactories::standard());
        QSignalSpy booted(&window, &MainWindow::bootFinished);
        window.show();
        QVERIFY(booted.wait(15000));
        f.model->setTab(AppModel::Tab::Settings);
        const QColor ground = window.palette().color(QPalette::Window);
        // A spot of the window where nothing is drawn.
        const QPoint blank(window.width() - 4, window.height() - 4);
        // at() grabs one pixel each time it is called, so it always gives the current state of the
        // window.
        const auto at = [&window, blank] {
            return QColor(window.grab(QRect(blank, QSize(1, 1))).toImage().pixel(0, 0));
        };
        QCOMPARE(at(), ground);
        if (sheet == "model")
            f.model->promptsPart().setModelOptIn(Prompts::ModelOptInRequest{QStringLiteral("base")});
        else
            f.model->promptsPart().setShowLogSheet(true);
        auto* root = window.findChild<RootView*>();
        QVERIFY(root);
        QTRY_VERIFY(root->surface() && root->surface()->isVisible());
        QDialog* shown = root->surface();
        // dimming is read as an alpha out of 255 laid over the window, and kept is the share of
        // each channel left. For a dimming of 51, kept is 0.8, so a ground channel of 240 is
        // expected at 192.
        const double kept = 1.0 - SheetLook::dimming / 255.0;
        const QColor dimmed(qRound(ground.red() * kept), qRound(ground.green() * kept),
                            qRound(ground.blue() * kept));
        // Compares lightness within 2 rather than exact colours, which leaves room for rounding in
        // the blend.
        QTRY_VERIFY2(std::abs(at().lightness() - dimmed.lightness()) <= 2,
                     qPrintable(at().name() + " for " + dimmed.name()));
        // The grab is converted to RGB32 so that every pixel() value is opaque and comparable with
        // the contrast check.
        const QImage image = shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int middle = image.height() / 2;
        // The inner colour is taken 8 pixels in from the left edge at mid-height, away from the
        // rim.
        const QColor inside(image.pixel(8, middle));
        // The middle of each of the four edges must reach at least 3:1 contrast against that inner
        // colour.
        for (const QPoint rim : {QPoint(0, middle), QPoint(image.width() - 1, middle),
                                 QPoint(image.width() / 2, 0), QPoint(image.width() / 2, image.height() - 1)})
            QVERIFY2(Theme::contrast(QColor(image.pixel(rim)), inside) >= 3.0,
                     qPrintable(QString("%1 on %2").arg(QColor(image.pixel(rim)).name(), inside.name())));
        // Rejecting the sheet removes the surface, and the blank spot goes back to the undimmed
        // ground.
        shown->reject();
        QTRY_VERIFY(!root->surface());
        QTRY_COMPARE(at(), ground);
    }

    // "Clear browser data" only raises a confirmation prompt. "Check for updates" sends one more
    // update.check, scripted to answer that none is available.
    void accountMenu() {
        Window w;
        QVERIFY(w.showAndBoot());
        w.commands.action(QStringLiteral("menu_clear_browser_data"))->trigger();
        QVERIFY(w.f.model->promptsPart().confirmClearBrowserData());
        w.f.script(QStringLiteral("update.check"), {{"result", QJsonObject{{"available", false}}}});
        // The count is taken first so the wait is for one more request than were sent so far.
        const int checks = w.f.requestsOf(QStringLiteral("update.check")).size();
        w.commands.action(QStringLiteral("menu_check_updates"))->trigger();
        QVERIFY(w.f.waitForRequests(QStringLiteral("update.check"), checks + 1));
    }

    void titlesFollowTheLanguage() {
        Window w;
        QVERIFY(w.showAndBoot());
        // Before the switch, the English texts are checked against literals.
        QCOMPARE(shown(w.commands.action(QStringLiteral("tab_download"))->text()),
                 QStringLiteral("Download"));
        QCOMPARE(shown(w.commands.action(QStringLiteral("menu_quit"))->text()),
                 QStringLiteral("Quit Vamber"));
        QCoro::waitFor(w.f.model->sessionPart().applyLanguage(QStringLiteral("fr")));
        // Each of these keys names both an action and its text. After the switch, every action's
        // shown text must equal Strings::text of its key.
        const QStringList keys{"menu_clipboard_url", "menu_settings",           "tab_download",
                               "tab_batch",          "tab_transcription",       "tab_downloads",
                               "tab_browser",        "menu_clear_browser_data", "menu_check_updates",
                               "v2_menu_show_log",   "menu_report_problem",     "menu_help_online",
                               "menu_release_notes"};
        for (const QString& key : keys) {
            QAction* action = w.commands.action(key);
            QVERIFY2(action, qPrintable(key));
            QCOMPARE(shown(action->text()), Strings::text(key));
        }
        // A literal French check as well, since comparing with Strings::text alone would also pass
        // if the language had never changed.
        QCOMPARE(shown(w.commands.action(QStringLiteral("tab_download"))->text()),
                 QStringLiteral("Télécharger"));
        // The menu titles follow the language too, each looked up by its own key.
        for (const QString& key : {QStringLiteral("v2_menu_file"), QStringLiteral("v2_menu_tabs"),
                                   QStringLiteral("menu_account"), QStringLiteral("v2_menu_help")})
            QCOMPARE(shown(w.commands.menu(key)->title()), Strings::text(key));
        QCOMPARE(shown(w.commands.menu(QStringLiteral("v2_menu_file"))->title()), QStringLiteral("Fichier"));
    }

    // The opener is replaced so the pages are recorded rather than opened. It reports success, and
    // it is cleared at the end.
    void helpOpensOnlyWebPages() {
        QList<QUrl> opened;
        WebLink::setOpener([&opened](const QUrl& url) {
            opened << url;
            return true;
        });
        Window w;
        // No boot is needed: both help actions open fixed pages.
        w.commands.action(QStringLiteral("menu_help_online"))->trigger();
        w.commands.action(QStringLiteral("menu_release_notes"))->trigger();
        QCOMPARE(opened.size(), 2);
        for (const QUrl& url : opened)
            QVERIFY(url.scheme() == QLatin1String("https") && !url.host().isEmpty());
        // The pages come in trigger order: support first, then release notes.
        QCOMPARE(opened[0].toString(), Commands::supportPage());
        QCOMPARE(opened[1].toString(), Commands::releaseNotesPage());
        // Addresses that are not https are refused by WebLink::open before the opener is reached,
        // which is why the count below stays at 2.
        for (const QString& refused :
             {QStringLiteral("file:///etc/passwd"), QStringLiteral("javascript:alert(1)"),
              QStringLiteral("vamber://download?url=x"), QStringLiteral("ftp://host/x")})
            QVERIFY2(!WebLink::open(refused), qPrintable(refused));
        QCOMPARE(opened.size(), 2);
        WebLink::setOpener({});
    }

    // Two requests while one stop is running give a single "shutdown" to the engine and a single
    // finished signal. The stop ends in under 6 seconds.
    void quitStopsTheEngine() {
        ViewFixture f;
        f.boot();
        Shutdown shutdown(*f.model);
        QSignalSpy finished(&shutdown, &Shutdown::finished);
        QElapsedTimer clock;
        clock.start();
        shutdown.request();
        shutdown.request(); // joins the one running
        QVERIFY(finished.wait(10000));
        QVERIFY(clock.elapsed() < 6000); // the engine's stop bound
        QCOMPARE(finished.size(), 1);
        QCOMPARE(f.methods().count(QStringLiteral("shutdown")), 1);
        QVERIFY(!f.model->engine().isRunning());
        QVERIFY(!f.model->sessionPart().engineFailure()); // a stop asked for is no failure
    }

    // The last change of the queue reaches the engine even when Quit follows at once: started again,
    // the engine gives that queue back.
    void quitKeepsTheLastQueueChange() {
        ViewFixture f;
        // The engine is started before the boot so that a queue can be stored in it first, through
        // the control channel.
        f.startEngine();
        QJsonArray rows;
        // savedQueueRow builds one stored row from an address and its fields; each row is titled
        // with its own address.
        for (const QString url : {"http://q/one", "http://q/two"})
            rows.append(savedQueueRow(url, {{"title", url}}));
        f.control("queue.save", {{"items", rows}});
        f.boot();
        // The boot loads the two stored rows as jobs.
        QCOMPARE(f.model->queuePart().jobs().size(), size_t(2));
        Shutdown shutdown(*f.model);
        QSignalSpy finished(&shutdown, &Shutdown::finished);
        const std::shared_ptr<Job> first = f.model->queuePart().jobs()[0];
        // The first job is removed and the quit follows at once, with no wait for the queue to be
        // saved.
        f.model->queuePart().remove(first);
        shutdown.request();
        QVERIFY(finished.wait(10000));
        QVERIFY(!f.model->engine().isRunning());

        f.startEngine();
        // After a fresh start, queue.load gives back only the second row, so the removal reached
        // the engine before it stopped.
        const QJsonArray items = f.control("queue.load").toObject()["items"].toArray();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].toObject()["url"].toString(), QString("http://q/two"));
    }
};

// QTEST_MAIN builds the application object and runs each private slot as a test, with _data slots
// feeding their rows.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
