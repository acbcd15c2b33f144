// What a quit keeps: every download the window shows that is not finished comes back after a relaunch and
// goes on from its bytes, and a download the engine finished just before the quit is never queued again.
// And when it ends: after its engine, however it was asked for.
#include "ViewFixture.h"

#include "DownloadQueue.h"
#include "MediaServerProcess.h"
#include "Shutdown.h"
#include "VamberProgram.h"

#include "Job.h"
#include "Spawn.h"
#include "Strings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

// Quits as the application does (Shutdown), then starts the state again on the same folders.
bool quitAndRelaunch(ViewFixture& f) {
    {
        Shutdown shutdown(*f.model);
        QSignalSpy finished(&shutdown, &Shutdown::finished);
        shutdown.request();
        if (!finished.wait(20000) || f.model->engine().isRunning())
            return false;
    }
    f.model.reset();
    f.model = std::make_unique<AppModel>(f.fakes.services(), f.locations());
    f.boot();
    return true;
}

bool processGone(qint64 pid) {
    return pid > 0 && !QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

bool allFinished(const std::vector<std::shared_ptr<Job>>& jobs) {
    return std::all_of(jobs.begin(), jobs.end(), [](const auto& job) { return job->state().isFinished(); });
}

} // namespace

class TestQuit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Strings::reset(); }

    // The current download, saved to a folder and name of the user's choosing, is displaced by a second
    // one; both are half-way when the application quits. After the relaunch both are in the queue,
    // waiting (the quit's pause is not the user's), with their ids, the first with its folder and name;
    // Start Waiting finishes each from the bytes it had.
    void theCurrentAndADisplacedDownloadComeBackAndResume() {
        MediaServerProcess server;
        QVERIFY(server.start());
        const qint64 half = server.size / 2;
        ViewFixture f;
        f.startEngine();
        f.control("settings.set",
                  {{"values", QJsonObject{{"outputDir", f.path("out")}, {"askWhereToSave", true}}}});
        f.boot();
        QVERIFY(QDir().mkpath(f.path("chosen")));
        f.fakes.fileDialogs.saveAnswer = f.path("chosen/My talk.mp4");
        const auto first = f.enqueue(server.heldVideo + "?n=1", true);
        QVERIFY(first);
        QTRY_VERIFY_WITH_TIMEOUT(first->bytesDone() >= half, 30000);
        const auto second = f.enqueue(server.heldVideo + "?n=2");
        QVERIFY(second);
        QCOMPARE(f.model->queuePart().jobs().size(), size_t(1));
        QCOMPARE(f.model->queuePart().jobs()[0], first);
        QTRY_VERIFY_WITH_TIMEOUT(second->bytesDone() >= half, 30000);

        QVERIFY(quitAndRelaunch(f));
        const auto back = f.model->queuePart().jobs();
        QCOMPARE(back.size(), size_t(2));
        QCOMPARE(back[0]->id(), second->id());
        QCOMPARE(back[1]->id(), first->id());
        for (const auto& job : back)
            QCOMPARE(int(job->state().kind), int(Job::State::Waiting));
        QCOMPARE(back[1]->destination().value_or(""), f.path("chosen"));
        QCOMPARE(back[1]->fileName().value_or(""), QString("My talk"));
        QVERIFY(!back[0]->destination());

        QCOMPARE(server.command("open"), QString("opened"));
        f.model->queuePart().startWaiting();
        QTRY_VERIFY_WITH_TIMEOUT(allFinished(back), 60000);
        const QString sha = server.command("sha256");
        for (const auto& job : back) {
            QCOMPARE(int(job->state().kind), int(Job::State::Done));
            QCOMPARE(sha256Of(job->outputPath().value_or("")), sha);
        }
        QCOMPARE(back[1]->outputPath().value_or(""), f.path("chosen/My talk.mp4"));
        // Both went on from the half they had: two Range requests, from there.
        const QStringList ranges = server.command("ranges").split(' ');
        const QString resumed = "bytes=" + QString::number(half) + "-";
        QCOMPARE(ranges.count(resumed), 2);
        QCOMPARE(ranges.count(resumed) + ranges.count("-"), ranges.size());
        QVERIFY(server.finish());
    }

    // A quit (what SIGTERM and Ctrl+Q run) or a crash while one pasted address is still looked at: the
    // address already looked at comes back queued, waiting, under its id; the one still looked at comes
    // back in the batch field, before what was typed there.
    void addressesBeingLookedAtSurviveAQuitOrACrash_data() {
        QTest::addColumn<bool>("crash");
        QTest::newRow("quit") << false;
        QTest::newRow("crash") << true;
    }
    void addressesBeingLookedAtSurviveAQuitOrACrash() {
        QFETCH(bool, crash);
        MediaServerProcess server;
        QVERIFY(server.start());
        const QString stalled = server.heldVideo.section('/', 0, 2) + "/media/stalled.mp4";
        const QString looked = server.heldVideo + "?n=1";
        ViewFixture f;
        f.startEngine();
        f.control("settings.set", {{"values", QJsonObject{{"outputDir", f.path("out")}}}});
        f.boot();
        f.model->queuePart().setBatchURLs("typed meanwhile\n");
        QPointer<AppModel> model(f.model.get());
        const QString pasted = stalled + "\n" + looked;
        spawn(f.model.get(), [model, pasted]() -> QCoro::Task<void> {
            if (model)
                co_await model->queuePart().enqueuePasted(pasted);
        });
        QTRY_COMPARE_WITH_TIMEOUT(f.model->queuePart().jobs().size(), size_t(1), 20000);
        const auto job = f.model->queuePart().jobs()[0];
        QCOMPARE(job->url(), looked);
        QTRY_VERIFY_WITH_TIMEOUT(job->bytesDone() >= server.size / 2, 30000);
        QVERIFY(f.model->queuePart().isResolving());
        if (crash) {
            // Nothing more is saved: what the last save carried, once the row was queued, is all there is.
            QTRY_VERIFY(!f.model->queuePart().isSavingQueue());
            const LoggedRequest save = f.requestsOf("queue.save").last();
            QCOMPARE(save.params["items"].toArray().size(), 1);
            QVERIFY(f.model->queuePart().isResolving());
            f.model.reset();
            f.model = std::make_unique<AppModel>(f.fakes.services(), f.locations());
            f.boot();
        } else {
            QVERIFY(quitAndRelaunch(f));
        }
        const auto back = f.model->queuePart().jobs();
        QCOMPARE(back.size(), size_t(1));
        QCOMPARE(back[0]->id(), job->id());
        QCOMPARE(int(back[0]->state().kind), int(Job::State::Waiting));
        QCOMPARE(f.model->queuePart().batchURLs(), stalled + "\ntyped meanwhile\n");
        QCOMPARE(server.command("answer"), QString("answered"));
        QVERIFY(server.finish());
    }

    // Two batch downloads finish on disk while the application is busy (it has not read the engine's
    // news yet), and the quit comes right then: the quit takes those ends in before its last save, so the
    // saved queue is empty and nothing downloads again after a relaunch.
    void downloadsFinishedJustBeforeTheQuitAreNotQueuedAgain() {
        MediaServerProcess server;
        QVERIFY(server.start());
        ViewFixture f;
        f.startEngine();
        f.control("settings.set", {{"values", QJsonObject{{"outputDir", f.path("out")}}}});
        QJsonArray rows;
        for (int n = 1; n <= 2; ++n)
            rows.append(savedQueueRow(server.heldVideo + "?n=" + QString::number(n),
                                      {{"quality", ""}, {"container", ""}}));
        f.control("queue.save", {{"items", rows}});
        f.boot();
        const auto jobs = f.model->queuePart().jobs();
        QCOMPARE(jobs.size(), size_t(2));
        f.model->queuePart().startWaiting();
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(jobs.begin(), jobs.end(),
                        [&](const auto& job) { return job->bytesDone() >= server.size / 2; }),
            30000);
        QTRY_VERIFY(!f.model->queuePart().isSavingQueue());

        // The rest is sent; the test waits without letting the application read anything.
        QCOMPARE(server.command("open"), QString("opened"));
        const QDir out(f.path("out"));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000 &&
               (out.entryList(QDir::Files).size() != 2 || !out.entryList({"*.part"}, QDir::Files).isEmpty()))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QCOMPARE(out.entryList(QDir::Files).size(), 2);
        QVERIFY(std::none_of(jobs.begin(), jobs.end(),
                             [](const auto& job) { return job->state().isFinished(); }));

        QVERIFY(quitAndRelaunch(f));
        QVERIFY(f.model->queuePart().jobs().empty());
        QCOMPARE(f.requestsOf("queue.save").last().params["items"].toArray().size(), 0);
        QCOMPARE(out.entryList(QDir::Files).size(), 2);
        QVERIFY(server.finish());
    }

    // A quit that Qt decided by itself (the loop ended without Quit) is finished before the program goes
    // on: the engine, with a download running, is gone by then, its process too; asked again, nothing more
    // is done.
    void finishingBeforeExitWaitsForTheEngine() {
        MediaServerProcess server;
        QVERIFY(server.start());
        ViewFixture f;
        f.startEngine();
        f.control("settings.set", {{"values", QJsonObject{{"outputDir", f.path("out")}}}});
        f.boot();
        const auto job = f.enqueue(server.heldVideo);
        QTRY_VERIFY_WITH_TIMEOUT(job->bytesDone() >= server.size / 2, 30000);
        const qint64 engine = f.model->engine().processId();
        QVERIFY(engine > 0);
        Shutdown shutdown(*f.model);
        QSignalSpy finished(&shutdown, &Shutdown::finished);
        shutdown.finishBeforeExit();
        QCOMPARE(finished.size(), 1);
        QVERIFY(!f.model->engine().isRunning());
        QVERIFY(processGone(engine));
        shutdown.finishBeforeExit();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(f.methods().count("shutdown"), 1);
    }

    // The program quit by a signal with two downloads under way (the first displaced by the second): it
    // ends after its engine, and the saved queue holds both, waiting (a quit is not the user's pause), in
    // the order they were given.
    void theProgramEndsAfterItsEngineAndKeepsItsDownloads_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void theProgramEndsAfterItsEngineAndKeepsItsDownloads() {
        QFETCH(int, signal);
        MediaServerProcess server;
        QVERIFY(server.start());
        QTemporaryDir home;
        VamberProgram app(home);
        const QStringList links{server.heldVideo + "?n=1", server.heldVideo + "?n=2"};
        app.start(links);
        QVERIFY(app.waitForRoot());
        QVERIFY(app.urlsOfDownloads(2).size() == 2);
        const QDir out(home.filePath("Downloads"));
        QTRY_VERIFY_WITH_TIMEOUT(
            out.entryList({"*.part"}, QDir::Files).size() == 2 &&
                std::ranges::all_of(out.entryInfoList({"*.part"}, QDir::Files),
                                    [&](const QFileInfo& part) { return part.size() >= server.size / 2; }),
            30000);
        const qint64 engine = app.enginePid();
        QVERIFY(!processGone(engine));
        ::kill(app.process().processId(), signal);
        QVERIFY(app.process().waitForFinished(20000));
        QCOMPARE(app.process().exitCode(), 0);
        QVERIFY(processGone(engine));
        QFile saved(home.filePath("support/queue.json"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QJsonArray rows = QJsonDocument::fromJson(saved.readAll()).object()["items"].toArray();
        QStringList urls;
        for (const QJsonValue& row : rows) {
            urls << row.toObject()["url"].toString();
            QCOMPARE(row.toObject()["status"].toString(), QString("waiting"));
        }
        QCOMPARE(urls, links);
    }

    // The application is killed while its engine is stopped: that engine does not outlive it, and the
    // relaunch starts its own engine rather than saying that another copy uses the support folder.
    void aCrashWhileTheEngineIsStoppedDoesNotBlockTheRelaunch() {
        QTemporaryDir home;
        qint64 stoppedEngine = 0;
        {
            VamberProgram app(home);
            app.start();
            QVERIFY(app.waitForRoot());
            QTRY_COMPARE_WITH_TIMEOUT(app.methods().count("queue.load"), 1, 20000);
            stoppedEngine = app.enginePid();
            QVERIFY(stoppedEngine > 0);
            ::kill(pid_t(stoppedEngine), SIGSTOP);
            ::kill(app.process().processId(), SIGKILL);
            QVERIFY(app.process().waitForFinished(10000));
        }
        QTRY_VERIFY(processGone(stoppedEngine));
        VamberProgram again(home);
        again.start();
        QVERIFY(again.waitForRoot());
        QTRY_COMPARE_WITH_TIMEOUT(again.methods().count("queue.load"), 2, 20000);
        QVERIFY(again.enginePid() != stoppedEngine);
        ::kill(again.process().processId(), SIGTERM);
        QVERIFY(again.process().waitForFinished(20000));
    }
};

QTEST_MAIN(TestQuit)
#include "tst_quit.moc"
