// The Batch tab: the add flow from the field to "queue.resolve" and back on failure, the buttons'
// enabled states, the notes and the summary, the queue's rows and dividers, and a queue of 10,000 jobs
// that paints only the rows in sight.
#include "BatchFixture.h"
#include "Composition.h"
#include "DownloadQueue.h"
#include "JobStates.h"
#include "ViewHelpers.h"

#include "JobListModel.h"
#include "Prompts.h"
#include "batch/BatchNotes.h"
#include "batch/BatchPane.h"
#include "batch/PasteField.h"
#include "batch/QueueListView.h"
#include "batch/QueueSummary.h"
#include "download/AnalysingCard.h"
#include "download/Banners.h"
#include "kit/EmptyNotice.h"
#include "kit/Icons.h"
#include "kit/LinkButton.h"
#include "kit/NoticeFrame.h"
#include "kit/SymbolLabel.h"
#include "kit/TextStyle.h"
#include "rows/JobRowDelegate.h"
#include "rows/ThumbnailCache.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

using Kind = Job::State::Kind;

namespace {

// Builds one job per kind, in list order, each with its own address (numbered from 0) and the same
// failure text; for example, {Waiting, Done} gives a waiting job at …/0.mp4 and a done job at
// …/1.mp4. The kinds come in as ints so that QList<int> data columns can carry them, and
// Kind(kind) turns them back.
std::vector<std::shared_ptr<Job>> jobsOf(const QList<int>& kinds) {
    std::vector<std::shared_ptr<Job>> out;
    // Counts up across the whole loop, so no two jobs share an address even when their kinds
    // repeat.
    int i = 0;
    for (int kind : kinds)
        out.push_back(jobIn(Kind(kind), QStringLiteral("http://127.0.0.1:9/%1.mp4").arg(i++),
                            QStringLiteral("it broke")));
    return out;
}

// One row of `list` as its delegate paints it on a transparent picture of the row's size.
QImage paintedRow(QListView* list, const QModelIndex& index) {
    // initFrom copies the viewport's palette, font and state, so the delegate draws with the same
    // look it has inside the list.
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    const QRect rect = list->visualRect(index);
    // The rect is moved to the origin because the row is painted into its own picture, not at its
    // place in the viewport.
    option.rect = QRect(QPoint(0, 0), rect.size());
    // A premultiplied picture cleared to transparent leaves every pixel the delegate does not
    // touch at alpha 0, so inkOf and the symbol search below see only what was drawn.
    QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    list->itemDelegate()->paint(&painter, option, index);
    // The painter is ended before the picture is returned, so the drawing is finished and the
    // picture is no longer in use.
    painter.end();
    return image;
}

// The colour of the most opaque pixel of `image` (text drawn in one colour keeps it at its stems).
QColor inkOf(const QImage& image) {
    // Starts at alpha 0, so a blank picture gives back transparent; the strict comparison keeps
    // the first pixel found, scanning row by row, among those of equal alpha.
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > best.alpha())
                best = c;
        }
    }
    return best;
}

QStringList stringsOf(const QJsonArray& array) {
    QStringList out;
    // QJsonValue::toString gives an empty string for a value that is not a string, so such entries
    // come out empty rather than being skipped.
    for (const auto& v : array)
        out << v.toString();
    return out;
}

} // namespace

// Each test builds its own ViewFixture and BatchPane, so no state passes between slots; QTest
// feeds the rows of each _data slot to the slot of the same name.
class TestBatchPane : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addSendsTheSplitText_data();
    void addSendsTheSplitText();
    void failedResolvePutsTheTextBack();
    void lookingCountsAndCancels();
    void theKeyboardIsBackInTheFieldWhenTheLooksEnd();
    void addButton_data();
    void addButton();
    void resumeAndClear_data();
    void resumeAndClear();
    void resumeAllStartsWaitingJobs();
    void startWaitingSaysWhatItDoes_data();
    void startWaitingSaysWhatItDoes();
    void clearAsksForConfirmation();
    void notes_data();
    void notes();
    void manyNotesCostWhatAFewDo();
    void fullBatchRefillsTheField();
    void fieldTextFollowsTheAppearance();
    void summary_data();
    void summary();
    void rowsAndDividers_data();
    void rowsAndDividers();
    void longQueuePaintsWhatIsInSight();
    void wheelOverTheQueueScrollsThePane();
};

void TestBatchPane::addSendsTheSplitText_data() {
    // Each row pairs the text put in the field with the exact list expected in the "urls"
    // parameter of queue.resolve: lines are trimmed and blank ones dropped, and by these rows a
    // line splits at spaces or tabs only when every piece is an address or host, while a line with
    // plain words stays whole.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("urls");
    QTest::newRow("one per line, blank lines and blanks around")
        << "  http://a.example/1  \n\n\thttp://a.example/2\n"
        << QStringList{"http://a.example/1", "http://a.example/2"};
    QTest::newRow("two hosts on a line") << "a.example b.example" << QStringList{"a.example", "b.example"};
    QTest::newRow("a title with words stays one")
        << "my holiday video\nhttp://a.example/3" << QStringList{"my holiday video", "http://a.example/3"};
    QTest::newRow("an address and a word stay one")
        << "http://a.example/4 later" << QStringList{"http://a.example/4 later"};
    QTest::newRow("two addresses split by a tab") << "http://a.example/5\thttp://a.example/6"
                                                  << QStringList{"http://a.example/5", "http://a.example/6"};
}

