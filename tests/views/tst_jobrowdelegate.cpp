// The painted job row of lists: icons hit where they are drawn, actions go by the state at the click,
// and a long queue paints only what is visible.
#include "DownloadQueue.h"
#include "JobStates.h"
#include "ViewHelpers.h"

#include "JobListModel.h"
#include "batch/BatchPane.h"
#include "batch/QueueListView.h"
#include "rows/JobRowDelegate.h"
#include "rows/ThumbnailCache.h"

#include <QHelpEvent>
#include <QListView>
#include <QTextDocumentFragment>
#include <QToolTip>

using Kind = Job::State::Kind;

class TestJobRowDelegate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void iconsAreHitWhereTheyAreDrawn();
    void longQueue();
    void aClickBeginsAndEndsOnOneRow();
    void iconsAnswerOverAllThatIsDrawnOfThem_data();
    void iconsAnswerOverAllThatIsDrawnOfThem();
    void aCutLineIsReadWholeOverIt_data();
    void aCutLineIsReadWholeOverIt();
};

namespace {

// The refusal the Batch place showed cut off, at its whole length.
const QString refusal = QStringLiteral(
    "127.0.0.1 answered 403 Forbidden: access is forbidden (the page may need you to sign in: sign in to it "
    "in the Browser place, or choose a browser in Settings \u203A Downloads \u203A Cookies, then try "
    "again).");

// The Batch place as a user has it at the window's least size (900 by 620, less the sidebar), with one
// failed row.
struct FailedRowInPane {
    StateFixture f;
    std::shared_ptr<Job> job;
    std::unique_ptr<BatchPane> pane;
    QueueListView* list = nullptr;

    bool show() {
        f.boot();
        job = jobIn(Kind::Failed, QStringLiteral("http://127.0.0.1:9/signed-in.mp4"), refusal);
        f.model->queuePart().insertJobs(0, {job});
        pane = std::make_unique<BatchPane>(f.model.get());
        list = pane->findChild<QueueListView*>(QStringLiteral("queue_list"));
        return list && showAt(pane.get(), QSize(900 - 200, 620));
    }
};

} // namespace

void TestJobRowDelegate::iconsAreHitWhereTheyAreDrawn() {
    StateFixture f;
    f.boot();
    auto waiting = jobIn(Kind::Waiting, QStringLiteral("http://127.0.0.1:9/a.mp4"));
    auto running = jobIn(Kind::Downloading, QStringLiteral("http://127.0.0.1:9/b.mp4"));
    auto done = jobIn(Kind::Done, QStringLiteral("http://127.0.0.1:9/c.mp4"));
    f.model->queuePart().insertJobs(0, {waiting, running, done});
    JobListModel rows(&f.model->queuePart());
    QListView view;
    auto* delegate = new JobRowDelegate(f.model.get(), &view);
    view.setItemDelegate(delegate);
    view.setModel(&rows);
    QVERIFY(showAt(&view, QSize(640, 300)));
    QCOMPARE(view.visualRect(rows.index(0)).height(), JobRowDelegate::rowHeight);

    auto click = [&](int row, int icon) {
        const QRect rect = JobRowDelegate::iconRect(view.visualRect(rows.index(row)), icon);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, rect.center());
    };
    // A click beside the icons does nothing.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(rows.index(1)).center());
    // Row 1 is running: its first icon pauses it at the engine.
    click(1, 0);
    QVERIFY(f.waitForRequests(QStringLiteral("download.pause"), 1));
    QCOMPARE(f.requestsOf(QStringLiteral("download.pause"))
                 .last()
                 .params.value(QStringLiteral("jobId"))
                 .toString(),
             running->id());
    // Row 0 is waiting: the same icon starts it.
    click(0, 0);
    QVERIFY(f.waitForRequests(QStringLiteral("download.start"), 1));
    QCOMPARE(f.requestsOf(QStringLiteral("download.start"))
                 .last()
                 .params.value(QStringLiteral("jobId"))
                 .toString(),
             waiting->id());
    // The cancel icon of the finished row is disabled: the engine hears nothing of it. The pause of row 1
    // clicked afterwards proves the moment has passed.
    click(2, 2);
    putInState(*running, {Kind::Downloading, {}});
    click(1, 0);
    QVERIFY(f.waitForRequests(QStringLiteral("download.pause"), 2));
    for (const LoggedRequest& r : f.requestsOf(QStringLiteral("download.cancel")))
        QVERIFY(r.params.value(QStringLiteral("jobId")).toString() != done->id());
    // Remove takes the finished row out of the list.
    click(2, 3);
    QCOMPARE(rows.rowCount(), 2);
    QCOMPARE(f.model->queuePart().jobRow(done.get()), -1);
}

