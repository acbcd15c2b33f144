// The painted lists from the keyboard alone: the library, the batch queue, the transcription list and the
// listing picker each take focus with Tab, draw a ring on the current row, move it with the arrows, Page
// Up/Down, Home and End over the rows that can take it, and run Space, Return, Delete and the menu key on
// it; their rows read out through assistive technology. Tables of key presses per list.
#include "BatchFixture.h"
#include "DownloadQueue.h"
#include "LibraryPaneHelpers.h"
#include "TranscriptionFixture.h"
#include "Transcriptions.h"

#include "JobListModel.h"
#include "JsonReader.h"
#include "Library.h"
#include "ListingPick.h"
#include "Session.h"
#include "batch/BatchPane.h"
#include "batch/ListingPicker.h"
#include "batch/ListingRowsModel.h"
#include "batch/QueueListView.h"
#include "kit/LinkButton.h"
#include "kit/Mnemonics.h"
#include "kit/RowListView.h"
#include "rows/JobRowDelegate.h"
#include "rows/RowIcon.h"
#include "transcription/TranscriptionListModel.h"
#include "transcription/TranscriptionPane.h"
#include "transcription/TranscriptionRowContent.h"

#include <QAccessible>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

using Kind = Job::State::Kind;
using Spot = LibraryRowDelegate::Spot;

namespace {

// Turns the key names used in the tables into Qt keys. Any other name gives Qt::Key_unknown, which
// press reports as a failure, so a misspelt key in a table fails its row instead of silently
// pressing nothing.
Qt::Key keyNamed(const QString& name) {
    static const QHash<QString, Qt::Key> keys{
        {"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},     {"PgUp", Qt::Key_PageUp},
        {"PgDn", Qt::Key_PageDown}, {"Home", Qt::Key_Home},     {"End", Qt::Key_End},
        {"Space", Qt::Key_Space},   {"Return", Qt::Key_Return}, {"Delete", Qt::Key_Delete},
        {"Menu", Qt::Key_Menu},     {"Escape", Qt::Key_Escape},
    };
    return keys.value(name, Qt::Key_unknown);
}

// Presses the keys named (space-separated) on whatever has the focus, as a user would.
void press(const QString& keys) {
    // SkipEmptyParts makes an empty string press no key at all, which is how the "tab lands on …"
    // rows test the state Tab alone leaves. Doubled spaces are ignored the same way.
    for (const QString& name : keys.split(' ', Qt::SkipEmptyParts)) {
        // The focus widget is looked up again for every key, because a key can move the focus, for
        // example when Return opens a group or a dialog. Each following key then goes where a
        // user's next key would go.
        QWidget* target = QApplication::focusWidget();
        // A failed check here returns from press only and marks the test failed. The caller still
        // runs its own checks, which then fail on the state the keys never reached.
        QVERIFY2(target, qPrintable("nothing has the focus for " + name));
        QVERIFY2(keyNamed(name) != Qt::Key_unknown, qPrintable(name));
        QTest::keyClick(target, keyNamed(name));
    }
}

// Tabs from `start` until `target` has the focus; false when it never comes.
bool tabTo(QWidget* start, QWidget* target, int most = 16) {
    // TabFocusReason makes `start` take the focus as if it had been reached by Tab. The check
    // comes before each press, so when `start` is already the target no key is sent.
    start->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < most; ++i) {
        if (target->hasFocus())
            return true;
        // Each Tab goes to the widget that has the focus at that moment, not to `start`, since the
        // focus moves after every press.
        QWidget* now = QApplication::focusWidget();
        // QApplication::focusWidget is null while no window of the application is active, so an
        // inactive window ends the search at once rather than after `most` presses.
        if (!now)
            return false;
        QTest::keyClick(now, Qt::Key_Tab);
    }
    // After `most` presses one last check is made, so the target may be reached on the final Tab.
    // With the default of 16, up to 16 Tabs are tried.
    return target->hasFocus();
}

// Shows the widget at `size` and waits until its window is active. QApplication::focusWidget,
// which press and tabTo send their keys to, is only set while a window is active.
bool showActive(QWidget* w, QSize size) {
    if (!showAt(w, size))
        return false;
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

// The current row draws a ring while the list has the focus, and none without it.
bool ringShows(RowListView* list) {
    // Without a current row, or while the list lacks the focus, the answer is false. That makes
    // this helper check as well that Tab landed on a row of the list.
    const QModelIndex current = list->currentIndex();
    if (!current.isValid() || !list->hasFocus())
        return false;
    const QRect row = list->visualRect(current);
    // The row is grabbed once while the list has the focus and once after the focus moved to the
    // window. Any pixel that differs between the two grabs counts as the ring.
    const QImage focused = list->viewport()->grab(row).toImage();
    // The focus goes to the list's own window, so it leaves the list without leaving the window.
    // processEvents delivers the focus change before the second grab is taken.
    QWidget* other = list->window();
    list->clearFocus();
    other->setFocus();
    QCoreApplication::processEvents();
    const QImage unfocused = list->viewport()->grab(row).toImage();
    // The focus is given back to the list, so the caller's next key presses still reach it.
    list->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    return focused != unfocused;
}

// Object names are used rather than the visible texts, so the expected lists hold in every
// language. Separators are skipped and disabled entries get " (off)", for example "button_finder
// (off)".
QStringList menuNames(QMenu* menu) {
    QStringList names;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            names << action->objectName() + (action->isEnabled() ? "" : " (off)");
    }
    return names;
}

// The menu is closed before the action runs, as it is when a user picks an entry. Only the first
// entry with that object name is triggered.
void trigger(QMenu* menu, const QString& name) {
    for (QAction* action : menu->actions()) {
        if (action->objectName() == name) {
            menu->close();
            action->trigger();
            return;
        }
    }
    // QFAIL returns from this helper only. The test goes on, but it is already marked failed.
    QFAIL(qPrintable("no menu entry " + name));
}

// Empty when every entry of `menu` that can be chosen answers to a letter of its own; else the entries.
QString mnemonicClash(QMenu* menu) {
    // Hidden and disabled entries are skipped because they cannot be chosen. The texts of the
    // entries that were checked make up the failure message, joined with " | ".
    QSet<QChar> seen;
    QStringList texts;
    bool clash = false;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible() || !action->isEnabled())
            continue;
        texts << action->text();
        const QChar letter = Mnemonics::of(action->text());
        // An entry whose text yields no letter from Mnemonics::of counts as a clash, just like a
        // letter already taken by an earlier entry. For example, "&Play" and "&Pause" clash on P.
        clash = clash || letter.isNull() || seen.contains(letter);
        seen.insert(letter);
    }
    return clash ? texts.join(" | ") : QString();
}