void TestBatchPane::addSendsTheSplitText() {
    QFETCH(QString, text);
    QFETCH(QStringList, urls);
    ViewFixture f;
    f.boot();
    // The hold keeps queue.resolve unanswered until test.release, which is what lets the test look
    // at the pane while the engine is still working.
    f.control(QStringLiteral("test.hold"),
              QJsonObject{{QStringLiteral("method"), QStringLiteral("queue.resolve")}});
    BatchPane pane(f.model.get());
    QVERIFY(showAt(&pane, QSize(900, 620)));
    pane.field()->setPlainText(text);
    // Setting the field's text writes it through to the queue state at once, with no click needed.
    QCOMPARE(f.model->queuePart().batchURLs(), text);
    QVERIFY(pane.addButton()->isEnabled());
    QTest::mouseClick(pane.addButton(), Qt::LeftButton);
    // Empty at the click, before any answer.
    QCOMPARE(pane.field()->toPlainText(), QString());
    QCOMPARE(f.model->queuePart().batchURLs(), QString());
    // The request must have reached the engine before its parameters can be read.
    QVERIFY(f.waitForRequests(QStringLiteral("queue.resolve"), 1));
    QCOMPARE(stringsOf(f.requestsOf(QStringLiteral("queue.resolve")).first().params.value("urls").toArray()),
             urls);
    // While the engine works: the button says so, is disabled, and the spinner turns.
    QVERIFY(QTest::qWaitFor([&] { return f.model->queuePart().isResolving(); }));
    QCOMPARE(pane.addButton()->text(), Strings::text(QStringLiteral("button_loading")));
    QVERIFY(!pane.addButton()->isEnabled());
    QVERIFY(pane.spinner()->isVisible());
    // The answer is scripted before the release, so the held request gets an empty resolution with
    // no jobs and no notes.
    f.script(QStringLiteral("queue.resolve"), BatchJson::resolution({}, {}));
    f.control(QStringLiteral("test.release"),
              QJsonObject{{QStringLiteral("method"), QStringLiteral("queue.resolve")}});
    QVERIFY(QTest::qWaitFor([&] { return !f.model->queuePart().isResolving(); }));
    QCOMPARE(pane.addButton()->text(), Strings::text(QStringLiteral("button_add_to_queue")));
    QVERIFY(!pane.spinner()->isVisible());
    QCOMPARE(pane.field()->toPlainText(), QString());
}

void TestBatchPane::failedResolvePutsTheTextBack() {
    ViewFixture f;
    f.boot();
    // A single-download address is set first, so the test can show that a failed batch restores
    // only the batch field and leaves this text alone.
    f.model->compositionPart().setPastedText(QStringLiteral("https://download.example/watch"));
    f.control(QStringLiteral("test.hold"),
              QJsonObject{{QStringLiteral("method"), QStringLiteral("queue.resolve")}});
    BatchPane pane(f.model.get());
    QVERIFY(showAt(&pane, QSize(900, 620)));
    const QString text = QStringLiteral("http://a.example/1\nhttp://a.example/2");
    pane.field()->setPlainText(text);
    QTest::mouseClick(pane.addButton(), Qt::LeftButton);
    QCOMPARE(pane.field()->toPlainText(), QString());
    QVERIFY(f.waitForRequests(QStringLiteral("queue.resolve"), 1));
    // The scripted error answers the held request in place of a result.
    f.scriptError(QStringLiteral("queue.resolve"), 7, QStringLiteral("The engine could not read the list"));
    f.control(QStringLiteral("test.release"),
              QJsonObject{{QStringLiteral("method"), QStringLiteral("queue.resolve")}});
    QVERIFY(QTest::qWaitFor([&] { return !f.model->queuePart().isResolving(); }));
    // The text comes back with a line break added at its end: "…/1\n…/2" returns as "…/1\n…/2\n".
    QCOMPARE(pane.field()->toPlainText(), text + u'\n');
    QCOMPARE(f.model->compositionPart().pastedText(), QStringLiteral("https://download.example/watch"));
    QVERIFY(pane.addButton()->isEnabled());
    // The failure shows in the pane's own banner.
    QVERIFY(QTest::qWaitFor([&] { return pane.banners()->errorBanner()->isVisible(); }));
    // A failed resolve queues nothing.
    QVERIFY(f.model->queuePart().jobs().empty());
}

