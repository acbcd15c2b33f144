// The alert before a page's link of another scheme goes to the desktop: no answer is taken until input
// has paused for a short delay after it shows (a page's double click, or run of clicks, over the place
// where it appears gets nowhere), and it names the whole address, host included, within its own width.
#include "ViewHelpers.h"

#include "FakeClock.h"
#include "SystemClock.h"

#include "browser/OutsideLinkAlert.h"
#include "kit/InputDelay.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

const QString scheme = QStringLiteral("x-some-scheme");

// Stands in for the desktop's program of the scheme: what QDesktopServices would have launched.
class DesktopOpens : public QObject {
    Q_OBJECT
public:
    DesktopOpens() { QDesktopServices::setUrlHandler(scheme, this, "open"); }
    ~DesktopOpens() override { QDesktopServices::unsetUrlHandler(scheme); }
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

QString unbroken(QString text) {
    return text.remove(QChar(0x200B));
}

QLabel* messageLabel(QMessageBox* box) {
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (!label->text().isEmpty() && label->text() == box->informativeText())
            return label;
    }
    return nullptr;
}

// An address of `length` characters on host.example, made of a path with no spaces.
QString addressOf(int length, const QString& host = QStringLiteral("host.example")) {
    QString url = scheme + QStringLiteral("://") + host + QStringLiteral("/p?");
    for (int i = 0; url.size() < length; ++i)
        url += QChar(u'a' + i % 26);
    return url.left(length);
}

enum class Input { Click, DoubleClick, Space, Return, Activation, Press, Enter, MouseDown, MouseUp };

void give(Input input, QMessageBox* box, QPushButton* open) {
    switch (input) {
    case Input::Click:
        QTest::mouseClick(open, Qt::LeftButton);
        break;
    case Input::DoubleClick:
        // Press and release twice, the second press a double click.
        QTest::mouseClick(open, Qt::LeftButton);
        QTest::mouseDClick(open, Qt::LeftButton);
        QTest::mouseRelease(open, Qt::LeftButton);
        break;
    case Input::Space:
        open->setFocus();
        QTest::keyClick(open, Qt::Key_Space);
        break;
    case Input::Return:
        QTest::keyClick(box, Qt::Key_Return);
        break;
    case Input::Enter:
        QTest::keyClick(box, Qt::Key_Enter);
        break;
    case Input::MouseDown:
        QTest::mousePress(open, Qt::LeftButton);
        break;
    case Input::MouseUp:
        QTest::mouseRelease(open, Qt::LeftButton);
        break;
    case Input::Activation:
        open->click();
        break;
    case Input::Press:
        if (QAccessibleInterface* button = QAccessible::queryAccessibleInterface(open)) {
            if (QAccessibleActionInterface* actions = button->actionInterface())
                actions->doAction(QAccessibleActionInterface::pressAction());
        }
        break;
    }
}

} // namespace

