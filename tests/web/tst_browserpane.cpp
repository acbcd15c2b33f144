// The browser pane's own rules, its tabs played by fake web views: the address field, the star, the
// menus, the hand-off to the Batch tab and the copied address. The state object talks to the real
// stand-in engine.
#include "BrowserPane.h"
#include "BrowserSession.h"
#include "Composition.h"
#include "DownloadQueue.h"
#include "FakePageView.h"
#include "Prompts.h"
#include "StateFixture.h"
#include "Strings.h"
#include "WebTestApp.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>

namespace {

// The start address given to every pane made here; the tests compare a tab's pendingURL against it
// to see that a fresh tab was handed the start page.
const QString start = QStringLiteral("https://start.example/");

// Gives a menu's actions as they stood when it was drawn. Callers that keep an action and change
// the model before triggering it, as closeActsOnTheTabShownWhenTheMenuOpened does, rely on this
// snapshot.
QList<QAction*> entries(QMenu* menu) {
    // Opening the menu is what fills it.
    menu->popup(QPoint(0, 0));
    // The list is copied before hiding, so hiding the menu does not change what the caller gets
    // back.
    QList<QAction*> out = menu->actions();
    menu->hide();
    return out;
}

// Flattens actions into one comparable list, with each separator written as "--", so a whole menu
// layout can be checked with a single QCOMPARE.
QStringList texts(const QList<QAction*>& actions) {
    QStringList out;
    for (QAction* a : actions)
        out << (a->isSeparator() ? QStringLiteral("--") : a->text());
    return out;
}

// Returns the index-th action, counting from zero, whose objectName equals name, or nullptr if
// fewer match. For example, entry(menu, "browser_tab_row", 1) skips the first tab row and returns
// the second. Each call reopens the menu through entries.
QAction* entry(QMenu* menu, const QString& name, int index = 0) {
    for (QAction* a : entries(menu)) {
        // The post-decrement compares before lowering, so with index 1 the first match sees 1 and
        // is skipped, and the second sees 0 and is returned. Non-matching actions never touch the
        // counter.
        if (a->objectName() == name && index-- == 0)
            return a;
    }
    return nullptr;
}

} // namespace

// Qt Test class. Each private slot is one test, run in order, with init called before each. A
// *_data slot feeds the rows of the test that shares its name.
class TestBrowserPane : public QObject {
    Q_OBJECT

    // Opens tabs with fake web views; `urls` are their addresses ("" for a tab that loaded nothing), the
    // last one is shown.
    static QList<FakePageView*> openTabs(AppModel& model, const QStringList& urls) {
        // Each tab's page is made by the model and then given a FakePageView, so the test can
        // drive navigation and loading by hand.
        QList<FakePageView*> views;
        for (const QString& url : urls) {
            // Created with an empty address; what the tab shows comes only from the view's
            // navigate and finish below.
            BrowserPage* page = model.browser().newTab(QString());
            auto* view = new FakePageView;
            page->attachView(view);
            // An empty entry leaves the view untouched, giving a tab with no address and no title.
            if (!url.isEmpty()) {
                view->navigate(QUrl(url));
                // The title "Title of " + url is what the star test later expects in a
                // favourites.add request. The two false flags leave back and forward unavailable,
                // as historyButtons shows for the same flags.
                view->finish(QStringLiteral("Title of ") + url, false, false);
            }
            views << view;
        }
        return views;
    }

    // A new pane with no parent and the file's start address. Showing it is what makes it react to
    // the model; firstShowOpensTheStartPage shows the first show opening a tab.
    static std::unique_ptr<BrowserPane> showPane(AppModel& model) {
        auto pane = std::make_unique<BrowserPane>(model, nullptr, start);
        pane->resize(900, 560);
        pane->show();
        return pane;
    }

    static QLineEdit* field(BrowserPane& pane) {
        // Looks up the address field by object name; it returns nullptr if the pane has no child
        // of that name.
        return pane.findChild<QLineEdit*>(QStringLiteral("browser_address"));
    }
    static QMenu* menu(BrowserPane& pane, const char* name) {
        return pane.findChild<QMenu*>(QLatin1String(name));
    }

private Q_SLOTS:
    // Runs before every test, so none depends on Strings state left by an earlier one.
    void init() { Strings::reset(); }

    // The model starts with no tabs, and showing the pane creates exactly one, which becomes
    // current.
    void firstShowOpensTheStartPage() {
        StateFixture f;
        auto pane = showPane(*f.model);
        const auto pages = f.model->browser().pages();
        QCOMPARE(pages.size(), 1);
        QCOMPARE(f.model->browser().current(), pages.first());
        // The tab has no web view here, so the start page waits for it.
        QCOMPARE(pages.first()->pendingURL(), start);
        // With no view attached, nothing has loaded, so the field shows no address yet.
        QCOMPARE(field(*pane)->text(), QString());
        // A second showing of the pane opens nothing more.
        pane.reset();
        pane = showPane(*f.model);
        // The first tab stays in the model after its pane is destroyed, so the new pane finds a
        // tab and adds none.
        QCOMPARE(f.model->browser().pages().size(), 1);
    }