// While the engine looks at the addresses the pane says how many of how many it looked at (its own
// batch's count only), and offers Cancel; both are reached by Tab. Cancel, pressed from the keyboard,
// tells the engine which batch to stop; the addresses it did not look at come back into the field, what
// it looked at is queued, and the count and Cancel go.
void TestBatchPane::lookingCountsAndCancels() {
    ViewFixture f;
    f.boot();
    f.control(QStringLiteral("test.hold"),
              QJsonObject{{QStringLiteral("method"), QStringLiteral("queue.resolve")}});
    // download.start is held as well, so the job queued after the cancel stays unanswered until
    // the end of the test; it is released there.
    f.control(QStringLiteral("test.hold"),
              QJsonObject{{QStringLiteral("method"), QStringLiteral("download.start")}});
    BatchPane pane(f.model.get());
    QVERIFY(showAt(&pane, QSize(900, 620)));
    QLabel* looking = pane.lookingLabel();
    QPushButton* cancel = pane.cancelLookingButton();
    QCOMPARE(looking->objectName(), QStringLiteral("batch_looking"));
    QCOMPARE(cancel->objectName(), QStringLiteral("button_cancel_looking"));
    QVERIFY(!looking->isVisible() && !cancel->isVisible());
    const QStringList urls{"http://a.example/1", "http://a.example/2", "http://a.example/3"};
    pane.field()->setPlainText(urls.join(u'\n'));
    // Add, disabled as it starts, hands the keyboard to Cancel rather than to whatever follows it.
    pane.addButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pane.addButton(), Qt::Key_Space);
    QVERIFY(f.waitForRequests(QStringLiteral("queue.resolve"), 1));
    // QTRY gives the focus move time to land after the button turns disabled.
    QTRY_COMPARE(QApplication::focusWidget(), cancel);
    const QString resolveId =
        f.requestsOf(QStringLiteral("queue.resolve")).first().params.value("resolveId").toString();
    QVERIFY(!resolveId.isEmpty());
    // Builds the expected label from the batch_looking template with its n and total placeholders.
    auto counted = [](int n, int total) {
        return Strings::text(
            QStringLiteral("batch_looking"),
            {{QStringLiteral("n"), QString::number(n)}, {QStringLiteral("total"), QString::number(total)}});
    };
    QVERIFY(looking->isVisible() && cancel->isVisible() && cancel->isEnabled());
    QCOMPARE(looking->text(), counted(0, 3));
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));

    // Sends a queue.progress event through the fixture, as if it came from the engine.
    auto progress = [&](const QString& id, int looked, int total) {
        f.control(QStringLiteral("test.emit"),
                  QJsonObject{{QStringLiteral("event"), QStringLiteral("queue.progress")},
                              {QStringLiteral("params"), QJsonObject{{QStringLiteral("resolveId"), id},
                                                                     {QStringLiteral("looked"), looked},
                                                                     {QStringLiteral("total"), total}}}});
    };
    // A count for another batch (7 of 9) must leave the label alone; only the next event, 1 of 3
    // for this batch, is expected to show.
    progress(QStringLiteral("another batch"), 7, 9);
    progress(resolveId, 1, 3);
    QTRY_COMPARE(looking->text(), counted(1, 3));

    // The keyboard reaches both; Space on Cancel cancels.
    QVERIFY(looking->focusPolicy() & Qt::TabFocus);
    looking->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), looking);
    QTest::keyClick(looking, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), cancel);
    QTest::keyClick(cancel, Qt::Key_Space);
    QVERIFY(f.waitForRequests(QStringLiteral("queue.cancelResolve"), 1));
    QCOMPARE(f.requestsOf(QStringLiteral("queue.cancelResolve")).first().params.value("resolveId").toString(),
             resolveId);
    // Once pressed, Cancel stays disabled while the held resolve is still unanswered.
    QVERIFY(!cancel->isEnabled());

    // The reply holds one resolved entry for the first address, and the other two go under
    // "notLooked"; result is a copy, so it is changed and then put back into the reply.
    QJsonObject reply = BatchJson::resolution({BatchJson::entry(urls[0], QStringLiteral("One"))}, {});
    QJsonObject result = reply.value(QStringLiteral("result")).toObject();
    result.insert(QStringLiteral("notLooked"), QJsonArray{urls[1], urls[2]});
    reply.insert(QStringLiteral("result"), result);
    f.script(QStringLiteral("queue.resolve"), reply);
    f.control(QStringLiteral("test.release"),
              QJsonObject{{QStringLiteral("method"), QStringLiteral("queue.resolve")}});
    QVERIFY(QTest::qWaitFor([&] { return !f.model->queuePart().isResolving(); }));
    // The two addresses that were not looked at return one per line, with a trailing line break,
    // and only the first one is queued.
    QCOMPARE(pane.field()->toPlainText(), urls.mid(1).join(u'\n') + u'\n');
    QCOMPARE(f.model->queuePart().jobs().size(), size_t(1));
    QCOMPARE(f.model->queuePart().jobs()[0]->url(), urls[0]);
    QVERIFY(!looking->isVisible() && !cancel->isVisible());
    // Cancelled from the keyboard, the keyboard is back where the addresses were given back.
    QCOMPARE(QApplication::focusWidget(), pane.field());
    f.control(QStringLiteral("test.release"),
              QJsonObject{{QStringLiteral("method"), QStringLiteral("download.start")}});
}

// Added from the keyboard and left on Cancel while the looks run: when they end, Cancel goes and the
// keyboard is back in the field, not on whatever button follows (Clear Queue, with rows in the queue).
void TestBatchPane::theKeyboardIsBackInTheFieldWhenTheLooksEnd() {
    ViewFixture f;
    f.boot();
    f.control(QStringLiteral("test.hold"),
              QJsonObject{{QStringLiteral("method"), QStringLiteral("download.start")}});
    BatchPane pane(f.model.get());
    QVERIFY(showAt(&pane, QSize(900, 620)));
    // In round 2 the queue already holds the job from round 1, so Clear Queue is enabled and could
    // take the focus after Cancel.
    for (int round = 1; round <= 2; ++round) {
        const QString url = QStringLiteral("http://a.example/%1").arg(round);
        // The hold is set again before each click, so every round's resolve waits for its own
        // release.
        f.control(QStringLiteral("test.hold"),
                  QJsonObject{{QStringLiteral("method"), QStringLiteral("queue.resolve")}});
        pane.field()->setPlainText(url);
        pane.addButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pane.addButton(), Qt::Key_Space);
        // The request count adds up across rounds, so round n waits for n requests.
        QVERIFY(f.waitForRequests(QStringLiteral("queue.resolve"), round));
        QTRY_COMPARE(QApplication::focusWidget(), pane.cancelLookingButton());
        f.script(QStringLiteral("queue.resolve"),
                 BatchJson::resolution({BatchJson::entry(url, QStringLiteral("One"))}, {}));
        f.control(QStringLiteral("test.release"),
                  QJsonObject{{QStringLiteral("method"), QStringLiteral("queue.resolve")}});
        QVERIFY(QTest::qWaitFor([&] { return !f.model->queuePart().isResolving(); }));
        QTRY_VERIFY(!pane.cancelLookingButton()->isVisible());
        QCOMPARE(f.model->queuePart().jobs().size(), size_t(round));
        QCOMPARE(QApplication::focusWidget(), pane.field());
    }
    f.control(QStringLiteral("test.release"),
              QJsonObject{{QStringLiteral("method"), QStringLiteral("download.start")}});
}

