/*
 * Unit tests for Job's text formatting (durations, sizes, rates, status lines), its fraction
 * clamping, signal grouping, run bookkeeping, how engine events change it and how error replies
 * map to a run end. Strings is global state, so an English table is installed once before any test
 * and installed again after each size row, since a French row replaces it. Most tests are
 * data-driven: a _data slot adds columns and rows, and the slot of the same name fetches one row
 * and compares Job's output. Jobs are built directly and put into a state with putInState, pause
 * or the run methods, with no engine process involved.
 */
#include "EngineError.h"
#include "Job.h"
#include "JobStates.h"
#include "StringTable.h"
#include "Strings.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

#include <cmath>
#include <limits>

namespace {
// Shared by several tables to check that each formatter falls back to a zero text instead of
// printing nan or inf.
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// The expected strings below are written against this table; Job fills its placeholders, so
// "fragment {n} of {total}" becomes "fragment 3 of 12" in the statusLines rows.
void installTexts() {
    StringTable table;
    table.language = "en";
    table.strings = {{"status_starting", "Starting"},
                     {"speed_row_eta", "left"},
                     {"v2_progress_fragment", "fragment {n} of {total}"},
                     {"v2_status_converting_mp4", "Converting {percent}%"},
                     {"queue_status_waiting", "Waiting"},
                     {"status_done", "Done"},
                     {"status_listing_url", "This is a playlist"},
                     {"queue_status_error", "Failed"}};
    // Replaces the global texts, so what is installed here is seen by every later test until the
    // next install.
    Strings::install(table);
}
} // namespace