void TestJobRowDelegate::longQueue() {
    StateFixture f;
    f.boot();
    f.script(QStringLiteral("thumbnail.resolve"),
             QJsonObject{{QStringLiteral("result"), QJsonObject{{QStringLiteral("path"), QString()}}}}, 0);
    std::vector<std::shared_ptr<Job>> jobs;
    for (int i = 0; i < 10000; ++i) {
        jobs.push_back(jobIn(i % 2 ? Kind::Downloading : Kind::Waiting,
                             QStringLiteral("https://example.com/%1").arg(i)));
        jobs.back()->setThumbnailURL(QStringLiteral("https://example.com/%1.jpg").arg(i));
    }
    f.model->queuePart().insertJobs(0, jobs);
    JobListModel rows(&f.model->queuePart());
    QListView view;
    view.setUniformItemSizes(true);
    auto* delegate = new JobRowDelegate(f.model.get(), &view);
    view.setItemDelegate(delegate);
    view.setModel(&rows);
    QVERIFY(showAt(&view, QSize(640, 400)));
    view.scrollToBottom();
    QCoreApplication::processEvents();
    const QImage shot = view.grab().toImage();
    QVERIFY(!shot.isNull());
    // Once every asked picture is answered, only the rows that were drawn have asked for one.
    QVERIFY(QTest::qWaitFor([&] { return delegate->thumbnails()->loading() == 0; }, 10000));
    const int asked = f.requestsOf(QStringLiteral("thumbnail.resolve")).size();
    QVERIFY2(asked > 0 && asked <= 2 * (400 / JobRowDelegate::rowHeight + 2),
             qPrintable(QString::number(asked)));
}

void TestJobRowDelegate::aClickBeginsAndEndsOnOneRow() {
    StateFixture f;
    f.boot();
    auto waiting = jobIn(Kind::Waiting, QStringLiteral("http://127.0.0.1:9/a.mp4"));
    auto running = jobIn(Kind::Downloading, QStringLiteral("http://127.0.0.1:9/b.mp4"));
    f.model->queuePart().insertJobs(0, {waiting, running});
    JobListModel rows(&f.model->queuePart());
    QListView view;
    view.setItemDelegate(new JobRowDelegate(f.model.get(), &view));
    view.setModel(&rows);
    QVERIFY(showAt(&view, QSize(640, 300)));
    auto iconCentre = [&](int row) {
        return JobRowDelegate::iconRect(view.visualRect(rows.index(row)), 0).center();
    };
    // Pressed on the waiting row's start and let go over the running row's pause: neither runs.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, iconCentre(0));
    QTest::mouseMove(view.viewport(), iconCentre(1));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, iconCentre(1));
    // A start or a pause is taken by the job at once, before anything is sent.
    QVERIFY(!waiting->requestOpen());
    QCOMPARE(running->state().kind, Kind::Downloading);
    // A whole click on the start afterwards proves the moment has passed.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, iconCentre(0));
    QVERIFY(f.waitForRequests(QStringLiteral("download.start"), 1));
    QCOMPARE(f.requestsOf(QStringLiteral("download.start")).size(), 1);
    QVERIFY(f.requestsOf(QStringLiteral("download.pause")).isEmpty());
}

// A click anywhere on what is drawn of the retry icon retries: its hit area is where it is drawn, in the
// Batch place as laid out at the window's least size, whatever the pointer did first.
void TestJobRowDelegate::iconsAnswerOverAllThatIsDrawnOfThem_data() {
    QTest::addColumn<QString>("edge");
    for (const char* edge : {"left", "right", "top", "bottom"})
        QTest::newRow(edge) << edge;
}