void TestBatchPane::addButton_data() {
    // The rows expect the button to be enabled exactly when the text has at least one character
    // that is not whitespace.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("spaces and line breaks") << "  \n\t \n " << false;
    QTest::newRow("one character") << "\n x \n" << true;
    QTest::newRow("an address") << "http://a.example/1" << true;
}

void TestBatchPane::addButton() {
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    ViewFixture f;
    f.boot();
    BatchPane pane(f.model.get());
    QVERIFY(showAt(&pane, QSize(900, 620)));
    // Typed in the field, and written to the state from elsewhere: the button follows both.
    pane.field()->setPlainText(text);
    QCOMPARE(pane.addButton()->isEnabled(), enabled);
    // A value written to the state from outside enables the button whatever the field held;
    // writing the row's text back then checks that the field follows the state too.
    f.model->queuePart().setBatchURLs(QStringLiteral("http://other.example/1"));
    QVERIFY(pane.addButton()->isEnabled());
    f.model->queuePart().setBatchURLs(text);
    QCOMPARE(pane.field()->toPlainText(), text);
    QCOMPARE(pane.addButton()->isEnabled(), enabled);
    // A click on a disabled button sends nothing and the field keeps its text; an enabled one empties it.
    pane.add();
    QCOMPARE(f.model->queuePart().batchURLs(), enabled ? QString() : text);
}

void TestBatchPane::resumeAndClear_data() {
    // The rows expect Resume All to be enabled only when some job is Waiting, and Clear whenever
    // the queue has any job; the mixed row is enabled for both because of its one Waiting job.
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<bool>("resume");
    QTest::addColumn<bool>("clear");
    QTest::newRow("empty") << QList<int>{} << false << false;
    QTest::newRow("only waiting") << QList<int>{Kind::Waiting, Kind::Waiting} << true << true;
    QTest::newRow("only paused") << QList<int>{Kind::Paused} << false << true;
    QTest::newRow("only failed") << QList<int>{Kind::Failed, Kind::Failed} << false << true;
    QTest::newRow("mixed") << QList<int>{Kind::Done, Kind::Paused, Kind::Waiting, Kind::Failed,
                                         Kind::Cancelled}
                           << true << true;
}

void TestBatchPane::resumeAndClear() {
    QFETCH(QList<int>, kinds);
    QFETCH(bool, resume);
    QFETCH(bool, clear);
    ViewFixture f;
    f.boot();
    BatchPane pane(f.model.get());
    QVERIFY(showAt(&pane, QSize(900, 620)));
    // A job that comes and goes first: the buttons follow the queue, not only its first state.
    f.model->queuePart().insertJobs(0, jobsOf({Kind::Waiting}));
    // QTRY allows for button updates that land only after the event loop turns.
    QTRY_VERIFY(pane.resumeAllButton()->isEnabled());
    f.model->queuePart().clearQueue();
    QTRY_VERIFY(!pane.clearButton()->isEnabled());
    f.model->queuePart().insertJobs(0, jobsOf(kinds));
    QTRY_COMPARE(pane.clearButton()->isEnabled(), clear);
    QCOMPARE(pane.resumeAllButton()->isEnabled(), resume);
    // A waiting job that becomes paused no longer counts.
    if (resume) {
        for (const auto& job : f.model->queuePart().jobs()) {
            if (job->state().kind == Kind::Waiting)
                putInState(*job, {Kind::Paused, {}});
        }
        QTRY_VERIFY(!pane.resumeAllButton()->isEnabled());
    }
}

void TestBatchPane::resumeAllStartsWaitingJobs() {
    ViewFixture f;
    f.boot();
    f.control(QStringLiteral("test.hold"),
              QJsonObject{{QStringLiteral("method"), QStringLiteral("download.start")}});
    // Jobs 0 and 2 are Waiting and job 1 is Done, so two download.start requests are expected and
    // none for the done job.
    const auto jobs = jobsOf({Kind::Waiting, Kind::Done, Kind::Waiting});
    f.model->queuePart().insertJobs(0, jobs);
    BatchPane pane(f.model.get());
    QVERIFY(showAt(&pane, QSize(900, 620)));
    QTRY_VERIFY(pane.resumeAllButton()->isEnabled());
    QTest::mouseClick(pane.resumeAllButton(), Qt::LeftButton);
    // The held download.start keeps the jobs from moving on while their requests are read.
    QVERIFY(f.waitForRequests(QStringLiteral("download.start"), 2));
    QStringList started;
    for (const LoggedRequest& r : f.requestsOf(QStringLiteral("download.start")))
        started << r.params.value(QStringLiteral("jobId")).toString();
    // Both lists are sorted because the order of the requests is not part of what is checked.
    started.sort();
    QStringList expected{jobs[0]->id(), jobs[2]->id()};
    expected.sort();
    QCOMPARE(started, expected);
    // Once started, the jobs no longer count as waiting, so the button turns itself off.
    QTRY_VERIFY(!pane.resumeAllButton()->isEnabled());
    // The fixture's holds are cleared through test.clear before it goes.
    f.control(QStringLiteral("test.clear"));
}