    // tabs: the addresses of the open tabs ("" none yet), the last one shown; typed: the field's text
    // before the step; field: its text after.
    void addressField_data() {
        // tabs feeds openTabs, so it holds addresses, not titles.
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("typed");
        // step names the action, optionally followed by one space-separated argument that
        // addressField reads with section(u' ', 1).
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("field");
        const QString a = "https://a.example/watch";
        const QString b = "https://b.example/x";
        // The view only navigates or finishes when the step says so; with "nothing", the typed
        // text must survive untouched.
        QTest::newRow("typing stays while the page does nothing") << QStringList{a} << "cats"
                                                                  << "nothing"
                                                                  << "cats";
        // A navigation without a finish is already enough for the field to take the new address.
        QTest::newRow("navigation replaces typing") << QStringList{a} << "cats"
                                                    << "navigate " + b << b;
        // The final address b wins, even over text typed after the intermediate "?moved" address
        // arrived.
        QTest::newRow("a redirect replaces typing") << QStringList{a} << "cats"
                                                    << "redirect " + b << b;
        QTest::newRow("a page without address leaves typing") << QStringList{a} << "cats"
                                                              << "navigate-nowhere"
                                                              << "cats";
        // Choosing the first tab's row in the tabs menu makes it current, and the field shows a.
        QTest::newRow("another tab shows its address") << QStringList{a, b} << "cats"
                                                       << "select 0" << a;
        // Switching to a tab with no address clears the field, instead of keeping the other tab's
        // address or the typed text.
        QTest::newRow("a tab that loaded nothing shows nothing") << QStringList{"", b} << "cats"
                                                                 << "select 0"
                                                                 << "";
        // Same as selecting from the menu, but setCurrent is called on the model directly, so the
        // pane must follow model changes it did not cause.
        QTest::newRow("a tab switched from outside shows its address") << QStringList{a, b} << "cats"
                                                                       << "current 0" << a;
        QTest::newRow("a new tab starts empty") << QStringList{a} << "cats"
                                                << "new"
                                                << "";
        // The shown tab is the third, blank one; closing it leaves a and b, and the field shows b.
        QTest::newRow("closing the shown tab shows the next one") << QStringList{a, b, ""} << "cats"
                                                                  << "close" << b;
        QTest::newRow("the pane shown again shows the page's address") << QStringList{a} << "cats"
                                                                       << "reshow" << a;
        QTest::newRow("the pane shown again on a blank tab is empty") << QStringList{""} << "cats"
                                                                      << "reshow"
                                                                      << "";
        QTest::newRow("submitting keeps the text as typed") << QStringList{a} << " example.org "
                                                            << "submit"
                                                            << " example.org ";
    }
    // Each row opens its tabs, replaces the field's text with typed, performs one step, then
    // checks the field.
    void addressField() {
        QFETCH(QStringList, tabs);
        QFETCH(QString, typed);
        QFETCH(QString, step);
        QFETCH(QString, field);
        StateFixture f;
        AppModel& model = *f.model;
        const QList<FakePageView*> views = openTabs(model, tabs);
        auto pane = showPane(model);
        // Before any typing, the field already shows the last, shown tab's address; for a blank
        // tab this is "".
        QCOMPARE(TestBrowserPane::field(*pane)->text(), tabs.last());
        // Cleared first so keyClicks yields exactly typed, not the page address with typed
        // appended.
        TestBrowserPane::field(*pane)->clear();
        QTest::keyClicks(TestBrowserPane::field(*pane), typed);
        QCOMPARE(TestBrowserPane::field(*pane)->text(), typed);

        FakePageView* shown = views.last();
        const QString arg = step.section(u' ', 1);
        // Tested before "navigate", because "navigate-nowhere" also starts with "navigate".
        if (step.startsWith("navigate-nowhere")) {
            // An empty QUrl plus a finish with no title: the page reports an event but has no
            // address to show.
            shown->navigate(QUrl());
            shown->finish(QString(), false, false);
        } else if (step.startsWith("navigate")) {
            shown->navigate(QUrl(arg));
        } else if (step.startsWith("redirect")) {
            // An intermediate address arrives first, and typing continues after it. The field
            // would hold "catscats" if nothing replaced it.
            shown->navigate(QUrl(tabs.last() + "?moved"));
            QTest::keyClicks(TestBrowserPane::field(*pane), typed); // typing goes on meanwhile
            shown->navigate(QUrl(arg));
        } else if (step.startsWith("select")) {
            // The tab rows come in tab order, so row arg is tab arg.
            QAction* row = entry(menu(*pane, "browser_tabs_menu"), "browser_tab_row", arg.toInt());
            QVERIFY(row);
            row->trigger();
            // Confirms that the row switched tabs, so the field check below tests the switch and
            // not a no-op.
            QCOMPARE(model.browser().current(), model.browser().pages().at(arg.toInt()));
        } else if (step.startsWith("current")) {
            model.browser().setCurrent(model.browser().pages().at(arg.toInt()));
        } else if (step == "new") {
            QAction* action = entry(menu(*pane, "browser_tabs_menu"), "browser_new_tab");
            QVERIFY(action);
            action->trigger();
            // A tab opened from the menu gets the start page as pending, just like the first tab.
            QCOMPARE(model.browser().pages().size(), tabs.size() + 1);
            QCOMPARE(model.browser().current()->pendingURL(), start);
        } else if (step == "close") {
            QAction* action = entry(menu(*pane, "browser_tabs_menu"), "browser_close_tab");
            QVERIFY(action);
            action->trigger();
            QCOMPARE(model.browser().pages().size(), tabs.size() - 1);
        } else if (step == "reshow") {
            // The old pane is destroyed before a new one reads the same model.
            pane.reset();
            pane = showPane(model);
        } else if (step == "submit") {
            QTest::keyClick(TestBrowserPane::field(*pane), Qt::Key_Return);
            // The load goes to the shown tab's view; only the last load is checked.
            QCOMPARE(shown->loads.last(), QUrl("https://example.org"));
        }
        // The one check shared by every row: the field's final text.
        QCOMPARE(TestBrowserPane::field(*pane)->text(), field);
    }

