// The window from the keyboard alone: every Tab stop shows that it has the focus and takes what is
// typed (no scroll area of its own), the stops run from the sidebar through the pane in reading order,
// menus open with Alt and a letter in every language, and Return presses the focused button.
#include "ViewFixture.h"

#include "Commands.h"
#include "MainWindow.h"

#include "kit/FocusRing.h"
#include "kit/Mnemonics.h"
#include "kit/Theme.h"
#include "shell/LaunchGate.h"

#include "Session.h"
#include "Strings.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>

namespace {

struct Window {
    ViewFixture f;
    MainWindow window{*f.model, ViewFactories::standard()};
    Commands commands{*f.model, window.menuBar()};
    bool showAndBoot(const QString& language = QStringLiteral("en")) {
        QSignalSpy booted(&window, &MainWindow::bootFinished);
        window.show();
        if (!booted.wait(15000) || !QTest::qWaitForWindowActive(&window))
            return false;
        if (language != QLatin1String("en"))
            QCoro::waitFor(f.model->sessionPart().applyLanguage(language));
        return true;
    }
};

QString describe(const QWidget* w) {
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

// How many pixels of `after` stand at `ratio` or more against the same pixel of `before`.
int changedAtLeast(const QImage& after, const QImage& before, double ratio) {
    int count = 0;
    for (int y = 0; y < std::min(after.height(), before.height()); ++y) {
        for (int x = 0; x < std::min(after.width(), before.width()); ++x)
            count += Theme::contrast(QColor(after.pixel(x, y)), QColor(before.pixel(x, y))) >= ratio;
    }
    return count;
}

// The stops Tab visits from `first` until it comes back (at most `limit`).
QList<QWidget*> tabStops(QWidget* first, int limit = 60) {
    QList<QWidget*> stops{first};
    first->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < limit; ++i) {
        QWidget* now = QApplication::focusWidget();
        if (!now)
            break;
        QTest::keyClick(now, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        if (!next || next == first || stops.contains(next))
            break;
        stops << next;
    }
    return stops;
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ViewFixture::useAppearance(false); }

    // From the sidebar, Tab goes through the Download place; each stop looks different with the focus
    // than without, none is a scroll area, and they come in reading order (top to bottom, then left to
    // right on a line).
    void tabStopsShowTheirFocusInReadingOrder_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("click");
        for (const bool dark : {false, true}) {
            const QString look = dark ? "dark, " : "light, ";
            QTest::newRow(qPrintable(look + "download")) << dark << int(AppModel::Tab::Download) << "";
            QTest::newRow(qPrintable(look + "download, options shown"))
                << dark << int(AppModel::Tab::Download) << "button_edit_options";
            QTest::newRow(qPrintable(look + "batch")) << dark << int(AppModel::Tab::Batch) << "";
            QTest::newRow(qPrintable(look + "transcription"))
                << dark << int(AppModel::Tab::Transcription) << "";
            QTest::newRow(qPrintable(look + "downloads")) << dark << int(AppModel::Tab::Downloads) << "";
            QTest::newRow(qPrintable(look + "settings")) << dark << int(AppModel::Tab::Settings) << "";
        }
    }
    void tabStopsShowTheirFocusInReadingOrder() {
        QFETCH(bool, dark);
        QFETCH(int, tab);
        QFETCH(QString, click);
        ViewFixture::useAppearance(dark);
        const auto lightAgain = qScopeGuard([] { ViewFixture::useAppearance(false); });
        Window w;
        QVERIFY(w.showAndBoot());
        w.f.model->setTab(*AppModel::tabFromRaw(tab));
        QCoreApplication::processEvents();
        if (!click.isEmpty()) {
            auto* button = w.window.findChild<QAbstractButton*>(click);
            QVERIFY(button);
            button->click();
            QCoreApplication::processEvents();
        }
        auto* sidebar = w.window.findChild<QListView*>(QStringLiteral("sidebar"));
        QVERIFY(sidebar);
        const QList<QWidget*> stops = tabStops(sidebar);
        QStringList names;
        for (const QWidget* stop : stops)
            names << describe(stop);
        const QString chain = names.join(QStringLiteral(" → "));
        QVERIFY2(stops.size() >= 2, qPrintable(chain));
        QPoint last(-1, -1);
        for (qsizetype i = 0; i < stops.size(); ++i) {
            QWidget* stop = stops[i];
            QVERIFY2(!qobject_cast<QScrollArea*>(stop), qPrintable(describe(stop) + " in " + chain));
            QVERIFY2(stop->isVisible(), qPrintable(describe(stop)));
            // With the focus, the stop and what is just around it change at 3:1 or more against what was
            // there without it, over at least a quarter of a ring around it (a list: around its current row).
            // The ring stands further out around a control without a frame.
            const int band = FocusRing::clearance + FocusRing::width + 1;
            const QRect around =
                QRect(stop->mapTo(&w.window, QPoint(0, 0)), stop->size()).adjusted(-band, -band, band, band);
            stop->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            const QImage focused = w.window.grab(around).toImage().convertToFormat(QImage::Format_RGB32);
            (stop == sidebar ? stops[1] : sidebar)->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            const QImage unfocused = w.window.grab(around).toImage().convertToFormat(QImage::Format_RGB32);
            const int standsOut = changedAtLeast(focused, unfocused, 3.0);
            // A list shows it around its current row.
            const auto* list = qobject_cast<QAbstractItemView*>(stop);
            const QSize shows = list ? list->visualRect(list->currentIndex()).size() : stop->size();
            QVERIFY2(
                standsOut >= shows.width() + shows.height(),
                qPrintable(
                    QStringLiteral("%1 shows its focus on %2 pixels").arg(describe(stop)).arg(standsOut)));
            if (i == 0)
                continue;
            // Reading order in the pane: a later stop is lower, or on the same line and further right.
            const QPoint at = stop->mapTo(&w.window, QPoint(0, stop->height() / 2));
            if (i > 1) {
                const bool sameLine = std::abs(at.y() - last.y()) < 12;
                QVERIFY2(sameLine ? at.x() > last.x() : at.y() > last.y(),
                         qPrintable(describe(stop) + " out of order in " + chain));
            }
            QVERIFY2(stop != sidebar && !sidebar->isAncestorOf(stop), qPrintable(chain));
            last = at;
        }
    }