class TestOutsideLinkAlert : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ViewFixture::useAppearance(false); }

    // Each way of answering, given right after the alert showed, does nothing: the alert stays and
    // nothing is opened until its buttons take input again, no sooner than the delay; the same answer
    // then acts (Return presses the default "Cancel").
    void noAnswerWithinTheDelay_data() {
        QTest::addColumn<Input>("input");
        QTest::addColumn<bool>("opensAfter");
        QTest::newRow("click") << Input::Click << true;
        QTest::newRow("double click") << Input::DoubleClick << true;
        QTest::newRow("space on Open") << Input::Space << true;
        QTest::newRow("return") << Input::Return << false;
        QTest::newRow("activation") << Input::Activation << true;
        QTest::newRow("accessibility press") << Input::Press << true;
    }
    void noAnswerWithinTheDelay() {
        QFETCH(Input, input);
        QFETCH(bool, opensAfter);
        QVERIFY(InputDelay::milliseconds() >= 1000);
        QVERIFY(InputDelay::milliseconds() >= QApplication::doubleClickInterval());
        ViewFixture f;
        f.boot();
        DesktopOpens desktop;
        QWidget window;
        QVERIFY(showAt(&window, QSize(900, 620)));
        const QUrl target(QStringLiteral("x-some-scheme://launch?token=T0K&x=1"));
        QElapsedTimer sinceOpen;
        sinceOpen.start();
        SystemClock clock;
        QPointer<QMessageBox> box = OutsideLinkAlert::make(target, &window, clock);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QPointer<QPushButton> open =
            box->findChild<QPushButton*>(QStringLiteral("browser_outside_link_open"));
        QVERIFY(open);
        QCOMPARE(box->defaultButton()->objectName(), QStringLiteral("button_cancel"));

        give(input, box, open);
        QVERIFY(desktop.opened.isEmpty());
        // The later moment: the buttons take input again, and only once the delay is over.
        QTRY_VERIFY_WITH_TIMEOUT(open && open->isEnabled(), 10000);
        QVERIFY2(sinceOpen.elapsed() >= InputDelay::milliseconds(),
                 qPrintable(QString::number(sinceOpen.elapsed())));
        QVERIFY(box && box->isVisible());
        QVERIFY(desktop.opened.isEmpty());
        // The keyboard answers again from the default button.
        QCOMPARE(QApplication::focusWidget(), box->defaultButton());

        if (input == Input::Space) {
            // Tab reaches "Open Link" from the default button.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), open.data());
            QTest::keyClick(open, Qt::Key_Space);
        } else {
            give(input, box, open);
        }
        QTRY_VERIFY(!box);
        QCOMPARE(desktop.opened, opensAfter ? QList<QUrl>{target} : QList<QUrl>{});
    }

    // A run of input on the alert, however long, never answers it: each press or release, of a mouse
    // button or a key, holds the buttons for the whole delay again. Only once input has paused for the
    // delay do they take an answer, and then one click opens the address once.
    void aRunOfInputNeverAnswers_data() {
        QTest::addColumn<QList<Input>>("run");
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("times");
        const QList<Input> click{Input::Click};
        QTest::newRow("30 clicks 100 ms apart") << click << 100 << 30;
        QTest::newRow("10 clicks 300 ms apart") << click << 300 << 10;
        QTest::newRow("3 clicks 900 ms apart") << click << 900 << 3;
        QTest::newRow("double clicks 900 ms apart") << QList<Input>{Input::DoubleClick} << 900 << 3;
        QTest::newRow("Return 900 ms apart") << QList<Input>{Input::Return} << 900 << 3;
        QTest::newRow("Enter 900 ms apart") << QList<Input>{Input::Enter} << 900 << 3;
        QTest::newRow("Space on Open 900 ms apart") << QList<Input>{Input::Space} << 900 << 3;
        // A slow click: the press holds the buttons, and so does its release.
        QTest::newRow("press, release 900 ms later")
            << QList<Input>{Input::MouseDown, Input::MouseUp} << 900 << 2;
    }
    void aRunOfInputNeverAnswers() {
        QFETCH(QList<Input>, run);
        QFETCH(int, gap);
        QFETCH(int, times);
        const int delay = InputDelay::milliseconds();
        QVERIFY(gap < delay);
        ViewFixture f;
        f.boot();
        DesktopOpens desktop;
        FakeClock clock;
        QWidget window;
        QVERIFY(showAt(&window, QSize(900, 620)));
        const QUrl target(QStringLiteral("x-some-scheme://launch?token=T0K&x=1"));
        QPointer<QMessageBox> box = OutsideLinkAlert::make(target, &window, clock);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QPointer<QPushButton> open =
            box->findChild<QPushButton*>(QStringLiteral("browser_outside_link_open"));
        QVERIFY(open);

        for (int i = 0; i < times; ++i) {
            for (const Input input : run) {
                clock.advance(gap);
                QVERIFY2(open && !open->isEnabled(), qPrintable(QStringLiteral("at input %1").arg(i)));
                give(input, box, open);
            }
        }
        // Just short of a whole delay after the last input: still held.
        clock.advance(delay - 1);
        QVERIFY(open && !open->isEnabled());
        // The later moment: the buttons take input again; the run answered nothing.
        clock.advance(1);
        QVERIFY(open && open->isEnabled());
        QVERIFY(box && box->isVisible());
        QVERIFY(desktop.opened.isEmpty());
        QCOMPARE(QApplication::focusWidget(), box->defaultButton());

        // One click after the pause opens the address, once.
        QTest::mouseClick(open, Qt::LeftButton);
        QTRY_VERIFY(!box);
        QCOMPARE(desktop.opened, QList<QUrl>{target});
    }

    // The address is shown whole (broken anywhere to fit) up to a length, and beyond it as its start and
    // its end around an ellipsis; the host is always there, and the label fits within the alert with
    // nothing of its text beyond its edges, in each language.
    void showsTheWholeAddress_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("whole");
        for (const QString language : {QStringLiteral("en"), QStringLiteral("fr")}) {
            for (const int length : {40, 250, 400, 2000}) {
                QTest::addRow("%s %d characters", qPrintable(language), length)
                    << language << addressOf(length) << QStringLiteral("host.example")
                    << (length <= OutsideLinkAlert::wholeUpTo);
            }
            // A long user name meant to push the host out of what is shown.
            QTest::addRow("%s host after a long user name", qPrintable(language))
                << language
                << scheme + QStringLiteral("://") + QString(1500, u'u') + QStringLiteral("@evil.example/x?") +
                       QString(500, u'q')
                << QStringLiteral("@evil.example/x?") << false;
            QTest::addRow("%s mail address", qPrintable(language))
                << language
                << QStringLiteral("mailto:") + QString(300, u'm') + QStringLiteral("@mail.example")
                << QStringLiteral("@mail.example") << true;
        }
    }
    void showsTheWholeAddress() {
        QFETCH(QString, language);
        QFETCH(QString, address);
        QFETCH(QString, host);
        QFETCH(bool, whole);
        const QUrl url(address);
        QVERIFY(url.isValid());
        QCOMPARE(url.toString(QUrl::FullyEncoded), address);

        const QString shown = OutsideLinkAlert::shownAddress(url);
        QVERIFY2(shown.contains(host), qPrintable(shown));
        QVERIFY(shown.startsWith(url.scheme() + u':'));
        if (whole) {
            QCOMPARE(shown, address);
        } else {
            QVERIFY(shown.size() < address.size());
            QVERIFY(shown.contains(QStringLiteral("…")));
            QVERIFY(address.endsWith(shown.section(QStringLiteral(" … "), -1)));
            QVERIFY(address.startsWith(shown.section(QStringLiteral(" … "), 0, 0)));
        }

        ViewFixture f;
        f.bootIn(language);
        QWidget window;
        QVERIFY(showAt(&window, QSize(900, 620)));
        SystemClock clock;
        std::unique_ptr<QMessageBox> box(OutsideLinkAlert::make(url, &window, clock));
        box->open();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QLabel* label = messageLabel(box.get());
        QVERIFY(label);
        QVERIFY2(unbroken(label->text()).contains(shown), qPrintable(label->text()));
        QVERIFY(unbroken(label->text()).contains(QStringLiteral("“") + url.scheme() + QStringLiteral("”")) ||
                unbroken(label->text()).contains(QStringLiteral("« ") + url.scheme() + QStringLiteral(" »")));

        // Where it is drawn: the label lies within the alert, and its text as laid out at its width
        // within the label.
        const QRect inBox(label->mapTo(box.get(), QPoint(0, 0)), label->size());
        QVERIFY2(box->rect().contains(inBox), qPrintable(QStringLiteral("label %1,%2 %3x%4 in %5x%6")
                                                             .arg(inBox.x())
                                                             .arg(inBox.y())
                                                             .arg(inBox.width())
                                                             .arg(inBox.height())
                                                             .arg(box->width())
                                                             .arg(box->height())));
        const QRect room = label->contentsRect();
        const QRect needed = label->fontMetrics().boundingRect(
            room, Qt::TextWordWrap | int(label->alignment()), label->text());
        QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
                 qPrintable(QStringLiteral("needs %1x%2, has %3x%4")
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(room.width())
                                .arg(room.height())));
        // The alert stays on the screen.
        QVERIFY(box->height() <= box->screen()->availableGeometry().height());
    }
};

QTEST_MAIN(TestOutsideLinkAlert)
#include "tst_outsidelinkalert.moc"