    // Return loads through the search engine of the settings; before the settings came, a search loads
    // nothing while an address still loads.
    void returnSearchesWithTheEngineOfTheSettings() {
        // The engine is started, but its settings are only scripted here; they reach the model at
        // f.boot() below.
        StateFixture f;
        f.startEngine();
        f.scriptSettings({{"searchURL", "https://find.example/?q="}});
        const QList<FakePageView*> views = openTabs(*f.model, {"https://a.example/"});
        auto pane = showPane(*f.model);
        QLineEdit* address = field(*pane);

        // The notice is looked up by object name and starts hidden.
        auto* notice = pane->findChild<QLabel*>("browser_notice");
        QVERIFY(notice);
        QVERIFY(!notice->isVisible());
        address->setText("funny cats");
        QTest::keyClick(address, Qt::Key_Return);
        // "funny cats" is treated as a search, and with no search engine known yet, nothing is
        // loaded.
        QVERIFY(views[0]->loads.isEmpty());
        // Nothing is dropped without a word: the pane says why nothing opened, until the user types again.
        QVERIFY(notice->isVisible());
        // The notice quotes the dropped text; the message is printed if the check fails.
        QVERIFY2(notice->text().contains("funny cats"), qPrintable(notice->text()));
        // Any typing hides the notice, and the next Return with the still-unknown search "funny
        // cats!" shows it again.
        QTest::keyClicks(address, "!");
        QVERIFY(!notice->isVisible());
        QTest::keyClick(address, Qt::Key_Return);
        QVERIFY(notice->isVisible());
        // Text that looks like an address loads even before the settings arrive, and clears the
        // notice.
        address->setText("video.example/x");
        QTest::keyClick(address, Qt::Key_Return);
        QCOMPARE(views[0]->loads.size(), 1);
        QVERIFY(!notice->isVisible());
        // What a browser accepts in an address is loaded, percent-encoded.
        address->setText("  https://video.example/a|b{c} d?q=e|f ");
        QTest::keyClick(address, Qt::Key_Return);
        QCOMPARE(views[0]->loads.size(), 2);
        QCOMPARE(views[0]->loads.last().toString(QUrl::FullyEncoded),
                 QString("https://video.example/a%7Cb%7Bc%7D%20d?q=e%7Cf"));
        QVERIFY(!notice->isVisible());

        // The scripted settings now reach the model, so searches have an engine.
        f.boot();
        address->setText("funny cats & dogs");
        QTest::keyClick(address, Qt::Key_Return);
        // The text is appended to searchURL with spaces as %20. The "&" is left as it is, so it
        // stays a literal character in the compared URL.
        QCOMPARE(views[0]->loads.last(), QUrl("https://find.example/?q=funny%20cats%20&%20dogs"));
    }