void TestBatchPane::startWaitingSaysWhatItDoes_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("label");
    QTest::newRow("en") << "en"
                        << "Start Waiting";
    QTest::newRow("fr") << "fr"
                        << "Lancer ceux en attente";
}

// The button starts waiting jobs only (a queue of paused jobs leaves it disabled): its label says so.
void TestBatchPane::startWaitingSaysWhatItDoes() {
    QFETCH(QString, language);
    QFETCH(QString, label);
    ViewFixture f;
    // bootIn starts the fixture in the given language, and the two checks that follow confirm it
    // took effect before the pane is built.
    f.bootIn(language);
    QCOMPARE(Strings::language(), language);
    QCOMPARE(Strings::text(QStringLiteral("button_resume_all")), label);
    f.model->queuePart().insertJobs(0, jobsOf({Kind::Paused, Kind::Paused}));
    BatchPane pane(f.model.get());
    QVERIFY(showAt(&pane, QSize(900, 620)));
    QCOMPARE(pane.resumeAllButton()->objectName(), QStringLiteral("button_resume_all"));
    QCOMPARE(pane.resumeAllButton()->text(), label);
    // With only paused jobs, Resume All stays off while Clear is on.
    QVERIFY(!pane.resumeAllButton()->isEnabled());
    QVERIFY(pane.clearButton()->isEnabled());
}

void TestBatchPane::clearAsksForConfirmation() {
    ViewFixture f;
    f.boot();
    f.model->queuePart().insertJobs(0, jobsOf({Kind::Paused, Kind::Failed}));
    BatchPane pane(f.model.get());
    QVERIFY(showAt(&pane, QSize(900, 620)));
    QTRY_VERIFY(pane.clearButton()->isEnabled());
    QTest::mouseClick(pane.clearButton(), Qt::LeftButton);
    // The click only raises the confirmation in the prompts state; it removes nothing.
    QVERIFY(f.model->promptsPart().confirmClearQueue());
    // The pane asks; only the confirmation clears.
    QCOMPARE(f.model->queuePart().jobs().size(), size_t(2));
    // Clearing here stands in for the user's yes, after which the empty notice replaces the list.
    f.model->queuePart().clearQueue();
    QTRY_VERIFY(pane.emptyNotice()->isVisible());
    QVERIFY(!pane.queueList()->isVisible());
}

void TestBatchPane::notes_data() {
    // Notes are shown with warnings first and information after, each group in the order it
    // arrived; only listing-truncated and subreddit-expanded count as information. For example,
    // [listing-truncated, not-a-url, subreddit-expanded, queue-full] shows not-a-url, queue-full,
    // listing-truncated, subreddit-expanded.
    QTest::addColumn<QStringList>("reasons");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("none") << QStringList{} << QStringList{};
    QTest::newRow("mixed, warnings first")
        << QStringList{"listing-truncated", "not-a-url", "subreddit-expanded", "queue-full"}
        << QStringList{"not-a-url", "queue-full", "listing-truncated", "subreddit-expanded"};
    QTest::newRow("information keeps its order") << QStringList{"subreddit-expanded", "listing-truncated"}
                                                 << QStringList{"subreddit-expanded", "listing-truncated"};
    QTest::newRow("every warning in its order")
        << QStringList{"unreadable", "expand-failed", "listing-skipped", "other", "not-a-url"}
        << QStringList{"unreadable", "expand-failed", "listing-skipped", "other", "not-a-url"};
    QTest::newRow("information between warnings")
        << QStringList{"unreadable", "listing-truncated", "queue-full"}
        << QStringList{"unreadable", "queue-full", "listing-truncated"};
}