void TestJobRowDelegate::iconsAnswerOverAllThatIsDrawnOfThem() {
    QFETCH(QString, edge);
    FailedRowInPane shown;
    QVERIFY(shown.show());
    QWidget* viewport = shown.list->viewport();
    // The list lets the pane's background through: the pane is grabbed, in the viewport's coordinates.
    const QImage image =
        shown.pane->grab(QRect(viewport->mapTo(shown.pane.get(), QPoint(0, 0)), viewport->size()))
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    const QRect row = shown.list->visualRect(shown.list->rows()->index(0)).intersected(viewport->rect());
    // The icons are the inked pixels at the row's trailing end; the retry icon is the first of them.
    const QColor ground(image.pixel(row.right() - 2, row.top() + 3));
    QRect drawn;
    int gap = 0;
    // Right of the text column (whose last words may come close).
    for (int x = JobRowDelegate::textLines(row, false).caption.right() + 2; x <= row.right(); ++x) {
        bool inked = false;
        for (int y = row.top() + 4; y < row.bottom() - 4; ++y) {
            if (x >= 0 && Theme::contrast(QColor(image.pixel(x, y)), ground) >= 2.5) {
                inked = true;
                drawn |= QRect(x, y, 1, 1);
            }
        }
        // The caption's words end well before the icons: start again after a gap.
        gap = inked ? 0 : gap + 1;
        if (!inked && !drawn.isNull() && gap >= 3) {
            if (drawn.width() >= 8)
                break;
            drawn = QRect();
        }
    }
    QVERIFY2(drawn.width() >= 8 && drawn.width() <= JobRowDelegate::iconFrame.width(),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(drawn.x())
                            .arg(drawn.y())
                            .arg(drawn.width())
                            .arg(drawn.height())));
    // The drawn pixel at that edge.
    QPoint at;
    for (int y = drawn.top(); y <= drawn.bottom() && at.isNull(); ++y) {
        for (int x = drawn.left(); x <= drawn.right() && at.isNull(); ++x) {
            const bool onEdge = edge == "left"    ? x == drawn.left()
                                : edge == "right" ? x == drawn.right()
                                : edge == "top"   ? y == drawn.top()
                                                  : y == drawn.bottom();
            if (onEdge && Theme::contrast(QColor(image.pixel(x, y)), ground) >= 2.5)
                at = QPoint(x, y);
        }
    }
    QVERIFY(!at.isNull());
    QTest::mouseMove(viewport, at);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QVERIFY2(shown.f.waitForRequests(QStringLiteral("download.start"), 1),
             qPrintable(QStringLiteral("clicked at %1,%2 of %3,%4 %5x%6")
                            .arg(at.x())
                            .arg(at.y())
                            .arg(drawn.x())
                            .arg(drawn.y())
                            .arg(drawn.width())
                            .arg(drawn.height())));
    QCOMPARE(shown.f.requestsOf(QStringLiteral("download.start")).last().params.value("jobId").toString(),
             shown.job->id());
}

// A failed row's reason is longer than the row at the window's least size: over the caption it is read
// whole, wrapped (and a long title likewise over the title); a line that fits has no tooltip of its own.
void TestJobRowDelegate::aCutLineIsReadWholeOverIt_data() {
    QTest::addColumn<QString>("line");
    QTest::newRow("caption") << "caption";
    QTest::newRow("title") << "title";
}

void TestJobRowDelegate::aCutLineIsReadWholeOverIt() {
    QFETCH(QString, line);
    FailedRowInPane shown;
    QVERIFY(shown.show());
    const QString longTitle =
        QStringLiteral("A title long enough to be cut at the least size of the window, as "
                       "some pages name their videos with every word they have");
    if (line == "title")
        shown.job->setTitle(longTitle);
    QWidget* viewport = shown.list->viewport();
    const QRect row = shown.list->visualRect(shown.list->rows()->index(0));
    const RowDelegate::Lines at = JobRowDelegate::textLines(row, false);
    const QPoint over = (line == "title" ? at.title : at.caption).center();
    QHelpEvent help(QEvent::ToolTip, over, viewport->mapToGlobal(over));
    QCoreApplication::sendEvent(viewport, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    const QString shownText = QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText();
    QCOMPARE(shownText, line == "title" ? longTitle
                                        : Strings::text(QStringLiteral("queue_status_error")) +
                                              QStringLiteral(" \u00B7 ") + refusal);
    // Wrapped, not one line off the screen.
    QVERIFY(Qt::mightBeRichText(QToolTip::text()));
    QToolTip::hideText();
}

QTEST_MAIN(TestJobRowDelegate)
#include "tst_jobrowdelegate.moc"