    void historyButtons() {
        StateFixture f;
        const QList<FakePageView*> views = openTabs(*f.model, {"https://a.example/"});
        auto pane = showPane(*f.model);
        auto* back = pane->findChild<QToolButton*>("browser_back");
        auto* forward = pane->findChild<QToolButton*>("browser_forward");
        auto* reload = pane->findChild<QToolButton*>("browser_reload_stop");
        // openTabs finished the page with both flags false, so neither history button is enabled.
        QVERIFY(!back->isEnabled());
        QVERIFY(!forward->isEnabled());

        // While a navigation is running, the reload button acts as stop, and its tooltip follows.
        views[0]->navigate(QUrl("https://a.example/next"));
        QCOMPARE(reload->toolTip(), Strings::text("browser_stop"));
        // Clicking while loading calls stop, not reload.
        reload->click();
        QCOMPARE(views[0]->stops, 1);
        // A finish with back available enables back only, and the button returns to reload.
        views[0]->finish("Next", true, false);
        QVERIFY(back->isEnabled());
        QVERIFY(!forward->isEnabled());
        QCOMPARE(reload->toolTip(), Strings::text("browser_reload"));
        reload->click();
        QCOMPARE(views[0]->reloads, 1);
        back->click();
        QCOMPARE(views[0]->backs, 1);
        // The second flag is forward: after going back, the finish enables forward and disables
        // back.
        views[0]->finish("A", false, true);
        QVERIFY(!back->isEnabled());
        QVERIFY(forward->isEnabled());
        forward->click();
        QCOMPARE(views[0]->forwards, 1);
    }

    void tabsMenu_data() {
        // Here tabs holds page titles, not addresses; tabsMenu gives each tab its own URL.
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QStringList>("expected");
        // Rows are titles; the other entries are written as their object names. With a single tab,
        // no close entry is offered.
        QTest::newRow("one tab: no close")
            << QStringList{"a"} << 0 << QStringList{"a", "--", "browser_new_tab"};
        QTest::newRow("two tabs: close offered")
            << QStringList{"a", "b"} << 1
            << QStringList{"a", "b", "--", "browser_new_tab", "browser_close_tab"};
        // A literal "&" in a title appears as "&&", because QAction text treats a single "&" as a
        // mnemonic marker. An empty title shows the browser_new_tab_title text, written here as
        // its key.
        QTest::newRow("an untitled tab and an ampersand")
            << QStringList{"Tom & Jerry", ""} << 1
            << QStringList{"Tom && Jerry", "browser_new_tab_title", "--", "browser_new_tab",
                           "browser_close_tab"};
    }
    // Builds the tabs directly on the model, makes tab "shown" current, then reads the tabs menu
    // as the pane draws it.
    void tabsMenu() {
        QFETCH(QStringList, tabs);
        QFETCH(int, shown);
        QFETCH(QStringList, expected);
        StateFixture f;
        for (const QString& title : tabs) {
            auto* view = new FakePageView;
            f.model->browser().newTab(QString())->attachView(view);
            // The URL uses indexOf(title), which gives the first match, so the titles in a row
            // must differ for each tab to get its own URL.
            view->navigate(QUrl("https://v.example/" + QString::number(tabs.indexOf(title))));
            view->finish(title, false, false);
        }
        // Set before the pane exists, so the pane must pick up a current tab it did not choose.
        f.model->browser().setCurrent(f.model->browser().pages().at(shown));
        auto pane = showPane(*f.model);
        // The count button shows the number of open tabs as plain text.
        QCOMPARE(pane->findChild<QToolButton*>("browser_tabs_count")->text(), QString::number(tabs.size()));
        QStringList keysOrTitles;
        for (QAction* a : entries(menu(*pane, "browser_tabs_menu"))) {
            if (a->isSeparator())
                keysOrTitles << "--";
            else if (a->objectName() == "browser_tab_row") {
                // The untitled label is mapped back to its key, so the data rows do not depend on
                // the text's wording.
                keysOrTitles << (a->text() == Strings::text("browser_new_tab_title") ? "browser_new_tab_title"
                                                                                     : a->text());
                // The tab shown is the one checked.
                QVERIFY(a->isCheckable());
                // Tab rows come first in the menu, so when the row is added its position in
                // keysOrTitles is the tab's index, and only the row at "shown" may be checked.
                QCOMPARE(a->isChecked(), keysOrTitles.size() - 1 == shown);
            } else
                keysOrTitles << a->objectName();
        }
        QCOMPARE(keysOrTitles, expected);
    }

    // F6 and Alt+D, from anywhere in the pane, put the focus in the address field with its text selected.
    void keysGoToTheAddress_data() {
        // The key and modifiers are stored as ints and cast back to Qt::Key and
        // Qt::KeyboardModifiers in the test.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("F6") << int(Qt::Key_F6) << int(Qt::NoModifier);
        QTest::newRow("Alt+D") << int(Qt::Key_D) << int(Qt::AltModifier);
    }
    // Focus starts on the back button, and the shortcut is sent there, showing that it works from
    // a child other than the field.
    void keysGoToTheAddress() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        StateFixture f;
        openTabs(*f.model, {"https://a.example/watch"});
        auto pane = showPane(*f.model);
        // Focus only moves inside an active window, so the test waits for activation before
        // checking hasFocus.
        QVERIFY(QTest::qWaitForWindowActive(pane.get()));
        auto* back = pane->findChild<QToolButton*>("browser_back");
        back->setFocus();
        QVERIFY(!field(*pane)->hasFocus());
        QTest::keyClick(back, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(field(*pane)->hasFocus());
        // The whole address is selected, which is why the next typing replaces it instead of
        // appending.
        QCOMPARE(field(*pane)->selectedText(), QString("https://a.example/watch"));
        // Typing replaces the address.
        QTest::keyClicks(field(*pane), "cats");
        QCOMPARE(field(*pane)->text(), QString("cats"));
    }