void TestBatchPane::notes() {
    QFETCH(QStringList, reasons);
    QFETCH(QStringList, shown);
    ViewFixture f;
    f.boot();
    QJsonArray notes;
    for (const QString& reason : reasons)
        notes.append(BatchJson::note(QStringLiteral("input of ") + reason, reason, 40, 10));
    BatchPane pane(f.model.get());
    QVERIFY(showAt(&pane, QSize(900, 620)));
    // resolveWith runs a resolve that gets this answer.
    resolveWith(f, BatchJson::resolution({}, {}, notes));
    BatchNotes* block = pane.notes();
    QCOMPARE(block->isVisible(), !reasons.isEmpty());
    BatchNotesModel* rows = block->rows();
    QCOMPARE(rows->rowCount(), shown.size());
    BatchNotesList* list = block->list();
    for (int i = 0; i < shown.size(); ++i) {
        // The same fields are built into a BatchNote here, so its message() gives the text the row
        // must show.
        const BatchNote note{QStringLiteral("input of ") + shown[i], shown[i], 40, 10, std::nullopt};
        const QModelIndex index = rows->index(i);
        QCOMPARE(index.data().toString(), note.message());
        const bool info = shown[i] == u"listing-truncated" || shown[i] == u"subreddit-expanded";
        QCOMPARE(index.data(BatchNotesModel::InformsRole).toBool(), info);
        // The row as drawn: its symbol at the top left, its text in its ink.
        const QRect rect = list->visualRect(index);
        // The row must lie wholly inside the viewport, or the painted picture would not match what
        // is seen.
        QVERIFY(list->viewport()->rect().contains(rect));
        // The symbol is as tall and as wide as a line of caption text.
        const int size = QFontMetrics(TextStyle::font(TextStyle::Role::Caption)).height();
        const QColor ink = Theme::ink(info ? Theme::Ink::Secondary : Theme::Ink::Warning);
        const QImage drawn = paintedRow(list, index);
        // The expected symbol is converted to the painted picture's format, so == compares the two
        // pixel for pixel.
        const QImage symbol = Icons::tinted(BatchNotes::symbolOf(info), size, ink)
                                  .toImage()
                                  .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The symbol at the left edge, below the space that parts it from the note above.
        bool symbolDrawn = false;
        // Looks for the symbol at x = 0 in every square of that size that fits, top to bottom,
        // stopping at the first match.
        for (int y = 0; y + size <= drawn.height() && !symbolDrawn; ++y)
            symbolDrawn = drawn.copy(0, y, size, size) == symbol;
        QVERIFY(symbolDrawn);
        // Everything right of the symbol column is taken as text; its most opaque pixel must have
        // the ink's RGB exactly, and alpha is ignored.
        QCOMPARE(inkOf(drawn.copy(size, 0, drawn.width() - size, drawn.height())).rgb(), ink.rgb());
    }
    // A new resolve starts with no notes.
    f.control(QStringLiteral("test.hold"),
              QJsonObject{{QStringLiteral("method"), QStringLiteral("queue.resolve")}});
    // A resolve held in flight shows whether the block hides as soon as the request starts, rather
    // than when it ends.
    f.model->queuePart().setBatchURLs(QStringLiteral("http://a.example/1"));
    pane.add();
    QVERIFY(QTest::qWaitFor([&] { return f.model->queuePart().isResolving(); }));
    QVERIFY(!block->isVisible());
    f.control(QStringLiteral("test.clear"));
}

void TestBatchPane::manyNotesCostWhatAFewDo() {
    ViewFixture f;
    f.boot();
    BatchPane pane(f.model.get());
    QVERIFY(showAt(&pane, QSize(900, 620)));
    // Each call runs a resolve with that many not-a-url notes and returns the pane's count of
    // child widgets, so the count cannot grow with the number of notes.
    const auto resolveNotes = [&](int count) {
        QJsonArray notes;
        for (int i = 0; i < count; ++i)
            notes.append(BatchJson::note(QStringLiteral("words %1").arg(i), QStringLiteral("not-a-url")));
        resolveWith(f, BatchJson::resolution({}, {}, notes));
        // Pending events are handled first, so any child that is created later is counted too.
        QCoreApplication::processEvents();
        return pane.findChildren<QWidget*>().size();
    };
    const qsizetype few = resolveNotes(20);
    QCOMPARE(resolveNotes(10000), few);
    // The block stays a few lines tall and scrolls; the last note is there to scroll to.
    BatchNotesList* list = pane.notes()->list();
    QVERIFY(list->isVisible());
    // The list stops growing at maxHeight and shows its scroll bar instead.
    QCOMPARE(list->height(), BatchNotesList::maxHeight());
    QVERIFY(list->verticalScrollBar()->isVisible());
    const QModelIndex last = pane.notes()->rows()->index(9999);
    // Measured a hundred a turn: the last one is reached a few turns later.
    QVERIFY(QTest::qWaitFor([&] {
        // scrollTo is called again on every poll, since the place of the last row can shift as
        // more rows are measured.
        list->scrollTo(last);
        return list->viewport()->rect().intersects(list->visualRect(last));
    }));
    // A not-a-url note's message is the log_batch_not_a_url template filled with the note's text.
    QCOMPARE(last.data().toString(), Strings::text(QStringLiteral("log_batch_not_a_url"),
                                                   {{QStringLiteral("text"), QStringLiteral("words 9999")}}));
    // A megabyte that is no address is one note, not a megabyte of text to lay out.
    const QString huge(1 << 20, u'x');
    resolveWith(f, BatchJson::resolution({}, {}, QJsonArray{BatchJson::note(huge, QStringLiteral("other"))}));
    // Whatever the input size, the shown message is messageLimit + 1 characters long.
    QCOMPARE(pane.notes()->rows()->index(0).data().toString().size(), BatchNotesModel::messageLimit + 1);
    QVERIFY(list->height() <= BatchNotesList::maxHeight());
}