// What a screen reader hears of a row of the list.
QString spoken(QAbstractItemView* list, int row, QAccessible::Text what) {
    // Reads through the view's accessible table interface, at column 0 of the row, as a screen
    // reader would. Without an interface or a cell it gives an empty string, so the caller's
    // comparison fails instead of crashing.
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list);
    if (!view || !view->tableInterface())
        return {};
    QAccessibleInterface* cell = view->tableInterface()->cellAt(row, 0);
    return cell ? cell->text(what) : QString();
}

// ---- The library -----------------------------------------------------------------------------------

struct LibraryScreen {
    // Declared before `pane`, so it is destroyed after the pane, since members are destroyed in
    // reverse order.
    ViewFixture f;
    std::unique_ptr<LibraryPane> pane;
    // File names the pane asked the player to open, in order. The `played` column of the library
    // table compares them joined with commas.
    QStringList played;

    // Writes 30 one-byte media files, seeds the library with them and boots the fixture before the
    // pane is built. Three files carry a channel and a playlist: Trip holds v01 and v02, and Mix
    // holds a03. The other 27 carry neither.
    LibraryScreen() {
        QJsonArray items;
        auto add = [&](const QString& name, const QString& kind, const QString& channel,
                       const QString& playlist) {
            const QString path = f.path("media/" + name);
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            // A file that cannot be written, or a seeding that fails, aborts the whole run with
            // qFatal, since a constructor has no test to fail.
            if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
                qFatal("no media file");
            items << libraryItem(path, kind, channel, playlist);
        };
        add("v01.mp4", "video", "Chan A", "Trip");
        add("v02.mp4", "video", "Chan A", "Trip");
        add("a03.m4a", "audio", "Chan B", "Mix");
        for (int i = 4; i <= 30; ++i)
            add(QStringLiteral("v%1.mp4").arg(i, 2, 10, QLatin1Char('0')), "video", "", "");
        if (!seedLibrary(f.path("support"), items))
            qFatal("seeding failed");
        f.boot();
        // The player factory records the name of the file it was given and returns a bare QDialog.
        // That is how the "return plays the item" row sees which file was played.
        pane = std::make_unique<LibraryPane>(
            f.model.get(), [this](AppModel&, const PlayerTarget& target, QWidget* parent) -> QDialog* {
                played << QFileInfo(target.mediaPath).fileName();
                return new QDialog(parent);
            });
    }
    bool show() {
        // Waits for all 30 items in the model and for more than 30 rows in the pane. The extra row
        // is the header at row 0, which Tab and the arrows skip, as libraryPages shows by landing
        // on row 1.
        return showActive(pane.get(), QSize(1000, 700)) && QTest::qWaitFor([&] {
                   return f.model->libraryPart().library().size() >= 30 && pane->rows()->rowCount() > 30;
               });
    }
    // Group tags stay as they are. A file name becomes its full media path, the form the rows
    // model uses as a tag.
    QString tag(const QString& name) const {
        return name.startsWith("group:") ? name : f.path("media/" + name);
    }
    QString currentName() const {
        // The inverse of tag: the current row's tag becomes a file name, so it can be compared
        // with the table's `current` column.
        const QString tag = pane->rows()->tagAt(pane->list()->currentRow());
        return tag.startsWith("group:") ? tag : QFileInfo(tag).fileName();
    }
    QStringList selectionNames() const {
        QStringList names;
        for (const QString& tag : pane->rows()->selection())
            names << (tag.startsWith("group:") ? tag : QFileInfo(tag).fileName());
        // Sorted, so the expected selection does not depend on the order in which rows were
        // checked.
        names.sort();
        return names;
    }
};

// The Batch place with a running job and a done one, the keyboard on its queue.
struct QueueScreen {
    ViewFixture f;
    // Row 0 holds the running job and row 1 the done one. "Home" and "End" pick between them,
    // since their menus differ.
    std::vector<std::shared_ptr<Job>> jobs{jobIn(Kind::Downloading, "http://127.0.0.1:9/a.mp4"),
                                           jobIn(Kind::Done, "http://127.0.0.1:9/b.mp4")};
    std::unique_ptr<BatchPane> pane;

    QueueScreen() {
        f.boot();
        // As in queue(), the running job has its run opened before it enters the queue.
        jobs[0]->openRun();
        f.model->queuePart().insertJobs(0, jobs);
        // The pane is built after the jobs are inserted, so it shows both of them from the start.
        pane = std::make_unique<BatchPane>(f.model.get());
    }
    bool show() {
        // Tab is pressed from the clear button until the queue list takes the focus.
        return showActive(pane.get(), QSize(900, 620)) && tabTo(pane->clearButton(), pane->queueList());
    }
};

} // namespace

class TestListKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // The mnemonics hook is installed once for the whole run, before any test opens a menu.
        ViewFixture::useAppearance(false);
        // As the window installs it.
        Mnemonics::installForMenus();
    }
    // Runs after every test function and clears whatever file opener was set, so the next test
    // starts without one.
    void cleanup() { LibraryPane::setFileOpener({}); }

    // The row menus of every list, opened with the menu key, carry mnemonics of their own in every
    // language the engine offers.
    void rowMenusHaveMnemonicsInEveryLanguage() {
        // For each language it applies the language, focuses the list, presses `keys` to choose a
        // row, then opens and checks that row's menu. It returns at the first problem with a
        // message naming `what`, or returns an empty string when every language passes.
        const auto check = [](ViewFixture& f, RowListView* list, const QString& keys, const QString& what) {
            for (const QString& language : f.model->sessionPart().settings()->languages) {
                // QCoro::waitFor blocks until the language change has finished, so the menu that
                // opens next is built in that language.
                QCoro::waitFor(f.model->sessionPart().applyLanguage(language));
                // The offscreen platform leaves the window inactive after a menu: activated again.
                list->window()->activateWindow();
                if (!QTest::qWaitForWindowActive(list->window()))
                    return QStringLiteral("%1: no window").arg(what);
                list->setFocus(Qt::TabFocusReason);
                if (!QTest::qWaitFor([list] { return list->hasFocus(); }))
                    return QStringLiteral("%1: no focus").arg(what);
                press(keys);
                // list->openMenu returns the menu that the keys just opened. A QPointer becomes
                // null once that menu is deleted.
                QPointer<QMenu> menu = list->openMenu();
                if (!menu || !QTest::qWaitFor([menu] { return menu && menu->isVisible(); }))
                    return QStringLiteral("%1: no menu").arg(what);
                const QString clash = mnemonicClash(menu);
                menu->close();
                // The wait is for the menu to be destroyed, not just hidden. The next language
                // then gets a freshly built menu, and two menus never overlap.
                if (!QTest::qWaitFor([menu] { return !menu; }))
                    return QStringLiteral("%1: the menu stays").arg(what);
                if (!clash.isEmpty())
                    return QStringLiteral("%1, %2: %3").arg(what, language, clash);
            }
            return QString();
        };
        {
            QueueScreen q;
            QVERIFY(q.show());
            // Home picks the running job and End picks the done one, so both kinds of queue menu
            // are checked in every language.
            const QString running = check(q.f, q.pane->queueList(), "Home Menu", "queue, running");
            QVERIFY2(running.isEmpty(), qPrintable(running));
            const QString done = check(q.f, q.pane->queueList(), "End Menu", "queue, done");
            QVERIFY2(done.isEmpty(), qPrintable(done));
        }
        {
            LibraryScreen l;
            QVERIFY(l.show());
            // Tab starts at the filter field and runs to the list. The current row is then the
            // first item, because the header is skipped.
            QVERIFY(tabTo(l.pane->findChild<QLineEdit*>("placeholder_filter"), l.pane->list()));
            const QString clash = check(l.f, l.pane->list(), "Menu", "library");
            QVERIFY2(clash.isEmpty(), qPrintable(clash));
        }
        {
            ViewFixture f;
            // Boots with the transcription models available and a single running job, which gives
            // one row with a menu to check.
            transcription::bootWith(f, transcription::modelsInfo(true));
            f.emitEvent("transcribe.state",
                        transcription::stateEvent("A", "running", {{"title", "Running"}}));
            QVERIFY(transcription::awaitJob(f, "A"));
            TranscriptionPane pane(f.model.get());
            QVERIFY(showActive(&pane, QSize(900, 620)));
            QTRY_COMPARE(pane.rows()->rowCount(), 1);
            QVERIFY(tabTo(pane.findChild<QPushButton*>("button_choose_files"), pane.list()));
            const QString clash = check(f, pane.list(), "Menu", "transcriptions");
            QVERIFY2(clash.isEmpty(), qPrintable(clash));
        }
        {
            ViewFixture f;
            f.boot();
            // One channel is resolved, so the queue part holds a pending listing for the picker.
            resolveWith(f, BatchJson::resolution({}, {BatchJson::channel(4)}, {}, 4));
            const auto pick = f.model->queuePart().pendingListings().front();
            ListingPicker picker(&f.model->queuePart(), pick);
            QVERIFY(showActive(&picker, ListingPicker::fixedSize));
            QVERIFY(tabTo(picker.selectAllButton(), picker.list()));
            // The top-level rows are sections, so Home picks the first section. After pick->open
            // the list shows entries instead, and the same keys reach an entry's menu.
            const QString section = check(f, picker.list(), "Home Menu", "picker, section");
            QVERIFY2(section.isEmpty(), qPrintable(section));
            pick->open(QStringLiteral("Videos"));
            const QString entry = check(f, picker.list(), "Home Menu", "picker, entry");
            QVERIFY2(entry.isEmpty(), qPrintable(entry));
        }
    }

    // In each row the category is clicked and Tab lands on the list, then the keys are pressed. In
    // "all" the items run v01, v02, a03, then v04 to v30, below a header. So "Down Down" goes from
    // v01 to a03, and "End Up" stops on v29.
    void library_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("current");       // the current row's file or group tag
        QTest::addColumn<QStringList>("selection"); // file names or group tags, sorted
        QTest::addColumn<QString>("count");         // the selection bar's count, "" when hidden
        QTest::addColumn<QString>("open");          // the open group
        QTest::addColumn<QString>("played");        // the file the player opened
        QTest::addColumn<QString>("alert");         // the alert's message, "" for none
        // An empty list, for rows whose keys check nothing.
        const QStringList none;
        QTest::newRow("tab lands on the first item, past the header") << "all"
                                                                      << ""
                                                                      << "v01.mp4" << none << ""
                                                                      << ""
                                                                      << ""
                                                                      << "";
        QTest::newRow("down twice") << "all"
                                    << "Down Down"
                                    << "a03.m4a" << none << ""
                                    << ""
                                    << ""
                                    << "";
        QTest::newRow("up never reaches the header") << "all"
                                                     << "Up Up"
                                                     << "v01.mp4" << none << ""
                                                     << ""
                                                     << ""
                                                     << "";
        QTest::newRow("end, then up") << "all"
                                      << "End Up"
                                      << "v29.mp4" << none << ""
                                      << ""
                                      << ""
                                      << "";
        QTest::newRow("home from the end") << "all"
                                           << "End Home"
                                           << "v01.mp4" << none << ""
                                           << ""
                                           << ""
                                           << "";
        // Space checks the current row and leaves it current. The count bar appears with the
        // number of checked files.
        QTest::newRow("space checks the row") << "all"
                                              << "Down Space"
                                              << "v02.mp4" << QStringList{"v02.mp4"} << "1 selected"
                                              << ""
                                              << ""
                                              << "";
        QTest::newRow("space again unchecks it") << "all"
                                                 << "Space Space"
                                                 << "v01.mp4" << none << ""
                                                 << ""
                                                 << ""
                                                 << "";
        QTest::newRow("return plays the item") << "all"
                                               << "Down Return"
                                               << "v02.mp4" << none << ""
                                               << ""
                                               << "v02.mp4"
                                               << "";
        // Without checked rows, Delete asks about the current row's item. With checked rows, as in
        // the next table row, it asks about the selection.
        QTest::newRow("delete asks about the row's item") << "all"
                                                          << "Down Delete"
                                                          << "v02.mp4" << none << ""
                                                          << ""
                                                          << ""
                                                          << "Remove “v02.mp4”?";
        QTest::newRow("delete on a checked row asks about the selection")
            << "all"
            << "Space Down Space Delete"
            << "v02.mp4" << QStringList{"v01.mp4", "v02.mp4"} << "2 selected"
            << ""
            << ""
            << "Remove the 2 selected downloads?";
        QTest::newRow("one checked row reads in the singular")
            << "all"
            << "Space Delete"
            << "v01.mp4" << QStringList{"v01.mp4"} << "1 selected"
            << ""
            << ""
            << "Remove “v01.mp4”?";
        // In "playlists" the rows are groups, Trip before Mix, and Tab lands on Trip.
        QTest::newRow("groups: the first group") << "playlists"
                                                 << ""
                                                 << "group:Trip" << none << ""
                                                 << ""
                                                 << ""
                                                 << "";
        // "Down Return" opens Mix, and its single item a03 becomes current. The group is not added
        // to the selection.
        QTest::newRow("return opens a group without selecting it") << "playlists"
                                                                   << "Down Return"
                                                                   << "a03.m4a" << none << ""
                                                                   << "Mix"
                                                                   << ""
                                                                   << "";
        // A checked group counts the items it holds. Trip holds v01 and v02, so the bar reads "2
        // selected".
        QTest::newRow("space checks a group: its items count")
            << "playlists"
            << "Space"
            << "group:Trip" << QStringList{"group:Trip"} << "2 selected"
            << ""
            << ""
            << "";
        QTest::newRow("a checked group is not counted while a group is open")
            << "playlists"
            << "Space Return"
            << "v01.mp4" << QStringList{"group:Trip"} << ""
            << "Trip"
            << ""
            << "";
        // Trip stays checked while it is open, but only the item checked inside it is counted, so
        // the bar reads "1 selected" although two tags are checked.
        QTest::newRow("inside a group, what is checked is what counts")
            << "playlists"
            << "Space Return Space"
            << "v01.mp4" << QStringList{"group:Trip", "v01.mp4"} << "1 selected"
            << "Trip"
            << ""
            << "";
    }
    // Tab lands on the list and the focus ring must show before any key is pressed. After the
    // keys, every visible result is compared: the current row, the checked tags, the count bar,
    // the open group, the played file and the alert's text.
    void library() {
        QFETCH(QString, category);
        QFETCH(QString, keys);
        QFETCH(QString, current);
        QFETCH(QStringList, selection);
        QFETCH(QString, count);
        QFETCH(QString, open);
        QFETCH(QString, played);
        QFETCH(QString, alert);
        LibraryScreen l;
        QVERIFY(l.show());
        clickCategory(*l.pane, category);
        auto* filter = l.pane->findChild<QLineEdit*>("placeholder_filter");
        QVERIFY(tabTo(filter, l.pane->list()));
        QVERIFY(ringShows(l.pane->list()));
        press(keys);
        QCOMPARE(l.currentName(), current);
        QCOMPARE(l.selectionNames(), selection);
        auto* countLabel = l.pane->findChild<QLabel*>("label_selected_count");
        // A hidden count bar compares as "", so rows that expect no selection need no count text.
        QCOMPARE(countLabel->isVisible() ? countLabel->text() : QString(), count);
        QCOMPARE(l.pane->rows()->openGroup().value_or(QString()), open);
        QCOMPARE(l.played.join(','), played);
        // alert() is null when no alert is open, which compares as "".
        QCOMPARE(l.pane->alert() ? l.pane->alert()->informativeText() : QString(), alert);
        // The current row is in sight.
        const QRect row = l.pane->list()->visualRect(l.pane->list()->currentIndex());
        // Only the row's centre has to lie inside the viewport, so a row cut off at the bottom
        // edge still passes.
        QVERIFY(l.pane->list()->viewport()->rect().contains(row.center()));
    }

    // Page Down moves about a page and keeps the row in sight; Page Up comes back.
    void libraryPages() {
        LibraryScreen l;
        QVERIFY(l.show());
        RowListView* list = l.pane->list();
        QVERIFY(tabTo(l.pane->findChild<QLineEdit*>("placeholder_filter"), list));
        // Row 1 is the first item, because row 0 is the header that Tab skips.
        QCOMPARE(list->currentRow(), 1);
        // The expected jump is the number of whole rows that fit in the viewport. For a 600 px
        // viewport with 60 px rows it is 10, so landing on rows 9 to 11 passes.
        const int perPage = list->viewport()->height() / LibraryRowDelegate::rowHeight;
        press("PgDn");
        QVERIFY2(list->currentRow() >= perPage - 1 && list->currentRow() <= perPage + 1,
                 qPrintable(QString::number(list->currentRow())));
        press("PgDn PgDn PgDn");
        // Three more pages reach the last row and stay there; no page wraps around.
        QCOMPARE(list->currentRow(), l.pane->rows()->rowCount() - 1);
        QVERIFY(list->viewport()->rect().contains(list->visualRect(list->currentIndex()).center()));
        // Five pages back end on row 1, not on row 0, because paging never lands on the header
        // either.
        press("PgUp PgUp PgUp PgUp PgUp");
        QCOMPARE(list->currentRow(), 1);
    }

    // The menu key and a right click open the row's actions; an entry runs as its icon would.
    void libraryMenus() {
        LibraryScreen l;
        QVERIFY(l.show());
        RowListView* list = l.pane->list();
        QVERIFY(tabTo(l.pane->findChild<QLineEdit*>("placeholder_filter"), list));
        // The menu key opens the menu for the current row, here v01.
        press("Menu");
        QMenu* menu = list->openMenu();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        const QStringList names = menuNames(menu);
        // Play comes first and remove comes last; finder and web only have to be present somewhere
        // between them.
        QCOMPARE(names.first(), QString("button_play"));
        QVERIFY(names.contains("button_finder"));
        QVERIFY(names.contains("button_web"));
        QCOMPARE(names.last(), QString("button_remove"));
        trigger(menu, "button_remove");
        QVERIFY(l.pane->alert());
        QCOMPARE(l.pane->alert()->objectName(), QString("title_remove_download"));
        // Cancelling the removal alert sends nothing. QTRY waits for alert() to become null after
        // the dialog closes.
        QTest::mouseClick(l.pane->alert()->findChild<QPushButton*>("button_cancel"), Qt::LeftButton);
        QTRY_VERIFY(!l.pane->alert());

        // A right click on a group row: its one action, opening it.
        clickCategory(*l.pane, "playlists");
        // A context-menu event is sent straight to the viewport, with the local and global
        // positions of Mix's centre, as a right click would send it.
        const QModelIndex mix = l.pane->rows()->index(l.pane->rows()->rowOf("group:Mix"));
        const QPoint at = list->visualRect(mix).center();
        QContextMenuEvent right(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &right);
        QTRY_VERIFY(list->openMenu() && list->openMenu()->isVisible());
        // A group row's menu holds only the action that opens it.
        QCOMPARE(menuNames(list->openMenu()), QStringList{"button_open_group"});
        trigger(list->openMenu(), "button_open_group");
        QCOMPARE(l.pane->rows()->openGroup(), std::optional<QString>("Mix"));
        // Opening a group from the menu checks nothing, just as Return does.
        QVERIFY(l.pane->rows()->selection().isEmpty());
    }

    // A double click as the desktop sends it (press, release, press, double click, release) opens a
    // group and selects nothing: not the group, not the item under the pointer after it opened.
    void doubleClickOpensWithoutSelecting_data() {
        QTest::addColumn<QStringList>("before"); // checked before the double click
        QTest::addColumn<QStringList>("after");  // the selection once the group is open
        QTest::newRow("nothing checked") << QStringList{} << QStringList{};
        QTest::newRow("another group checked") << QStringList{"group:Mix"} << QStringList{"group:Mix"};
    }
    // Rows in `before` are checked by their checkbox spot first. Then the five mouse events a
    // desktop double click produces are sent to the middle of Trip's row.
    void doubleClickOpensWithoutSelecting() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        LibraryScreen l;
        QVERIFY(l.show());
        clickCategory(*l.pane, "playlists");
        for (const QString& tag : before)
            QVERIFY(clickRow(*l.pane, l.pane->rows()->rowOf(tag), Spot::Checkbox));
        QListView* list = l.pane->list();
        const QRect trip = list->visualRect(l.pane->rows()->index(l.pane->rows()->rowOf("group:Trip")));
        const QPoint at(trip.left() + trip.width() / 2, trip.center().y());
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        // Trip is open. A group checked beforehand stays checked, but no file is selected while a
        // group is open, so selectedPaths is empty and the count bar is hidden.
        QCOMPARE(l.pane->rows()->openGroup(), std::optional<QString>("Trip"));
        QCOMPARE(l.selectionNames(), after);
        QVERIFY(l.pane->rows()->selectedPaths().isEmpty());
        auto* countLabel = l.pane->findChild<QLabel*>("label_selected_count");
        QVERIFY(!countLabel->isVisible());
        // Ticking one item inside: one selected, and the trash removes that one file alone.
        QVERIFY(clickRow(*l.pane, l.pane->rows()->rowOf(l.tag("v02.mp4")), Spot::Checkbox));
        QCOMPARE(countLabel->text(), QString("1 selected"));
        QCOMPARE(l.pane->rows()->selectedPaths(), QStringList{l.tag("v02.mp4")});
        // The trash of the selection bar acts on the one checked file. Its alert uses the singular
        // title and names the file.
        QTest::mouseClick(l.pane->findChild<RowIcon*>("deleteSelected"), Qt::LeftButton);
        QVERIFY(l.pane->alert());
        QCOMPARE(l.pane->alert()->text(), QString("Remove the selected download?"));
        QCOMPARE(l.pane->alert()->informativeText(), QString("Remove “v02.mp4”?"));
        // The count of requests sent so far is taken first, so the wait is for one more request
        // whatever the fixture recorded earlier.
        const qsizetype sent = l.f.requestsOf("library.remove").size();
        QTest::mouseClick(l.pane->alert()->findChild<QPushButton*>("button_move_to_trash"), Qt::LeftButton);
        QVERIFY(l.f.waitForRequests("library.remove", int(sent) + 1));
        // The removal carries exactly the one full path, not the paths of the open group.
        QCOMPARE(l.f.requestsOf("library.remove").last().params["paths"].toArray(),
                 QJsonArray{l.tag("v02.mp4")});
    }

    // Each row reads its name and its facts to assistive technology.
    void libraryRowsAreSpoken() {
        LibraryScreen l;
        QVERIFY(l.show());
        LibraryPaneModel* rows = l.pane->rows();
        const int v01 = rows->rowOf(l.tag("v01.mp4"));
        // The model roles are read directly first, then through the accessibility interface. This
        // shows the view passes the roles on to its cells: the file name without extension as the
        // name, and the channel and size as the description.
        QCOMPARE(rows->index(v01).data(Qt::AccessibleTextRole).toString(), QString("v01"));
        // The one-byte file reads as 1 KB, with a no-break space before the unit.
        QCOMPARE(rows->index(v01).data(Qt::AccessibleDescriptionRole).toString(),
                 QString("Chan A · 1\u00a0KB"));
        QCOMPARE(spoken(l.pane->list(), v01, QAccessible::Name), QString("v01"));
        QCOMPARE(spoken(l.pane->list(), v01, QAccessible::Description), QString("Chan A · 1\u00a0KB"));
        clickCategory(*l.pane, "playlists");
        const int trip = rows->rowOf("group:Trip");
        QCOMPARE(spoken(l.pane->list(), trip, QAccessible::Name), QString("Trip"));
        // A group's description is compared with LibraryLists::groupMeta for that group rather
        // than with a fixed string.
        QCOMPARE(spoken(l.pane->list(), trip, QAccessible::Description),
                 LibraryLists::groupMeta(*rows->groupAt(trip)));
    }

    // ---- The batch queue ---------------------------------------------------------------------------

    void queue_data() {
        // The queue holds four jobs: waiting (row 0), downloading (row 1), done (row 2) and failed
        // (row 3). A `job` of -1 goes with an empty `request`. `left` is the number of jobs after
        // the keys, 3 only when Delete removed one.
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("request"); // the request the keys sent, for the job of `job`
        QTest::addColumn<int>("job");
        QTest::addColumn<int>("left"); // jobs left in the queue
        QTest::newRow("tab lands on the first job") << "" << 0 << "" << -1 << 4;
        QTest::newRow("down twice") << "Down Down" << 2 << "" << -1 << 4;
        QTest::newRow("end, then home") << "End Home" << 0 << "" << -1 << 4;
        QTest::newRow("space resumes a waiting job") << "Space" << 0 << "download.start" << 0 << 4;
        QTest::newRow("space pauses a running job") << "Down Space" << 1 << "download.pause" << 1 << 4;
        // End reaches the failed job in row 3, and Return asks the engine to start it again.
        QTest::newRow("return retries a failed job") << "End Return" << 3 << "download.start" << 3 << 4;
        QTest::newRow("delete removes the job") << "Down Delete" << 1 << "download.cancel" << 1 << 3;
    }
    void queue() {
        QFETCH(QString, keys);
        QFETCH(int, current);
        QFETCH(QString, request);
        QFETCH(int, job);
        QFETCH(int, left);
        ViewFixture f;
        f.boot();
        // Sent to the fixture before any job exists, for the download.start method.
        f.control("test.hold", {{"method", "download.start"}});
        std::vector<std::shared_ptr<Job>> jobs;
        int i = 0;
        for (Kind kind : {Kind::Waiting, Kind::Downloading, Kind::Done, Kind::Failed}) {
            // `i` numbers the URLs 0 to 3 in the order of the states, so job indices in the table
            // match the rows.
            jobs.push_back(jobIn(kind, QStringLiteral("http://127.0.0.1:9/%1.mp4").arg(i++), "it broke"));
            // A running job's request is open, so its pause goes to the engine.
            if (kind == Kind::Downloading)
                jobs.back()->openRun();
        }
        f.model->queuePart().insertJobs(0, jobs);
        BatchPane pane(f.model.get());
        QVERIFY(showActive(&pane, QSize(900, 620)));
        QueueListView* list = pane.queueList();
        QVERIFY(tabTo(pane.clearButton(), list));
        QVERIFY(ringShows(list));
        press(keys);
        if (!request.isEmpty()) {
            QVERIFY(f.waitForRequests(request, 1));
            // jobs is only indexed when a request is expected, and those rows never carry -1.
            QCOMPARE(f.requestsOf(request).last().params["jobId"].toString(), jobs[std::size_t(job)]->id());
        }
        // Polled, because the queue can shrink only after the cancel has been handled.
        QTRY_COMPARE(int(f.model->queuePart().jobs().size()), left);
        // After "Down Delete" the current row stays 1, which then holds the done job that moved
        // up.
        QCOMPARE(list->currentRow(), current);
    }

    void queueMenu() {
        QueueScreen q;
        QVERIFY(q.show());
        ViewFixture& f = q.f;
        const auto& jobs = q.jobs;
        BatchPane& pane = *q.pane;
        QueueListView* list = pane.queueList();
        press("Menu");
        QVERIFY(list->openMenu());
        // The running job can pause, cancel and be removed. Finder is off for it while it is still
        // downloading.
        QCOMPARE(menuNames(list->openMenu()),
                 (QStringList{"button_pause", "button_finder (off)", "button_cancel", "button_remove"}));
        trigger(list->openMenu(), "button_cancel");
        QVERIFY(f.waitForRequests("download.cancel", 1));
        // The cancel carries the running job's id, jobs[0] of QueueScreen.
        QCOMPARE(f.requestsOf("download.cancel").last().params["jobId"].toString(), jobs[0]->id());
        // The menu gone and the window active again (the offscreen platform leaves that to us), the
        // keyboard is back on the list.
        pane.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&pane));
        QTRY_VERIFY(list->hasFocus());
        press("Down Menu");
        QVERIFY(list->openMenu());
        // The done job offers finder and removal from the list. Resume and cancel are off for it.
        QCOMPARE(menuNames(list->openMenu()),
                 (QStringList{"button_resume (off)", "button_finder", "button_cancel (off)",
                              "button_remove_from_list"}));
        list->openMenu()->close();
        // The done row reads its title as its name, and its state followed by the format summary
        // as its description.
        QCOMPARE(list->model()->index(1, 0).data(Qt::AccessibleTextRole).toString(), QString("A title"));
        QCOMPARE(list->model()->index(1, 0).data(Qt::AccessibleDescriptionRole).toString(),
                 QString("Done · ") + jobs[1]->format().summary());
    }

    // A queue longer than the pane: the keys page through it and its scroll area follows.
    void queuePagesInItsScrollArea() {
        ViewFixture f;
        f.boot();
        std::vector<std::shared_ptr<Job>> jobs;
        // 60 done jobs, far more than the 620 px pane can show.
        for (int i = 0; i < 60; ++i)
            jobs.push_back(jobIn(Kind::Done, QStringLiteral("http://127.0.0.1:9/%1.mp4").arg(i)));
        f.model->queuePart().insertJobs(0, jobs);
        BatchPane pane(f.model.get());
        QVERIFY(showActive(&pane, QSize(900, 620)));
        QueueListView* list = pane.queueList();
        QVERIFY(tabTo(pane.clearButton(), list));
        QScrollArea* area = pane.scrollArea();
        // The list sits inside the pane's scroll area, so the row is mapped into the area's
        // viewport. The whole row must be visible, not only its centre.
        auto inSight = [&] {
            const QRect row = list->visualRect(list->currentIndex());
            const QRect shown(list->viewport()->mapTo(area->viewport(), row.topLeft()), row.size());
            return area->viewport()->rect().contains(shown);
        };
        const int first = list->currentRow();
        press("PgDn");
        // The expected jump is measured on the scroll area's viewport, because it is the area that
        // scrolls. The tolerance allows two rows fewer or one row more than perPage.
        const int perPage = area->viewport()->height() / JobRowDelegate::rowHeight;
        QVERIFY2(list->currentRow() - first >= perPage - 2 && list->currentRow() - first <= perPage + 1,
                 qPrintable(QString("%1 → %2").arg(first).arg(list->currentRow())));
        QVERIFY(inSight());
        press("End");
        // End reaches the last of the 60 jobs, row 59.
        QCOMPARE(list->currentRow(), 59);
        QVERIFY(inSight());
        // A positive scroll-bar value shows that the area itself scrolled to bring the row into
        // sight.
        QVERIFY(area->verticalScrollBar()->value() > 0);
        press("Home");
        QCOMPARE(list->currentRow(), 0);
        QVERIFY(inSight());
    }

    // ---- The transcription list --------------------------------------------------------------------

    void transcriptions_data() {
        // Jobs A (running), B (done, with a transcript at /m/b.srt) and C (failed) make up the
        // rows, in that order.
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("current"); // the current job's id
        QTest::addColumn<QString>("request");
        QTest::addColumn<QJsonObject>("params");
        QTest::addColumn<QStringList>("left");
        const QStringList all{"A", "B", "C"};
        QTest::newRow("tab lands on the first job") << ""
                                                    << "A"
                                                    << "" << QJsonObject{} << all;
        QTest::newRow("end, then up") << "End Up"
                                      << "B"
                                      << "" << QJsonObject{} << all;
        QTest::newRow("return shows the transcript")
            << "Down Return"
            << "B"
            << "library.reveal" << QJsonObject{{"path", "/m/b.srt"}} << all;
        // Deleting B leaves A and C, and the current row moves to C, which took B's place.
        QTest::newRow("delete removes the job") << "Down Delete"
                                                << "C"
                                                << "" << QJsonObject{} << QStringList{"A", "C"};
        // Delete on the running A first sends transcribe.cancel with A's id, and then A is
        // removed. B becomes current.
        QTest::newRow("delete a running job cancels it first")
            << "Delete"
            << "B"
            << "transcribe.cancel" << QJsonObject{{"jobId", "A"}} << QStringList{"B", "C"};
    }
    void transcriptions() {
        QFETCH(QString, keys);
        QFETCH(QString, current);
        QFETCH(QString, request);
        QFETCH(QJsonObject, params);
        QFETCH(QStringList, left);
        ViewFixture f;
        transcription::bootWith(f, transcription::modelsInfo(true));
        using transcription::stateEvent;
        f.emitEvent("transcribe.state", stateEvent("A", "running", {{"title", "Running"}}));
        f.emitEvent("transcribe.state", stateEvent("B", "done", {{"title", "Done"}, {"srt", "/m/b.srt"}}));
        f.emitEvent("transcribe.state", stateEvent("C", "failed", {{"title", "Failed"}}));
        // Waiting for C, the last event, ensures the part holds all three jobs before the pane is
        // built.
        QVERIFY(transcription::awaitJob(f, "C"));
        TranscriptionPane pane(f.model.get());
        QVERIFY(showActive(&pane, QSize(900, 620)));
        QTRY_COMPARE(pane.rows()->rowCount(), 3);
        RowListView* list = pane.list();
        QVERIFY(tabTo(pane.findChild<QPushButton*>("button_choose_files"), list));
        QVERIFY(ringShows(list));
        press(keys);
        if (!request.isEmpty()) {
            QVERIFY(f.waitForRequests(request, 1));
            QCOMPARE(f.requestsOf(request).last().params, params);
        }
        QStringList ids;
        for (const auto& [id, job] : f.model->transcriptionsPart().jobs())
            ids << id;
        QCOMPARE(ids, left);
        // Polled, because the pane's rows follow the part's jobs only after an event-loop turn.
        QTRY_COMPARE(pane.rows()->rowCount(), int(left.size()));
        // The current row is named by its job id through IdRole, not by the row's text.
        QCOMPARE(list->currentIndex().data(TranscriptionListModel::IdRole).toString(), current);
    }

    void transcriptionMenuAndSpeech() {
        ViewFixture f;
        transcription::bootWith(f, transcription::modelsInfo(true));
        f.emitEvent("transcribe.state", transcription::stateEvent("A", "running", {{"title", "Running"}}));
        QVERIFY(transcription::awaitJob(f, "A"));
        TranscriptionPane pane(f.model.get());
        QVERIFY(showActive(&pane, QSize(900, 620)));
        QTRY_COMPARE(pane.rows()->rowCount(), 1);
        QVERIFY(tabTo(pane.findChild<QPushButton*>("button_choose_files"), pane.list()));
        press("Menu");
        QVERIFY(pane.list()->openMenu());
        // A running transcription offers cancel and remove only.
        QCOMPARE(menuNames(pane.list()->openMenu()), (QStringList{"button_cancel", "button_remove"}));
        trigger(pane.list()->openMenu(), "button_cancel");
        QVERIFY(f.waitForRequests("transcribe.cancel", 1));
        QCOMPARE(spoken(pane.list(), 0, QAccessible::Name), QString("Running"));
        // The row's name is the job title; its description is the caption built by
        // TranscriptionRowContent::captionOf for that job.
        QCOMPARE(spoken(pane.list(), 0, QAccessible::Description),
                 TranscriptionRowContent::captionOf(*f.model->transcriptionsPart().jobs().at("A")));
    }

    // ---- The listing picker ------------------------------------------------------------------------

    void picker_data() {
        // At the top level the rows are sections, Videos then Shorts. Return opens the current
        // section, and the list then shows its entries, with a load-more row at the end whose text
        // is empty. `checked` starts at 9 and Space on an entry moves it by one, for example 9 to
        // 8.
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("open");    // the open section
        QTest::addColumn<QString>("current"); // the current row's text
        QTest::addColumn<int>("checked");     // checked entries of the listing
        QTest::addColumn<bool>("paged");      // a further page was asked for
        QTest::newRow("tab lands on the first section") << ""
                                                        << ""
                                                        << "Videos" << 9 << false;
        QTest::newRow("down, return opens that section") << "Down Return"
                                                         << "Shorts"
                                                         << "Shorts 1" << 9 << false;
        QTest::newRow("space unchecks the entry") << "Return Down Space"
                                                  << "Videos"
                                                  << "Videos 2" << 8 << false;
        QTest::newRow("space twice checks it again") << "Return Space Space"
                                                     << "Videos"
                                                     << "Videos 1" << 9 << false;
        // Return opens Videos, End reaches the load-more row and Return asks for the next page.
        // `current` is "" because that row has no display text.
        QTest::newRow("return on the load-more row asks for a page") << "Return End Return"
                                                                     << "Videos"
                                                                     << "" << 9 << true;
        QTest::newRow("space does nothing to a section") << "Space"
                                                         << ""
                                                         << "Videos" << 9 << false;
    }
    void picker() {
        QFETCH(QString, keys);
        QFETCH(QString, open);
        QFETCH(QString, current);
        QFETCH(int, checked);
        QFETCH(bool, paged);
        ViewFixture f;
        f.boot();
        resolveWith(f, BatchJson::resolution({}, {BatchJson::channel(4)}, {}, 4));
        const auto pick = f.model->queuePart().pendingListings().front();
        ListingPicker picker(&f.model->queuePart(), pick);
        QVERIFY(showActive(&picker, ListingPicker::fixedSize));
        RowListView* list = picker.list();
        QVERIFY(tabTo(picker.selectAllButton(), list));
        QVERIFY(ringShows(list));
        press(keys);
        QCOMPARE(pick->openSection().value_or(QString()), open);
        QCOMPARE(list->currentIndex().data(Qt::DisplayRole).toString(), current);
        QCOMPARE(int(pick->checked().size()), checked);
        if (paged)
            QVERIFY(f.waitForRequests("listing.page", 1));
        // The pick is still pending, so no key in the row has closed or submitted the picker.
        QVERIFY(!f.model->queuePart().pendingListings().empty());
    }

    void pickerMenuAndSpeech() {
        ViewFixture f;
        f.boot();
        resolveWith(f, BatchJson::resolution({}, {BatchJson::channel(4)}, {}, 4));
        const auto pick = f.model->queuePart().pendingListings().front();
        ListingPicker picker(&f.model->queuePart(), pick);
        QVERIFY(showActive(&picker, ListingPicker::fixedSize));
        RowListView* list = picker.list();
        QVERIFY(tabTo(picker.selectAllButton(), list));
        // Row 1 is the Shorts section, which reads how many of its entries are checked: 3 of 3.
        QCOMPARE(spoken(list, 1, QAccessible::Name), QString("Shorts"));
        QCOMPARE(spoken(list, 1, QAccessible::Description), QString("3 of 3 selected"));
        press("Down Menu");
        QVERIFY(list->openMenu());
        // A section's menu holds only the action that opens it.
        QCOMPARE(menuNames(list->openMenu()), QStringList{"button_open_group"});
        trigger(list->openMenu(), "button_open_group");
        QCOMPARE(pick->openSection(), std::optional<QString>("Shorts"));
        press("Menu");
        // Inside a section, the menu of an entry offers the entry's own action together with
        // checking all or none of the entries.
        QCOMPARE(menuNames(list->openMenu()),
                 (QStringList{"entry", "button_select_all", "button_select_none"}));
        trigger(list->openMenu(), "button_select_none");
        // Selecting none clears the 3 Shorts entries, so 9 becomes 6. The entries of Videos stay
        // checked.
        QCOMPARE(int(pick->checked().size()), 6);
        // With Shorts open, row 0 is its first entry.
        QCOMPARE(spoken(list, 0, QAccessible::Name), QString("Shorts 1"));
    }
};

// QTEST_MAIN builds one QApplication for all the test functions and runs them in declaration
// order.
QTEST_MAIN(TestListKeys)
#include "tst_listkeys.moc"