    // The page's address arriving (the start page of a tab just opened, a redirect) while the user is
    // in the field: what they typed is neither overwritten nor extended, and an address chosen for
    // typing over stays chosen. Submitting or leaving the field gives it back to the page.
    void pageAddressWhileInTheField_data() {
        // With "F6", only the shortcut is pressed and nothing is typed before the address arrives.
        QTest::addColumn<QString>("before");  // keys before the address arrives: "F6" or text typed
        QTest::addColumn<QString>("between"); // "submit", "leave" or nothing
        QTest::addColumn<QString>("after");   // text typed after it arrived
        QTest::addColumn<QString>("field");
        const QString a = "https://a.example/watch";
        // The tab starts blank, so the arriving address would otherwise replace what was typed.
        QTest::newRow("typed before it arrived") << "127.0.0.1:8765/"
                                                 << ""
                                                 << ""
                                                 << "127.0.0.1:8765/";
        // The text typed after the address arrived joins what was typed before; the arrival
        // neither cuts it nor mixes in the address.
        QTest::newRow("typed on both sides of it") << "127.0.0.1:"
                                                   << ""
                                                   << "8765/"
                                                   << "127.0.0.1:8765/";
        // After F6 on a blank field, the arriving address is shown selected, so "cats" replaces
        // it.
        QTest::newRow("F6 before it, typing after") << "F6"
                                                    << ""
                                                    << "cats"
                                                    << "cats";
        // With nothing typed, the address that arrived is both the text and the selection.
        QTest::newRow("F6 alone keeps it chosen") << "F6"
                                                  << ""
                                                  << "" << a;
        // Return gives the field back to the page, so the arriving address shows, not "cats".
        QTest::newRow("after Return the page shows its address") << "cats"
                                                                 << "submit"
                                                                 << "" << a;
        // Moving focus away with Tab has the same effect as Return.
        QTest::newRow("after leaving the page shows its address") << "cats"
                                                                  << "leave"
                                                                  << "" << a;
    }
    // Every row starts in the field of a blank tab, reached with F6 sent to the pane itself, and
    // then lets the address arrive through navigate.
    void pageAddressWhileInTheField() {
        QFETCH(QString, before);
        QFETCH(QString, between);
        QFETCH(QString, after);
        QFETCH(QString, field);
        StateFixture f;
        // A single tab that loaded nothing, so the field begins empty.
        const QList<FakePageView*> views = openTabs(*f.model, {""});
        auto pane = showPane(*f.model);
        QVERIFY(QTest::qWaitForWindowActive(pane.get()));
        QLineEdit* address = TestBrowserPane::field(*pane);
        QTest::keyClick(pane.get(), Qt::Key_F6);
        QVERIFY(address->hasFocus());
        if (before != "F6")
            QTest::keyClicks(address, before);
        if (between == "submit")
            QTest::keyClick(address, Qt::Key_Return);
        if (between == "leave")
            pane->findChild<QToolButton*>("browser_reload_stop")->setFocus(Qt::TabFocusReason);
        views.first()->navigate(QUrl("https://a.example/watch"));
        QTest::keyClicks(address, after);
        QCOMPARE(address->text(), field);
        // The selection is only checked in the row where the arriving address was meant to stay
        // chosen.
        if (before == "F6" && after.isEmpty())
            QCOMPARE(address->selectedText(), field);
    }

    // Closing goes to the tab that was shown when the menu was drawn, even when another one is shown by
    // the time the entry is chosen.
    void closeActsOnTheTabShownWhenTheMenuOpened() {
        StateFixture f;
        // Three tabs; c, the last, is shown.
        openTabs(*f.model, {"https://a.example/", "https://b.example/", "https://c.example/"});
        auto pane = showPane(*f.model);
        const QList<BrowserPage*> pages = f.model->browser().pages();
        // The menu is drawn while c is shown, so its close entry is bound to c.
        QAction* close = entry(menu(*pane, "browser_tabs_menu"), "browser_close_tab");
        // Switched after drawing and before triggering.
        f.model->browser().setCurrent(pages[0]);
        close->trigger();
        // c is gone and a and b remain in order, so the entry closed the tab shown at drawing
        // time, not the current one.
        QCOMPARE(f.model->browser().pages(), (QList<BrowserPage*>{pages[0], pages[1]}));
        QCOMPARE(f.model->browser().current(), pages[0]);
        // a stays current, and the field shows its address.
        QCOMPARE(field(*pane)->text(), "https://a.example/");
    }