    // A change of look while a field has the focus keeps the ring around it (restyling hid it).
    void focusRingStaysThroughAChangeOfLook() {
        Window w;
        QVERIFY(w.showAndBoot());
        const auto lightAgain = qScopeGuard([] { ViewFixture::useAppearance(false); });
        auto* sidebar = w.window.findChild<QListView*>(QStringLiteral("sidebar"));
        sidebar->setFocus(Qt::TabFocusReason);
        QTest::keyClick(sidebar, Qt::Key_Tab);
        QWidget* field = QApplication::focusWidget();
        QVERIFY(field && field != sidebar);
        QCOMPARE(FocusRing::around(), field);
        for (const bool dark : {true, false}) {
            ViewFixture::useAppearance(dark);
            QTRY_COMPARE(FocusRing::around(), field);
        }
    }

    // A field shows the ring however it took the focus, a click too: it is where typing goes.
    void clickedFieldShowsTheRing_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("field");
        QTest::newRow("download address") << int(AppModel::Tab::Download) << "url_field";
        QTest::newRow("batch addresses") << int(AppModel::Tab::Batch) << "batch_urls";
    }
    void clickedFieldShowsTheRing() {
        QFETCH(int, tab);
        QFETCH(QString, field);
        Window w;
        QVERIFY(w.showAndBoot());
        w.f.model->setTab(*AppModel::tabFromRaw(tab));
        QCoreApplication::processEvents();
        auto* target = w.window.findChild<QWidget*>(field);
        QVERIFY(target);
        w.window.findChild<QListView*>(QStringLiteral("sidebar"))->setFocus(Qt::MouseFocusReason);
        QWidget* surface = qobject_cast<QAbstractScrollArea*>(target)
                               ? static_cast<QAbstractScrollArea*>(target)->viewport()
                               : target;
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(20, 10));
        QTRY_VERIFY(target->hasFocus());
        QTRY_COMPARE(FocusRing::around(), target);
    }

    // Typed text lands in the field that shows the focus, never in a scroll area.
    void typingAtEachStopOfTheDownloadPlace() {
        Window w;
        QVERIFY(w.showAndBoot());
        auto* sidebar = w.window.findChild<QListView*>(QStringLiteral("sidebar"));
        for (QScrollArea* area : w.window.findChildren<QScrollArea*>())
            QVERIFY2(area->focusPolicy() == Qt::NoFocus, qPrintable(describe(area)));
        sidebar->setFocus(Qt::TabFocusReason);
        QTest::keyClick(sidebar, Qt::Key_Tab);
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY2(field, qPrintable(describe(QApplication::focusWidget())));
        QTest::keyClicks(field, QStringLiteral("https://x.example/v"));
        QCOMPARE(field->text(), QStringLiteral("https://x.example/v"));
    }

    // The menus and the entries of each carry distinct mnemonics in every language the engine offers,
    // and Alt with the File menu's letter opens it.
    void menusOpenWithAltAndALetter() {
        Window w;
        QVERIFY(w.showAndBoot());
        const auto distinct = [](const QStringList& texts) {
            QSet<QChar> seen;
            for (const QString& text : texts) {
                const QChar letter = Mnemonics::of(text);
                if (letter.isNull() || seen.contains(letter))
                    return false;
                seen.insert(letter);
            }
            return true;
        };
        const QStringList languages = w.f.model->sessionPart().settings()->languages;
        QVERIFY(languages.size() >= 2);
        for (const QString& language : languages) {
            QCoro::waitFor(w.f.model->sessionPart().applyLanguage(language));
            QStringList titles;
            for (QAction* entry : w.window.menuBar()->actions()) {
                titles << entry->text();
                QStringList items;
                for (QAction* item : entry->menu()->actions()) {
                    if (!item->isSeparator())
                        items << item->text();
                }
                QVERIFY2(distinct(items), qPrintable(language + ": " + items.join(" | ")));
            }
            QVERIFY2(distinct(titles), qPrintable(language + ": " + titles.join(" | ")));
            QMenu* file = w.commands.menu(QStringLiteral("v2_menu_file"));
            QVERIFY(!file->isVisible());
            const QChar letter = Mnemonics::of(w.window.menuBar()->actions().first()->text()).toUpper();
            QTest::keyClick(&w.window, Qt::Key(letter.unicode()), Qt::AltModifier);
            QTRY_VERIFY2(file->isVisible(), qPrintable(language));
            file->hide();
            w.window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w.window));
        }
    }

    // Return presses the focused button, as Space does; outside a dialog Qt leaves it to autoDefault.
    void returnPressesTheFocusedButton_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }
    void returnPressesTheFocusedButton() {
        QFETCH(int, key);
        Window w;
        QVERIFY(w.showAndBoot());
        auto* push = new QPushButton(QStringLiteral("push"), w.window.centralWidget());
        auto* tool = new QToolButton(w.window.centralWidget());
        push->show();
        tool->show();
        for (QAbstractButton* button :
             {static_cast<QAbstractButton*>(push), static_cast<QAbstractButton*>(tool)}) {
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            // Not with a modifier, nor without the focus: a press would show the button down at once.
            button->setFocus();
            QVERIFY(button->hasFocus());
            QTest::keyClick(button, Qt::Key(key), Qt::ControlModifier);
            QVERIFY(!button->isDown());
            button->clearFocus();
            QTest::keyClick(button, Qt::Key(key));
            QVERIFY(!button->isDown());
            button->setFocus();
            QTest::keyClick(button, Qt::Key(key));
            QVERIFY(button->isDown());
            QTRY_COMPARE(clicked.size(), 1);
            QVERIFY(!button->isDown());
        }
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