void TestBatchPane::fullBatchRefillsTheField() {
    ViewFixture f;
    f.boot();
    f.control(QStringLiteral("test.hold"),
              QJsonObject{{QStringLiteral("method"), QStringLiteral("queue.resolve")}});
    BatchPane pane(f.model.get());
    QVERIFY(showAt(&pane, QSize(900, 620)));
    QStringList links;
    // 10,000 links, one per line, each with its own n so the refill can be checked exactly.
    for (int i = 0; i < 10000; ++i)
        links << QStringLiteral("http://127.0.0.1:9/v.mp4?n=%1").arg(i);
    pane.field()->setPlainText(links.join(u'\n'));
    QTest::mouseClick(pane.addButton(), Qt::LeftButton);
    QCOMPARE(pane.field()->toPlainText(), QString());
    QVERIFY(f.waitForRequests(QStringLiteral("queue.resolve"), 1));
    // Typed while the engine works: stays, after what comes back.
    QTest::keyClicks(pane.field(), QStringLiteral("typed"));
    // The queue-full note starts at links[500] and reports 9500 not taken, that is 10,000 minus
    // 500.
    f.script(QStringLiteral("queue.resolve"),
             BatchJson::resolution(
                 {}, {}, QJsonArray{BatchJson::note(links[500], QStringLiteral("queue-full"), 9500)}));
    f.control(QStringLiteral("test.release"),
              QJsonObject{{QStringLiteral("method"), QStringLiteral("queue.resolve")}});
    QVERIFY(QTest::qWaitFor([&] { return !f.model->queuePart().isResolving(); }));
    // The 9500 links not taken come back first, from link 500 onward, and the typed text follows
    // on its own line.
    QCOMPARE(pane.field()->toPlainText(), links.mid(500).join(u'\n') + QStringLiteral("\ntyped"));
    // The state keeps the refilled text, so the field and the state still agree.
    QCOMPARE(f.model->queuePart().batchURLs(), pane.field()->toPlainText());
    QVERIFY(pane.addButton()->isEnabled());
    BatchNotes* block = pane.notes();
    QVERIFY(block->isVisible());
    QCOMPARE(block->rows()->rowCount(), 1);
    QCOMPARE(block->rows()->index(0).data().toString(),
             Strings::text(QStringLiteral("batch_not_taken"),
                           {{QStringLiteral("count"), QStringLiteral("9500")}}));
}

// The field's text, inside the pane, follows a switch of the appearance both ways.
void TestBatchPane::fieldTextFollowsTheAppearance() {
    // The appearance is set for the whole process, so it starts light here and is put back to
    // light at the end for the tests that follow.
    ViewFixture::useAppearance(false);
    ViewFixture f;
    f.boot();
    f.model->queuePart().setBatchURLs(QStringLiteral("https://media.example.org/watch/1"));
    BatchPane pane(f.model.get());
    QVERIFY(showAt(&pane, QSize(900, 620)));
    for (const bool dark : {true, false}) {
        ViewFixture::useAppearance(dark);
        // QTRY allows the palette change to reach the field's viewport through events.
        QTRY_COMPARE(pane.field()->viewport()->palette().color(QPalette::Text),
                     Theme::ink(Theme::Ink::Primary));
    }
    ViewFixture::useAppearance(false);
}

void TestBatchPane::summary_data() {
    QTest::addColumn<QList<int>>("kinds");
    // In the rows, Waiting and Queued count as waiting; Analyzing, Downloading, Processing and
    // Converting count as downloading; Failed counts as error; Cancelled counts nowhere. Empty
    // groups are left out, so two cancelled jobs give no parts.
    QTest::addColumn<QStringList>("parts"); // "key=n" in display order
    QTest::newRow("empty") << QList<int>{} << QStringList{};
    QTest::newRow("the example of the tab")
        << QList<int>{Kind::Waiting,    Kind::Waiting,   Kind::Queued,
                      Kind::Converting, Kind::Cancelled, Kind::Failed}
        << QStringList{"queue_part_waiting=3", "queue_part_downloading=1", "queue_part_error=1"};
    QTest::newRow("every group, out of order")
        << QList<int>{Kind::Failed,      Kind::Done,       Kind::Paused,  Kind::Analyzing,
                      Kind::Downloading, Kind::Processing, Kind::Waiting, Kind::Done}
        << QStringList{"queue_part_waiting=1", "queue_part_downloading=3", "queue_part_paused=1",
                       "queue_part_done=2", "queue_part_error=1"};
    QTest::newRow("only cancelled") << QList<int>{Kind::Cancelled, Kind::Cancelled} << QStringList{};
}

void TestBatchPane::summary() {
    QFETCH(QList<int>, kinds);
    QFETCH(QStringList, parts);
    const auto jobs = jobsOf(kinds);
    QStringList computed;
    // The parts are checked first as a plain function of the jobs, apart from any widget.
    for (const QueueSummary::Part& p : QueueSummary::parts(jobs))
        computed << p.key + u'=' + QString::number(p.count);
    QCOMPARE(computed, parts);

    ViewFixture f;
    f.boot();
    BatchPane pane(f.model.get());
    QVERIFY(showAt(&pane, QSize(900, 620)));
    // The height with no jobs is saved so the final check can show that the summary keeps its
    // height when labels appear.
    const int emptyHeight = pane.summary()->height();
    QVERIFY(emptyHeight > 20);
    f.model->queuePart().insertJobs(0, jobs);
    QStringList seen;
    // The lambda is called inside the macro's expression, so each retry calls it again and
    // rebuilds the visible labels.
    QTRY_VERIFY([&] {
        seen.clear();
        for (QLabel* label : pane.summary()->labels()) {
            // Only visible labels count; each label's object name is its key.
            if (label->isVisible())
                seen << label->objectName() + u'=' + label->text();
        }
        return seen.size() == parts.size();
    }());
    for (int i = 0; i < parts.size(); ++i) {
        const QString key = parts[i].section(u'=', 0, 0);
        const QString n = parts[i].section(u'=', 1);
        // Each label must read its key's template with n filled in.
        QCOMPARE(seen[i], key + u'=' + Strings::text(key, {{QStringLiteral("n"), n}}));
    }
    // Left to right in display order.
    for (int i = 1; i < parts.size(); ++i)
        QVERIFY(pane.summary()->findChild<QLabel*>(parts[i - 1].section(u'=', 0, 0))->x() <
                pane.summary()->findChild<QLabel*>(parts[i].section(u'=', 0, 0))->x());
    QCOMPARE(pane.summary()->height(), emptyHeight);
}

