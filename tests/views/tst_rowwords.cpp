// What a job row, and the banner above the rows, say: a row that waits before a new try says for what and
// which try it is, and every word of a row or the banner is in the chosen language, those said before a
// change of language included.
#include "BatchFixture.h"
#include "ViewHelpers.h"

#include "Session.h"
#include "download/Banners.h"
#include "rows/JobRowContent.h"

#include <QLabel>
#include <QPushButton>

namespace {

QString captionOf(const Job& job) {
    return JobRowContent::of(job).caption();
}

void useLanguage(ViewFixture& f, const QString& language) {
    QCoro::waitFor(f.model->sessionPart().applyLanguage(language));
}

} // namespace

class TestRowWords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The engine's word that a try failed and another follows (its log line, "log_download_retry"): the
    // row says it waits to try again, which try comes and why, then that try while it runs, then what
    // it waits for when no slot is free, in the chosen language.
    void aRowSaysItsWaitAndItsTry() {
        ViewFixture f;
        f.boot();
        f.control(QStringLiteral("test.hold"),
                  {{QStringLiteral("method"), QStringLiteral("download.start")}});
        const QString address = QStringLiteral("http://127.0.0.1:9/crawl.mp4");
        const std::shared_ptr<Job> job = f.enqueue(address);
        QVERIFY(job);
        QVERIFY(f.waitForRequests(QStringLiteral("download.start"), 1));
        f.emitEvent(QStringLiteral("job.started"), {{"jobId", job->id()},
                                                    {"url", address},
                                                    {"outputDir", "/tmp"},
                                                    {"quality", "1080p"},
                                                    {"container", "MP4"},
                                                    {"audioOnly", false}});
        f.emitEvent(QStringLiteral("job.progress"), {{"jobId", job->id()},
                                                     {"downloaded", 66000},
                                                     {"total", 312000},
                                                     {"fraction", 66000.0 / 312000},
                                                     {"speed", 0.0},
                                                     {"eta", 0.0},
                                                     {"fragment", 0},
                                                     {"fragmentCount", 0}});
        QTRY_COMPARE(captionOf(*job), QString("Downloading · 66\u00a0KB / 312\u00a0KB"));
        const QString reason = QStringLiteral("The server sent less than 1\u00a0KB/s for a minute.");
        f.emitEvent(QStringLiteral("job.log"), {{"jobId", job->id()},
                                                {"key", "log_download_retry"},
                                                {"level", "warn"},
                                                {"params", QJsonObject{{"message", reason},
                                                                       {"seconds", "1.5"},
                                                                       {"attempt", "2"},
                                                                       {"attempts", "5"},
                                                                       {"next", "3"},
                                                                       {"tries", "6"}}}});
        QTRY_COMPARE(captionOf(*job), "Waiting to try again · try 3 of 6 in 1.5\u00a0s · " + reason);
        useLanguage(f, QStringLiteral("fr"));
        QCOMPARE(captionOf(*job), "En attente d’un nouvel essai · essai 3 sur 6 dans 1,5\u00a0s · " + reason);
        useLanguage(f, QStringLiteral("en"));
        // The wait over, the try runs from the bytes it had.
        QTRY_COMPARE_WITH_TIMEOUT(captionOf(*job),
                                  QString("Downloading · try 3 of 6 · 66\u00a0KB / 312\u00a0KB"), 5000);
        f.emitEvent(QStringLiteral("job.state"), {{"jobId", job->id()}, {"state", "queued"}});
        QTRY_COMPARE(captionOf(*job), QString("Waiting for a free slot · try 3 of 6"));
        // An engine that names only the failed try and the retries it allows says the same.
        f.emitEvent(
            QStringLiteral("job.log"),
            {{"jobId", job->id()},
             {"key", "log_download_retry"},
             {"level", "warn"},
             {"params",
              QJsonObject{{"message", reason}, {"seconds", "30"}, {"attempt", "3"}, {"attempts", "5"}}}});
        QTRY_COMPARE(captionOf(*job), "Waiting to try again · try 4 of 6 in 30\u00a0s · " + reason);
        f.control(QStringLiteral("test.release"),
                  {{QStringLiteral("method"), QStringLiteral("download.start")}});
    }

    // A reason given as a text key (an address that never answered its look) reads in the language of the
    // moment, from the start and after each change.
    void aFailedRowsReasonFollowsTheLanguage() {
        ViewFixture f;
        f.boot();
        QJsonObject silent = BatchJson::entry(QStringLiteral("http://127.0.0.1:9/silent"), QString());
        silent.insert(QStringLiteral("failure"), QStringLiteral("No answer within 45\u00a0s."));
        silent.insert(QStringLiteral("failureKey"), QStringLiteral("batch_look_no_answer"));
        silent.insert(QStringLiteral("failureParams"),
                      QJsonObject{{QStringLiteral("seconds"), QStringLiteral("45")}});
        useLanguage(f, QStringLiteral("de"));
        resolveWith(f, BatchJson::resolution({silent}, {}), QStringLiteral("http://127.0.0.1:9/silent"));
        QTRY_COMPARE(f.model->queuePart().jobs().size(), size_t(1));
        const Job& job = *f.model->queuePart().jobs().front();
        QCOMPARE(int(job.state().kind), int(Job::State::Failed));
        for (const auto& [language, said] :
             {std::pair{"de", "Fehlgeschlagen · Keine Antwort innerhalb von 45\u00a0s."},
              std::pair{"fr", "Échec · Aucune réponse en 45\u00a0s."},
              std::pair{"es", "Error · Sin respuesta en 45\u00a0s."}}) {
            useLanguage(f, QString::fromLatin1(language));
            QCOMPARE(captionOf(job), QString::fromUtf8(said));
        }
    }

    // The engine stops under a running download: the banner and the row say so, and say it again in
    // the language chosen afterwards, as the banner's buttons do.
    void theStopsWordsFollowTheLanguage() {
        ViewFixture f;
        f.boot();
        Banners banners(f.model.get());
        f.control(QStringLiteral("test.hold"),
                  {{QStringLiteral("method"), QStringLiteral("download.start")}});
        const QString address = QStringLiteral("http://127.0.0.1:9/long.mp4");
        const std::shared_ptr<Job> job = f.enqueue(address);
        QVERIFY(f.waitForRequests(QStringLiteral("download.start"), 1));
        f.emitEvent(QStringLiteral("job.started"), {{"jobId", job->id()},
                                                    {"url", address},
                                                    {"outputDir", "/tmp"},
                                                    {"quality", "1080p"},
                                                    {"container", "MP4"},
                                                    {"audioOnly", false}});
        QTRY_COMPARE(int(job->state().kind), int(Job::State::Downloading));
        f.control(QStringLiteral("test.exit"), {{QStringLiteral("status"), 1}});
        QTRY_COMPARE_WITH_TIMEOUT(int(job->state().kind), int(Job::State::Failed), 10000);
        auto* message = banners.findChild<QLabel*>(QStringLiteral("banner_error_message"));
        QVERIFY(message);
        const auto& error = f.model->sessionPart().lastError();
        QTRY_VERIFY(error && message->text() == error->text());
        QVERIFY2(message->text().contains(QStringLiteral("The engine")), qPrintable(message->text()));
        // The automatic restart brings the engine back; then the language changes (asked again until the
        // restarted engine answers).
        const auto spanish = [&f] {
            useLanguage(f, QStringLiteral("es"));
            return Strings::text(QStringLiteral("v2_engine_stopped")).startsWith(QStringLiteral("El motor"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(spanish(), 15000);
        // The banner's words, given in English before the change, now read in Spanish, as its buttons do.
        QVERIFY(error && error->said);
        QCOMPARE(message->text(), error->text());
        QVERIFY2(message->text() != error->message && message->text().contains(QStringLiteral("motor")),
                 qPrintable(message->text()));
        QCOMPARE(banners.findChild<QPushButton*>(QStringLiteral("button_view"))->text(),
                 QStringLiteral("Ver"));
        // So does the row the stop failed.
        QVERIFY(job->state().said);
        QCOMPARE(captionOf(*job), QStringLiteral("Error · ") + job->state().said->text());
        QVERIFY(job->state().said->text() != job->state().message);
    }
};

QTEST_MAIN(TestRowWords)
#include "tst_rowwords.moc"