    // stored: the favourites the engine keeps; page: the shown tab's address; lit: the star says it is a
    // favourite; failing: a method the engine fails; after: the favourites shown after a click on the star.
    void star_data() {
        // Each stored address is added to the engine through a control call before boot.
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("page");
        // A method name whose next call fails with status 500, or "" for no failure.
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("lit");
        QTest::addColumn<QStringList>("after");
        const QString a = "https://v.example/a";
        // Removing takes out only the exact address and keeps the others.
        QTest::newRow("the exact address is removed")
            << QStringList{a, "https://v.example/b"} << a << "" << true << QStringList{"https://v.example/b"};
        // A stored "a/" does not match "a"; the click adds a, and it is appended after the stored
        // entry.
        QTest::newRow("a trailing slash is another address")
            << QStringList{a + "/"} << a << "" << false << QStringList{a + "/", a};
        QTest::newRow("letter case counts") << QStringList{"https://v.example/A"} << a << "" << false
                                            << QStringList{"https://v.example/A", a};
        QTest::newRow("another scheme is another address")
            << QStringList{"http://v.example/a"} << a << "" << false << QStringList{"http://v.example/a", a};
        // When listing fails, the count shows 0 and the star is off even though the engine holds
        // a. The test ends after checking the error, so after is not used.
        QTest::newRow("a list that fails shows none")
            << QStringList{a} << a << "favourites.list" << false << QStringList{a};
        // The add request is sent but fails, so the list and count stay as stored.
        QTest::newRow("an add that fails keeps the list")
            << QStringList{"https://v.example/b"} << a << "favourites.add" << false
            << QStringList{"https://v.example/b"};
        // The star starts lit; the remove request fails, and a stays in the list.
        QTest::newRow("a remove that fails keeps the list")
            << QStringList{a} << a << "favourites.remove" << true << QStringList{a};
    }
    // Boots with stored favourites, optionally scripts one failure, shows a tab at page, then
    // checks the star before and after one click.
    void star() {
        QFETCH(QStringList, stored);
        QFETCH(QString, page);
        QFETCH(QString, failing);
        QFETCH(bool, lit);
        QFETCH(QStringList, after);
        StateFixture f;
        f.startEngine();
        for (const QString& url : stored)
            f.control("favourites.add", {{"url", url}, {"title", "Kept " + url}});
        f.boot();
        // Scripted after boot, so the failure only meets requests made from here on.
        if (!failing.isEmpty())
            f.scriptError(failing, 500, "The favourites file cannot be written");
        openTabs(*f.model, {page});
        auto pane = showPane(*f.model);
        auto* star = pane->findChild<QToolButton*>("browser_star");
        auto* count = pane->findChild<QToolButton*>("browser_favourites_count");
        // The count expected before the click: 0 when the list fails, otherwise the stored count.
        const qsizetype shown = failing == "favourites.list" ? 0 : stored.size();
        // Waits until the list was requested, then for the count to settle, because replies arrive
        // asynchronously.
        QTRY_VERIFY(f.methods().contains("favourites.list"));
        QTRY_COMPARE(count->text(), QString::number(shown));
        QCOMPARE(pane->pageAddressIsFavourite(), lit);
        QCOMPARE(star->toolTip(), Strings::text(lit ? "menu_remove_favourite" : "menu_add_favourite"));
        // The star stays clickable even when the list could not be read.
        QVERIFY(star->isEnabled());
        if (failing == "favourites.list") {
            QTRY_VERIFY(f.model->sessionPart().lastError());
            return;
        }

        // Taken just before the click so the test can wait for exactly one new request.
        const qsizetype requestsBefore = f.requests().size();
        QTest::mouseClick(star, Qt::LeftButton);
        QTRY_COMPARE(f.requests().size(), requestsBefore + 1);
        const LoggedRequest sent = f.requests().last();
        if (lit) {
            QCOMPARE(sent.method, "favourites.remove");
            // A remove sends only the address.
            QCOMPARE(sent.params, (QJsonObject{{"url", page}}));
        } else {
            QCOMPARE(sent.method, "favourites.add");
            // An add also sends the tab's title, which openTabs set to "Title of " + page.
            QCOMPARE(sent.params, (QJsonObject{{"url", page}, {"title", "Title of " + page}}));
        }
        QStringList urls;
        if (failing.isEmpty()) {
            QTRY_COMPARE(count->text(), QString::number(after.size()));
        } else {
            QTRY_VERIFY(f.model->sessionPart().lastError());
            // After a failed add or remove, the count still shows the list from before the click.
            QCOMPARE(count->text(), QString::number(stored.size()));
        }
        for (const auto& fav : f.model->sessionPart().favourites())
            urls << fav.url;
        QCOMPARE(urls, after);
        // The star follows the final list.
        QCOMPARE(pane->pageAddressIsFavourite(), urls.contains(page));
    }