void TestBatchPane::rowsAndDividers_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("one job, no divider") << 1;
    QTest::newRow("three jobs, two dividers") << 3;
}

void TestBatchPane::rowsAndDividers() {
    QFETCH(int, count);
    ViewFixture f;
    f.boot();
    f.script(QStringLiteral("thumbnail.resolve"),
             QJsonObject{{QStringLiteral("result"), QJsonObject{{QStringLiteral("path"), QString()}}}}, 0);
    QList<int> kinds;
    for (int i = 0; i < count; ++i)
        kinds << Kind::Done;
    BatchPane pane(f.model.get());
    QVERIFY(showAt(&pane, QSize(900, 900)));
    QVERIFY(pane.emptyNotice()->isVisible());
    // With no jobs, the empty notice takes the pane's fixed emptyHeight.
    QCOMPARE(pane.emptyNotice()->height(), BatchPane::emptyHeight);
    f.model->queuePart().insertJobs(0, jobsOf(kinds));
    QTRY_VERIFY(pane.queueList()->isVisible());
    QVERIFY(!pane.emptyNotice()->isVisible());
    QueueListView* list = pane.queueList();
    // The list is as tall as all its rows, so it does not scroll itself; the pane's scroll area
    // does.
    QCOMPARE(list->height(), count * JobRowDelegate::rowHeight);
    const QImage shot = list->grab().toImage();
    int dividers = 0;
    for (int row = 0; row < count; ++row) {
        const QRect rect = list->visualRect(list->rows()->index(row));
        // Left of the picture, where nothing but a divider is drawn: its bottom line against its top.
        if (shot.pixelColor(rect.left() + 1, rect.bottom()) !=
            shot.pixelColor(rect.left() + 1, rect.top() + 2))
            ++dividers;
    }
    QCOMPARE(dividers, count - 1);
}

void TestBatchPane::longQueuePaintsWhatIsInSight() {
    ViewFixture f;
    f.boot();
    f.script(QStringLiteral("thumbnail.resolve"),
             QJsonObject{{QStringLiteral("result"), QJsonObject{{QStringLiteral("path"), QString()}}}}, 0);
    std::vector<std::shared_ptr<Job>> jobs;
    for (int i = 0; i < 10000; ++i) {
        // Even rows are Waiting and odd rows Downloading, and each has its own thumbnail address.
        jobs.push_back(jobIn(i % 2 ? Kind::Downloading : Kind::Waiting,
                             QStringLiteral("https://example.com/%1").arg(i)));
        jobs.back()->setThumbnailURL(QStringLiteral("https://example.com/%1.jpg").arg(i));
    }
    f.model->queuePart().insertJobs(0, jobs);
    BatchPane pane(f.model.get());
    QVERIFY(showAt(&pane, QSize(900, 620)));
    // All 10,000 rows give the list its full height; only painting is limited to what is in sight.
    QCOMPARE(pane.queueList()->height(), 10000 * JobRowDelegate::rowHeight);
    QScrollBar* bar = pane.scrollArea()->verticalScrollBar();
    // Half the scroll range lands near row 5000.
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    QVERIFY(!pane.grab().isNull());
    ThumbnailCache* thumbnails = pane.queueList()->rowDelegate()->thumbnails();
    // Waits up to 10,000 ms for every thumbnail load to finish before the requests are counted.
    QVERIFY(QTest::qWaitFor([&] { return thumbnails->loading() == 0; }, 10000));
    const int asked = f.requestsOf(QStringLiteral("thumbnail.resolve")).size();
    // The rows in sight at the top (the field above them) and in the middle, with a margin.
    QVERIFY2(asked > 0 && asked <= 3 * (620 / JobRowDelegate::rowHeight + 2),
             qPrintable(QString::number(asked)));
    // The rows in the middle are the ones that asked.
    const auto middle =
        f.requestsOf(QStringLiteral("thumbnail.resolve")).last().params.value("url").toString();
    const int n = middle.section(u'/', -1).section(u'.', 0, 0).toInt();
    QVERIFY2(n > 4900 && n < 5100, qPrintable(middle));
}

void TestBatchPane::wheelOverTheQueueScrollsThePane() {
    ViewFixture f;
    f.boot();
    // 40 jobs make the pane taller than 620, so its scroll bar has room to move.
    f.model->queuePart().insertJobs(0, jobsOf(QList<int>(40, Kind::Waiting)));
    BatchPane pane(f.model.get());
    QVERIFY(showAt(&pane, QSize(900, 620)));
    QScrollBar* bar = pane.scrollArea()->verticalScrollBar();
    QCOMPARE(bar->value(), 0);
    QWidget* viewport = pane.queueList()->viewport();
    const QPoint at(100, 20);
    // An angle delta of (0, -120) is one wheel notch down, with no pixel delta, button, modifier
    // or phase, and no inversion.
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // The wheel is sent to the list's own viewport; as the list is as tall as its rows, only the
    // pane's scroll bar can move.
    QCoreApplication::sendEvent(viewport, &wheel);
    QVERIFY(bar->value() > 0);
}

QTEST_MAIN(TestBatchPane)
#include "tst_batchpane.moc"