class TestJob : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test slot; fileSizes installs the table again after each of its
    // rows.
    void initTestCase() { installTexts(); }

    void durations_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("42") << 42.0 << "42 s";
        // 59.5 is rounded to 60 whole seconds before the unit is chosen, so it reads as minutes
        // and never as "60 s".
        QTest::newRow("59.5 rounds up") << 59.5 << "1 min 00 s";
        QTest::newRow("187") << 187.0 << "3 min 07 s";
        QTest::newRow("3599.4") << 3599.4 << "59 min 59 s";
        // From one hour on the seconds drop out and the minutes are padded to two digits, as 3900
        // s gives "1 h 05 min".
        QTest::newRow("3600") << 3600.0 << "1 h 00 min";
        QTest::newRow("3900") << 3900.0 << "1 h 05 min";
        QTest::newRow("NaN") << notANumber << "0 s";
        QTest::newRow("infinity") << infinity << "0 s";
        // 1e300 seconds does not fit a 64-bit integer; the row expects it to be treated like NaN.
        QTest::newRow("beyond 64 bits") << 1e300 << "0 s";
    }
    void durations() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(Job::duration(seconds), text);
    }

    void roughDurations_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("89.4") << 89.4 << "89 s";
        // 90 s is 1.5 minutes, shown rounded as "2 min", while 89.4 s stays in seconds and rounds
        // to 89.
        QTest::newRow("90") << 90.0 << "2 min";
        QTest::newRow("5399") << 5399.0 << "90 min";
        // 5399 s is 89.98 minutes, still shown as "90 min"; 5400 s is exactly 1.5 h and switches
        // to hours with one decimal.
        QTest::newRow("5400") << 5400.0 << "1.5 h";
        QTest::newRow("9000") << 9000.0 << "2.5 h";
        QTest::newRow("negative") << -1.0 << "0 s";
        QTest::newRow("NaN") << notANumber << "0 s";
        QTest::newRow("infinity") << infinity << "0 s";
    }
    void roughDurations() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(Job::roughDuration(seconds), text);
    }

    // Sizes: the unit chosen after rounding (999,999 bytes are a megabyte, not "1,000 KB"), in the
    // interface's units and numbers; French from the engine's table, English from the built-in texts.
    void fileSizes_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("count"); // without kilobytes
        // The count column never uses kilobytes, so 65,000 bytes reads as a tenth of a megabyte.
        QTest::newRow("65\u00a0KB") << "en" << qint64(65'000) << "65\u00a0KB"
                                    << "0.1\u00a0MB";
        // Its neighbour 999,499 bytes rounds to 999 KB and stays in kilobytes, showing that the
        // switch depends on the rounded value.
        QTest::newRow("999,499 bytes") << "en" << qint64(999'499) << "999\u00a0KB"
                                       << "1.0\u00a0MB";
        QTest::newRow("999,999 bytes") << "en" << qint64(999'999) << "1.0\u00a0MB"
                                       << "1.0\u00a0MB";
        QTest::newRow("99.96\u00a0MB") << "en" << qint64(99'960'000) << "100\u00a0MB"
                                       << "100\u00a0MB";
        // 999.9 MB rounds into gigabytes, which are shown with two decimals.
        QTest::newRow("999.9\u00a0MB") << "en" << qint64(999'900'000) << "1.00\u00a0GB"
                                       << "1.00\u00a0GB";
        QTest::newRow("1.53\u00a0GB") << "en" << qint64(1'530'000'000) << "1.53\u00a0GB"
                                      << "1.53\u00a0GB";
        // The French rows expect a comma as decimal separator and the unit names taken from the
        // table installed in fileSizes.
        QTest::newRow("65 Ko") << "fr" << qint64(65'000) << "65\u00a0Ko"
                               << "0,1\u00a0Mo";
        QTest::newRow("999 999 octets") << "fr" << qint64(999'999) << "1,0\u00a0Mo"
                                        << "1,0\u00a0Mo";
        QTest::newRow("1,53 Go") << "fr" << qint64(1'530'000'000) << "1,53\u00a0Go"
                                 << "1,53\u00a0Go";
    }
    void fileSizes() {
        QFETCH(QString, language);
        QFETCH(qint64, bytes);
        QFETCH(QString, size);
        QFETCH(QString, count);
        // This table holds only the three size keys, which is all fileSize and byteCount read in
        // these rows.
        if (language == "fr") {
            StringTable table;
            table.language = "fr";
            table.strings = {
                {"v2_size_kb", "{n}\u00a0Ko"}, {"v2_size_mb", "{n}\u00a0Mo"}, {"v2_size_gb", "{n}\u00a0Go"}};
            Strings::install(table);
        }
        QCOMPARE(Job::fileSize(bytes), size);
        QCOMPARE(Job::byteCount(bytes), count);
        // Puts English back so the next row and the later tests are not left with the French
        // table.
        installTexts();
    }

    void byteFormats_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        QTest::newRow("2.5\u00a0MB/s") << 2500000.0 << "2.5\u00a0MB/s";
        // Kilobytes and megabytes only: a slow transfer is never "0.0 MB/s", a fast one stays in MB.
        QTest::newRow("kilobytes") << 43000.0 << "43\u00a0KB/s";
        // 400 bytes per second rounds to zero kilobytes rather than moving down to bytes.
        QTest::newRow("under a kilobyte") << 400.0 << "0\u00a0KB/s";
        QTest::newRow("just under a megabyte") << 999600.0 << "1.0\u00a0MB/s";
        // There is no gigabyte unit for rates; 1.5e9 stays in megabytes with a group separator.
        QTest::newRow("a gigabyte stays megabytes") << 1.5e9 << "1,500\u00a0MB/s";
        QTest::newRow("NaN") << notANumber << "0\u00a0KB/s";
        QTest::newRow("infinity") << infinity << "0\u00a0KB/s";
        // A rate too large to format is treated like NaN and infinity.
        QTest::newRow("huge") << 1e30 << "0\u00a0KB/s";
    }
    void byteFormats() {
        QFETCH(double, rate);
        QFETCH(QString, text);
        QCOMPARE(Job::byteRate(rate), text);
    }

    void statusLines_data() {
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("eta");
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("fragment");
        QTest::addColumn<qint64>("fragments");
        QTest::addColumn<QString>("line");
        // With no speed, size or fragment known the line falls back to the starting text.
        QTest::newRow("nothing known")
            << 0.0 << 0.0 << qint64(0) << qint64(0) << qint64(0) << qint64(0) << "Starting";
        // Speed and time left are joined by a middle dot; 65.4 s rounds to 65 s and reads "1 min
        // 05 s" after the "left" text.
        QTest::newRow("rate and eta") << 2500000.0 << 65.4 << qint64(0) << qint64(0) << qint64(0) << qint64(0)
                                      << "2.5\u00a0MB/s \u00B7 left 1 min 05 s";
        // Fragment numbers take precedence: the 5,000,000 bytes done do not appear in the line.
        QTest::newRow("fragments beat bytes")
            << 0.0 << 0.0 << qint64(5000000) << qint64(0) << qint64(3) << qint64(12) << "fragment 3 of 12";
        // With both sizes known the line is "done / total"; with a total of 0 only the done size
        // is shown, as in the next row.
        QTest::newRow("sizes") << 0.0 << 0.0 << qint64(1000000) << qint64(4000000) << qint64(0) << qint64(0)
                               << "1.0\u00a0MB / 4.0\u00a0MB";
        QTest::newRow("bytes only") << 0.0 << 0.0 << qint64(2000000) << qint64(0) << qint64(0) << qint64(0)
                                    << "2.0\u00a0MB";
        // What the speed panel says of the same transfer: kilobytes, never "0.0 MB/s · 0.0 MB / 0.1 MB".
        QTest::newRow("below a megabyte") << 43000.0 << 0.0 << qint64(20000) << qint64(100000) << qint64(0)
                                          << qint64(0) << "43\u00a0KB/s · 20\u00a0KB / 100\u00a0KB";
        // Each side picks its own unit: 640,000 bytes read as KB while 12,500,000 read as MB.
        QTest::newRow("kilobytes of megabytes") << 0.0 << 0.0 << qint64(640000) << qint64(12500000)
                                                << qint64(0) << qint64(0) << "640\u00a0KB / 12.5\u00a0MB";
        QTest::newRow("NaN speed and eta")
            << notANumber << notANumber << qint64(0) << qint64(0) << qint64(0) << qint64(0) << "Starting";
    }
    void statusLines() {
        QFETCH(double, speed);
        QFETCH(double, eta);
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(qint64, fragment);
        QFETCH(qint64, fragments);
        QFETCH(QString, line);
        Job job("https://example.org/v", {}, "v", false);
        // Forced into Downloading so statusLine takes the downloading branch that these rows
        // exercise.
        putInState(job, {Job::State::Downloading, {}});
        job.setSpeedBytesPerSecond(speed);
        job.setEtaSeconds(eta);
        job.setBytesDone(done);
        job.setBytesTotal(total);
        job.setFragment(fragment);
        job.setFragmentCount(fragments);
        QCOMPARE(job.statusLine(), line);
    }

    void otherStates() {
        Job job("u", {}, "t", false);
        putInState(job, {Job::State::Converting, {}});
        job.setFraction(0.999);
        // 0.999 gives 99%, not 100%: the percentage is rounded down.
        QCOMPARE(job.statusLine(), QString("Converting 99%"));
        job.setFraction(1.0);
        QCOMPARE(job.statusLine(), QString("Converting 100%"));
        job.setFraction(notANumber);
        QCOMPARE(job.statusLine(), QString("Converting 0%"));
        // A failure with an empty message gives an empty status line.
        job.fail("");
        QCOMPARE(job.statusLine(), QString());
        job.backToWaiting();
        // Going back to waiting shows the waiting text from the table.
        QCOMPARE(job.statusLine(), QString("Waiting"));
    }

    // The converting percentage rounds down with the slack shared by every view, from a clamped fraction.
    void convertingPercentages_data() {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("line");
        QTest::newRow("0.29") << 0.29 << 0.29 << "Converting 29%";
        QTest::newRow("0.57") << 0.57 << 0.57 << "Converting 57%";
        QTest::newRow("0.999") << 0.999 << 0.999 << "Converting 99%";
        // Stored fractions are clamped to 0 through 1, and infinity counts as 1.
        QTest::newRow("above one") << 1.7 << 1.0 << "Converting 100%";
        QTest::newRow("below zero") << -0.4 << 0.0 << "Converting 0%";
        QTest::newRow("NaN") << notANumber << 0.0 << "Converting 0%";
        QTest::newRow("infinity") << infinity << 1.0 << "Converting 100%";
    }

    void convertingPercentages() {
        QFETCH(double, fraction);
        QFETCH(double, stored);
        QFETCH(QString, line);
        Job job("u", {}, "t", false);
        putInState(job, {Job::State::Converting, {}});
        // A non-zero value is set first so that the NaN and below-zero rows prove the value is
        // replaced by 0 rather than merely left at its initial 0.
        job.setFraction(0.5);
        job.setFraction(fraction);
        QCOMPARE(job.fraction(), stored);
        QCOMPARE(job.statusLine(), line);
    }

    void statesCompareByMessage() {
        // The message takes part in equality for failed states, yet two Done states with different
        // messages still compare equal.
        QCOMPARE(Job::State::failed("a"), Job::State::failed("a"));
        QVERIFY(!(Job::State::failed("a") == Job::State::failed("b")));
        QCOMPARE((Job::State{Job::State::Done, "x"}), (Job::State{Job::State::Done, "y"}));
    }

    void idsAreUpperCaseAndAssignmentsOfTheSameValueNotifyNobody() {
        Job job("u", {}, "t", false);
        // Ids are 36 characters and contain no lower-case letters.
        QCOMPARE(job.id(), job.id().toUpper());
        QCOMPARE(job.id().size(), 36);
        int changes = 0;
        connect(&job, &Job::changed, [&] { ++changes; });
        // The title and fraction are set to the values the job already holds, so neither emits
        // changed().
        job.setTitle("t");
        job.setFraction(0);
        QCOMPARE(changes, 0);
        job.setFraction(0.5);
        QCOMPARE(changes, 1);
        job.setSpeedEngine(std::nullopt); // statistics always notify
        QCOMPARE(changes, 2);
    }

    // Each field signals its own group (and changed()), so a row redraws only what moved.
    void fieldsSignalTheirGroup() {
        Job job("u", {}, "t", false);
        QSignalSpy progress(&job, &Job::progressChanged);
        QSignalSpy state(&job, &Job::stateChanged);
        QSignalSpy details(&job, &Job::detailsChanged);
        QSignalSpy any(&job, &Job::changed);
        // Returns the three group counts; each step's expectation is cumulative over the earlier
        // steps.
        const auto counts = [&] {
            return QList<int>{int(progress.size()), int(state.size()), int(details.size())};
        };
        const std::vector<std::pair<std::function<void()>, QList<int>>> steps{
            {[&] { job.setFraction(0.25); }, {1, 0, 0}},
            {[&] { job.setBytesDone(10); }, {2, 0, 0}},
            {[&] { job.setBytesTotal(100); }, {3, 0, 0}},
            {[&] { job.setSpeedBytesPerSecond(5); }, {4, 0, 0}},
            {[&] { job.setEtaSeconds(18); }, {5, 0, 0}},
            {[&] { job.setFragment(1); }, {6, 0, 0}},
            {[&] { job.setFragmentCount(2); }, {7, 0, 0}},
            {[&] {
                 // The run is opened first because a started event counts only while the request
                 // is open; together they move the job to Downloading, one stateChanged.
                 job.openRun();
                 job.apply(EngineEvent::JobStarted{job.id(), {}, {}, {}, {}, false});
             },
             {7, 1, 0}},
            {[&] { job.fail("no"); }, {7, 2, 0}},
            {[&] { job.setTitle("T"); }, {7, 2, 1}},
            {[&] { job.setThumbnailURL(QString("http://t")); }, {7, 2, 2}},
            {[&] { job.setChannel("C"); }, {7, 2, 3}},
            {[&] { job.setOutputPath(QString("/o")); }, {7, 2, 4}},
            {[&] { job.setDestination(QString("/d")); }, {7, 2, 5}},
            {[&] { job.setFileName(QString("f")); }, {7, 2, 6}},
            {[&] { job.setTitle("T"); }, {7, 2, 6}}, // the same value: nothing
        };
        for (const auto& [step, expected] : steps) {
            step();
            QCOMPARE(counts(), expected);
        }
        // 15 changing steps give 15 changed() signals, so the open-and-start step emits it once
        // and the repeated title not at all.
        QCOMPARE(int(any.size()), 15);
        // The state kind is also readable through Qt's property system.
        QCOMPARE(job.property("stateKind").toInt(), int(Job::State::Failed));
    }

    // The engine's events about a job: those that would make it look running count only while its
    // request is open; its details and the three ends count always, and say that they ended it.
    void eventsCountOnlyWhileTheRunIsOpen_data() {
        using K = EngineEvent::JobState::Kind;
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("event"); // -1 started, -2 progress, else a JobState kind
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("ended");
        // Each job is paused first, so an event that does not count leaves it Paused.
        const int parked = Job::State::Paused;
        for (const bool open : {true, false}) {
            const char* run = open ? "open: " : "closed: ";
            // Prefixing the pass keeps each row name distinct across the open and closed loops.
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(QString(run) + name));
            };
            row("started") << open << -1 << (open ? int(Job::State::Downloading) : parked) << false;
            row("progress") << open << -2 << (open ? int(Job::State::Downloading) : parked) << false;
            row("queued") << open << int(K::Queued) << (open ? int(Job::State::Queued) : parked) << false;
            row("processing") << open << int(K::Processing) << (open ? int(Job::State::Processing) : parked)
                              << false;
            row("converting") << open << int(K::Converting) << (open ? int(Job::State::Converting) : parked)
                              << false;
            // A kind this code does not know is ignored even while the run is open.
            row("a state of a later engine") << open << int(K::Other) << parked << false;
            // The three ends apply whether or not the run is open, and apply returns true for
            // them.
            row("done") << open << int(K::Done) << int(Job::State::Done) << true;
            row("failed") << open << int(K::Failed) << int(Job::State::Failed) << true;
            row("cancelled") << open << int(K::Cancelled) << int(Job::State::Cancelled) << true;
        }
    }
    void eventsCountOnlyWhileTheRunIsOpen() {
        QFETCH(bool, open);
        QFETCH(int, event);
        QFETCH(int, after);
        QFETCH(bool, ended);
        Job job("u", {}, "t", false);
        // Pausing before opening the run checks that a paused job can still open one.
        job.pause();
        if (open)
            QVERIFY(job.openRun());
        bool said = false;
        if (event == -1) {
            job.apply(EngineEvent::JobStarted{job.id(), {}, {}, {}, {}, false});
        } else if (event == -2) {
            EngineEvent::JobProgress progress;
            progress.jobId = job.id();
            progress.fraction = 0.5;
            job.apply(progress);
            // A progress event on a closed run leaves the fraction at its initial 0.
            QCOMPARE(job.fraction(), open ? 0.5 : 0.0);
        } else {
            EngineEvent::JobState state;
            state.jobId = job.id();
            state.state = EngineEvent::JobState::Kind(event);
            state.filename = QString("/out/t.mp4");
            // Only apply on a state event has its return value checked; started and progress rows
            // leave said false.
            said = job.apply(state);
        }
        QCOMPARE(job.stateKind(), after);
        QCOMPARE(said, ended);
        if (after == Job::State::Done) {
            // Done sets the fraction to 1 and takes the event's filename as the output path.
            QCOMPARE(job.fraction(), 1.0);
            QCOMPARE(job.outputPath().value_or(QString()), QString("/out/t.mp4"));
        }
        if (after == Job::State::Failed)
            QCOMPARE(job.state().message, QString("Failed"));
    }

    // One run at a time: a second start is refused while the first is open, and a new run takes over
    // the part an earlier one kept.
    void oneRunAtATime() {
        Job job("u", {}, "t", false);
        // Failing while keeping the part marks the job as resumable until a new run opens.
        job.failKeepingPart("stopped");
        QVERIFY(job.keptForResume());
        QVERIFY(job.openRun());
        QVERIFY(!job.keptForResume());
        // A second openRun is refused while the first is still open; closeRun clears requestOpen
        // so the next open succeeds.
        QVERIFY(!job.openRun());
        job.closeRun();
        QVERIFY(!job.requestOpen());
        QVERIFY(job.openRun());
    }

    void restoredJobsWaitOrStayPaused() {
        for (const bool paused : {false, true}) {
            Job job("u", {}, "t", true);
            QVERIFY(!job.restored());
            job.restore(paused);
            QVERIFY(job.restored());
            // restore(false) leaves the job Waiting and restore(true) leaves it Paused.
            QCOMPARE(job.stateKind(), int(paused ? Job::State::Paused : Job::State::Waiting));
        }
    }

    // A start request that ends in an error reply: a pause and a cancel come back that way too.
    void howARunEnds_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("text");
        QTest::newRow("paused") << 1 << "paused" << int(Job::RunEnd::Paused) << "boom";
        QTest::newRow("paused wins over a cancel code")
            << int(EngineError::Cancelled) << "paused" << int(Job::RunEnd::Paused) << "boom";
        QTest::newRow("cancelled") << int(EngineError::Cancelled) << "" << int(Job::RunEnd::Cancelled)
                                   << "boom";
        // An "io" detail ends the run as failed but keeps the part for a later resume.
        QTest::newRow("write failed") << 1 << "io" << int(Job::RunEnd::FailedKeepingPart) << "boom";
        // A "listing-url" detail replaces the error text with the table's playlist text.
        QTest::newRow("a listing") << 1 << "listing-url" << int(Job::RunEnd::Failed) << "This is a playlist";
        QTest::newRow("other") << 1 << "network" << int(Job::RunEnd::Failed) << "boom";
        QTest::newRow("no detail") << 1 << QString() << int(Job::RunEnd::Failed) << "boom";
    }
    void howARunEnds() {
        QFETCH(int, code);
        QFETCH(QString, detail);
        QFETCH(int, end);
        QFETCH(QString, text);
        // A null detail, as in the last row, is passed as no detail at all instead of an empty
        // one.
        const EngineError error(code, "boom", detail.isNull() ? std::nullopt : std::optional(detail));
        const Job::RunEnd got = Job::runEndOf(error);
        QCOMPARE(int(got.kind), end);
        QCOMPARE(got.text, text);
    }
};

QTEST_GUILESS_MAIN(TestJob)
#include "tst_job.moc"