    // A blank tab (after the browser data was cleared) adds the typed text as it is, with no title; an
    // empty page address leaves the star and the send menu disabled.
    void starOnABlankTab() {
        StateFixture f;
        f.boot();
        // Clears the tabs, so showing the pane gives a blank tab with no page address.
        f.model->browser().reset();
        auto pane = showPane(*f.model);
        auto* star = pane->findChild<QToolButton*>("browser_star");
        auto* send = pane->findChild<QToolButton*>("button_send");
        // With no page address and an empty field, neither the star nor send can act.
        QVERIFY(!star->isEnabled());
        QVERIFY(!send->isEnabled());
        // Typed text counts as the address for these buttons, spaces included.
        QTest::keyClicks(field(*pane), " https://v.example/typed ");
        QVERIFY(star->isEnabled());
        QVERIFY(send->isEnabled());
        QTest::mouseClick(star, Qt::LeftButton);
        // QCOMPARE needs like types, hence size_t(1); it waits, because the add is answered
        // asynchronously.
        QTRY_COMPARE(f.model->sessionPart().favourites().size(), size_t(1));
        const LoggedRequest sent = f.requests().last();
        QCOMPARE(sent.method, "favourites.add");
        // Unlike Return, which trims, the star sends the typed text unchanged and with an empty
        // title.
        QCOMPARE(sent.params, (QJsonObject{{"url", " https://v.example/typed "}, {"title", ""}}));
        QCOMPARE(pane->findChild<QToolButton*>("browser_favourites_count")->text(), "1");
        QVERIFY(pane->pageAddressIsFavourite());
    }

    void favouritesMenu() {
        StateFixture f;
        f.startEngine();
        // A title holding "&", and an untitled favourite, test the two ways a row's text is
        // formed.
        f.control("favourites.add", {{"url", "https://v.example/tj"}, {"title", "Tom & Jerry"}});
        f.control("favourites.add", {{"url", "https://v.example/untitled"}, {"title", ""}});
        f.boot();
        const QList<FakePageView*> views = openTabs(*f.model, {"https://a.example/"});
        auto pane = showPane(*f.model);
        QTRY_COMPARE(f.model->sessionPart().favourites().size(), size_t(2));
        QMenu* favourites = menu(*pane, "browser_favourites_menu");
        // "&" is doubled for QAction, and an empty title falls back to the address.
        QCOMPARE(texts(entries(favourites)), (QStringList{"Tom && Jerry", "https://v.example/untitled"}));

        // A favourite loads in the shown tab, as an address (no search).
        QTest::keyClicks(field(*pane), "typing");
        // Index 1 is the second favourite row, the untitled one.
        entry(favourites, "browser_favourite_row", 1)->trigger();
        QCOMPARE(field(*pane)->text(), "https://v.example/untitled");
        // Exactly one load, of the favourite's address; it is not treated as a search.
        QCOMPARE(views[0]->loads, (QList<QUrl>{QUrl("https://v.example/untitled")}));
    }

    void sendToBatch_data() {
        QTest::addColumn<QString>("batch");
        QTest::addColumn<bool>("duplicate");
        QTest::addColumn<QString>("batchAfter");
        const QString a = "https://v.example/a";
        // The new address is appended on its own line, and the result ends with a newline:
        // "b\na\n".
        QTest::newRow("a new address is appended")
            << "https://v.example/b" << false << "https://v.example/b\n" + a + "\n";
        // a is already present, so the list is left byte for byte as it was, with no trailing
        // newline added, and the duplicate notice is set.
        QTest::newRow("an address already there raises the notice")
            << "https://v.example/b\n" + a << true << "https://v.example/b\n" + a;
    }
    void sendToBatch() {
        QFETCH(QString, batch);
        QFETCH(bool, duplicate);
        QFETCH(QString, batchAfter);
        StateFixture f;
        // Sets the Batch tab's text before the pane exists.
        f.model->queuePart().setBatchURLs(batch);
        openTabs(*f.model, {"https://v.example/a"});
        auto pane = showPane(*f.model);
        // The model starts on the Download tab, so the switch to Batch below is observable.
        QCOMPARE(f.model->tab(), AppModel::Tab::Download);
        entry(menu(*pane, "browser_send_menu"), "menu_send_to_batch")->trigger();
        // Waited for, because the tab change may happen after trigger returns.
        QTRY_COMPARE(f.model->tab(), AppModel::Tab::Batch);
        QCOMPARE(f.model->promptsPart().batchDuplicateNotice(), duplicate);
        QCOMPARE(f.model->queuePart().batchURLs(), batchAfter);
        // Sending also records the page's host, v.example, among the browser session hosts.
        QVERIFY(f.model->sessionPart().browserSessionHosts().contains("v.example"));
        // The address reaches Batch directly, and the composition's pasted text stays empty.
        QVERIFY(f.model->compositionPart().pastedText().isEmpty());
    }

    // Sending to the Download tab: while the engine analyses the page, the send button says the page is on
    // its way and the menu's Download entry is off; sending the same page again sends nothing more.
    void sendToDownloadShowsTheHandOver() {
        StateFixture f;
        f.boot();
        // Starts on the Browser tab, so the later switch to Download shows when the hand-off ends.
        f.model->setTab(AppModel::Tab::Browser);
        openTabs(*f.model, {"https://v.example/a"});
        auto pane = showPane(*f.model);
        auto* send = pane->findChild<QToolButton*>("button_send");
        // Looked up as a plain QWidget; only its visibility is checked.
        auto* spinner = pane->findChild<QWidget*>("browser_sending");
        QVERIFY(send && spinner);
        QCOMPARE(send->text(), Strings::text("button_send"));
        QVERIFY(!spinner->isVisible());

        // Holds the engine's analyze reply, so the hand-off stays pending until test.release.
        f.control("test.hold", {{"method", "analyze"}});
        entry(menu(*pane, "browser_send_menu"), "menu_send_to_download")->trigger();
        QTRY_VERIFY(f.methods().contains("analyze"));
        QCOMPARE(send->text(), Strings::text("button_sending"));
        // Makes sure the two labels differ, so the text check above proves a change.
        QVERIFY(Strings::text("button_sending") != Strings::text("button_send"));
        QVERIFY(spinner->isVisible());
        // While analyze is held, Download is disabled and Batch stays enabled.
        QVERIFY(!entry(menu(*pane, "browser_send_menu"), "menu_send_to_download")->isEnabled());
        QVERIFY(entry(menu(*pane, "browser_send_menu"), "menu_send_to_batch")->isEnabled());
        // Again, by the menu's action and by the pane itself.
        entry(menu(*pane, "browser_send_menu"), "menu_send_to_download")->trigger();
        pane->handTo(AppModel::Tab::Download);
        QCoreApplication::processEvents();
        // A pane made meanwhile (the user came back to the tab) shows the same.
        auto again = showPane(*f.model);
        QCOMPARE(again->findChild<QToolButton*>("button_send")->text(), Strings::text("button_sending"));
        again->handTo(AppModel::Tab::Download);
        QCoreApplication::processEvents();
        // Still on Browser, because analyze has not been answered.
        QCOMPARE(f.model->tab(), AppModel::Tab::Browser);

        // Releasing the held reply lets the hand-off finish.
        f.control("test.release", {{"method", "analyze"}});
        // Allows up to 20000 ms for the switch after release.
        QTRY_COMPARE_WITH_TIMEOUT(f.model->tab(), AppModel::Tab::Download, 20000);
        QTRY_COMPARE(send->text(), Strings::text("button_send"));
        QVERIFY(!spinner->isVisible());
        QVERIFY(entry(menu(*pane, "browser_send_menu"), "menu_send_to_download")->isEnabled());
        // The engine was asked once.
        QCOMPARE(f.methods().count("analyze"), 1);
    }

    void copyAddress() {
        StateFixture f;
        openTabs(*f.model, {"https://v.example/a?b=1&c=2"});
        auto pane = showPane(*f.model);
        // The clipboard is set beforehand so an unchanged clipboard cannot pass the checks below.
        QGuiApplication::clipboard()->setText("something else");
        entry(menu(*pane, "browser_send_menu"), "v2_browser_copy_address")->trigger();
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        // The copy puts plain text only on the clipboard, with no other format.
        QCOMPARE(data->formats(), QStringList{"text/plain"});
        // The query with "&" is copied exactly as the page address.
        QCOMPARE(data->text(), "https://v.example/a?b=1&c=2");
        QCOMPARE(f.model->tab(), AppModel::Tab::Download); // copying goes nowhere
    }

    // Checks the order and texts of the send menu, with one separator before copy.
    void sendMenuEntries() {
        StateFixture f;
        f.boot();
        openTabs(*f.model, {"https://v.example/a"});
        auto pane = showPane(*f.model);
        QMenu* send = menu(*pane, "browser_send_menu");
        QCOMPARE(texts(entries(send)),
                 (QStringList{Strings::text("menu_send_to_download"), Strings::text("menu_send_to_batch"),
                              "--", Strings::text("v2_browser_copy_address")}));
        // Confirms that the key resolves to real text, so the list comparison above is not
        // comparing keys with themselves.
        QVERIFY(Strings::text("v2_browser_copy_address") != "v2_browser_copy_address");
    }
};

int main(int argc, char** argv) {
    // Made before the test object, because widgets need an application instance.
    WebTestApp app(argc, argv);
    TestBrowserPane test;
    // Runs every private slot and returns Qt Test's result, which is nonzero when any test fails.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_browserpane.moc"
