// The model opt-in sheet: its stages (offer, downloading, installed, failed) driven by the engine's real
// model store with a catalogue served on 127.0.0.1, the offer fetched again when the first model gets
// installed and after a delete, what Return does in each stage, "Use" choosing the model, the delete asked
// first, the download that fails at once, and the root view presenting and closing it.
#include "CatalogueServer.h"
#include "SettingsHelpers.h"
#include "SpeechModels.h"

#include "sheets/ModelOptInSheet.h"
#include "shell/RootView.h"

#include "Job.h"
#include "Prompts.h"
#include "SettingFields.h"

#include <QJsonArray>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

namespace {

// Collects the names from this fixed list, in the list's own order rather than the order on
// screen, so the QStringList comparisons below depend only on which buttons show. A name with no
// matching child is skipped. isVisibleTo(sheet) judges visibility relative to the sheet, so the
// check works before the sheet is exposed.
QStringList visibleButtons(QDialog* sheet) {
    QStringList out;
    for (const char* name : {"button_delete_model", "button_close", "button_cancel", "button_done",
                             "cancelDownload", "button_download_model"}) {
        auto* b = sheet->findChild<QPushButton*>(QString::fromLatin1(name));
        if (b && b->isVisibleTo(sheet))
            out << QString::fromLatin1(name);
    }
    return out;
}

// How many visible buttons read "Cancel".
int cancelButtons(QDialog* sheet) {
    int n = 0;
    // Matches on the shown text rather than the object name, so two differently named buttons that
    // both read Cancel are both counted. The tests expect exactly one.
    for (QPushButton* b : sheet->findChildren<QPushButton*>())
        n += b->isVisibleTo(sheet) && b->text() == Strings::text(QStringLiteral("button_cancel")) ? 1 : 0;
    return n;
}

// Both lookups go by object name and give null when no such child exists; the tests use the result
// without a null check.
QLabel* caption(QDialog* sheet) {
    return sheet->findChild<QLabel*>(QStringLiteral("progressCaption"));
}
QProgressBar* bar(QDialog* sheet) {
    return sheet->findChild<QProgressBar*>(QStringLiteral("progress"));
}

// The empty height between the lowest visible text or bar and the buttons: the sheet is as tall as what
// it holds, with no empty area under it.
int emptyAboveButtons(QDialog* sheet) {
    // The gap starts at the sheet's full height, so if no button is visible the result is the
    // space down to the bottom edge. Only direct children are looked at.
    int content = 0;
    int buttons = sheet->height();
    for (QWidget* w : sheet->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isVisibleTo(sheet))
            continue;
        if (qobject_cast<QPushButton*>(w))
            buttons = std::min(buttons, w->geometry().top());
        else
            content = std::max(content, w->geometry().bottom() + 1);
    }
    return buttons - content;
}
// The layout's spacing twice and the gap of 8 above the buttons, and a little.
constexpr int mostEmptyAboveButtons = 40;

// Builds the expected detail from the same string key and the same Job::byteCount formatting the
// sheet is checked against, so the tests never depend on the wording or on how the size is
// printed.
QString offerText(qint64 bytes, const QString& host) {
    return Strings::text(QStringLiteral("msg_model_offer"),
                         {{QStringLiteral("size"), Job::byteCount(bytes)}, {QStringLiteral("host"), host}});
}

// Shapes a models.offer reply for the fixture to script: bytes becomes downloadBytes and disk
// becomes diskBytes, both under "result".
QJsonObject offerAnswer(const QString& key, bool installed, const QString& host, qint64 bytes, qint64 disk) {
    return QJsonObject{{QStringLiteral("result"), QJsonObject{{"key", key},
                                                              {"installed", installed},
                                                              {"host", host},
                                                              {"downloadBytes", bytes},
                                                              {"diskBytes", disk}}}};
}

// Presses Return on the sheet as a user does.
void pressReturn(QDialog* sheet) {
    QTest::keyClick(sheet, Qt::Key_Return);
}

} // namespace

class TestModelOptIn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and every data row, so each starts from the state
    // Strings::reset leaves.
    void init() { Strings::reset(); }

    void offerDownloadInstallDeleteOfferAgain();
    void progressAndFailures_data();
    void progressAndFailures();
    void downloadRefusedAtOnce();
    void installedBeforeTheOfferArrives();
    void withoutListOrOffer();
    void aModelThatCannotRunIsNotOffered();
    void theModelInUseIsNotOfferedForUse();
    void emptyHostStaysEmpty();
    void returnInEachStage_data();
    void returnInEachStage();
    void refetchOnlyWhenTheFirstModelIsInstalled_data();
    void refetchOnlyWhenTheFirstModelIsInstalled();
    void closingWhileDownloadingLetsItRun();
    void useChoosesTheModel_data();
    void useChoosesTheModel();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void rootViewPresentsAndCloses();
};

void TestModelOptIn::offerDownloadInstallDeleteOfferAgain() {
    // The real engine fetches its catalogue from this local server; an empty address means the
    // server did not start, and everything after would fail for that reason alone.
    CatalogueServer server;
    QVERIFY(!server.address.isEmpty());
    // A whisper-cli is present (any program stands for it here), so the engine offers its models.
    ViewFixture f({{"VAMBER_MODEL_CATALOG", server.address},
                   {"SSL_CERT_FILE", server.caFile},
                   {"VAMBER_WHISPER_CLI", "/bin/true"}});
    f.boot();
    // After boot the models part must already hold the answer to the engine's model list.
    QVERIFY(f.model->modelsPart().modelsInfo());
    // The system's built-in model may already be there.
    const bool hadInstalled = !f.model->modelsPart().modelsInfo()->installed().empty();
    ModelOptInSheet sheet(*f.model, QStringLiteral("tiny"));
    // The spy is made before open() so that a fetch finishing at once is still recorded.
    QSignalSpy fetched(&sheet, &ModelOptInSheet::offerFetched);
    sheet.open();
    // The real engine answers through the local server, so the offer can take a while and gets a
    // 10 second wait.
    QTRY_VERIFY_WITH_TIMEOUT(!fetched.isEmpty(), 10000);
    QVERIFY(sheet.offer());
    // The host shown in the offer comes from the catalogue's address, which here is the loopback
    // server.
    QCOMPARE(sheet.offer()->host, QStringLiteral("127.0.0.1"));
    QCOMPARE(sheet.stage(), ModelOptInSheet::Stage::Offer);
    QCOMPARE(sheet.findChild<QLabel*>("detail")->text(), offerText(CatalogueServer::modelSize, "127.0.0.1"));
    QCOMPARE(sheet.findChild<QLabel*>("modelName")->text(), Strings::text("transcription_model_tiny"));
    QCOMPARE(visibleButtons(&sheet), (QStringList{"button_cancel", "button_download_model"}));
    // QTRY lets the layout settle after the sheet is shown; on failure the message prints the
    // measured gap.
    QTRY_VERIFY2(emptyAboveButtons(&sheet) <= mostEmptyAboveButtons,
                 qPrintable(QString::number(emptyAboveButtons(&sheet))));

    QList<int> values;
    // Records every value the bar takes during the real download, so the range check after it
    // covers values that pass by too fast to see.
    connect(bar(&sheet), &QProgressBar::valueChanged, this, [&](int v) { values << v; });
    sheet.findChild<QPushButton*>("button_download_model")->click();
    // At once, before any answer: the bar at 0 and the starting text.
    QCOMPARE(sheet.stage(), ModelOptInSheet::Stage::Downloading);
    QVERIFY(bar(&sheet)->isVisibleTo(&sheet));
    QCOMPARE(bar(&sheet)->value(), 0);
    QCOMPARE(caption(&sheet)->text(), Strings::text("status_model_starting"));
    QCOMPARE(visibleButtons(&sheet), (QStringList{"button_close", "cancelDownload"}));
    QCOMPARE(cancelButtons(&sheet), 1);
    // Taller by the bar and its caption, which stay clear of the buttons.
    QTRY_VERIFY2(emptyAboveButtons(&sheet) <= mostEmptyAboveButtons && emptyAboveButtons(&sheet) > 0,
                 qPrintable(QString::number(emptyAboveButtons(&sheet))));

    // A real download through the local server can take longer than the offer, hence 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(sheet.stage(), ModelOptInSheet::Stage::Installed, 20000);
    // The bar runs from 0 to 1000, a fraction of 0.05 showing as 50, so no reported fraction may
    // push it outside that range.
    for (int v : values)
        QVERIFY(v >= 0 && v <= 1000);
    // Nothing is chosen, so the engine's default transcribes: now the one model installed, which the sheet
    // shows as in use instead of offering it for use.
    QTRY_COMPARE(f.model->modelsPart().modelInUse(), QStringLiteral("tiny"));
    QCOMPARE(visibleButtons(&sheet), (QStringList{"button_delete_model", "button_close"}));
    QCOMPARE(caption(&sheet)->text(), Strings::text("status_model_in_use"));
    QVERIFY(!bar(&sheet)->isVisibleTo(&sheet));
    // Until the second fetch lands, the offer may still say not installed, so the expected size is
    // diskBytes from an installed offer and otherwise the catalogue's model size.
    QCOMPARE(sheet.findChild<QLabel*>("detail")->text(),
             Strings::text("msg_model_installed",
                           {{"size", Job::byteCount(sheet.offer() && sheet.offer()->installed
                                                        ? sheet.offer()->diskBytes
                                                        : CatalogueServer::modelSize)}}));
    if (!hadInstalled) {
        // No model was installed before: the installation fetches the offer again, and it says installed.
        QTRY_VERIFY_WITH_TIMEOUT(sheet.offer() && sheet.offer()->installed, 10000);
        // Two requests: the one made at open and the one the first installation started.
        QCOMPARE(f.requestsOf(QStringLiteral("models.offer")).size(), 2);
    }
    // Downloading chose nothing; closing leaves it so.
    sheet.findChild<QPushButton*>("button_close")->click();
    QVERIFY(!sheet.isVisible());
    // Waiting for a later request to finish means any settings.set the close might have sent would
    // already be logged.
    QCoro::waitFor(f.model->sessionPart().reloadSettings());
    QCOMPARE(f.requestsOf(QStringLiteral("settings.set")).size(), 0);

    // Opened again, the offer itself says installed; a delete asks first, keeps the sheet open, and the
    // offer is fetched again once the list says the model is gone.
    ModelOptInSheet again(*f.model, QStringLiteral("tiny"));
    QSignalSpy fetchedAgain(&again, &ModelOptInSheet::offerFetched);
    again.open();
    // Exactly one fetch: opening an already installed model does not fetch a second time.
    QTRY_COMPARE_WITH_TIMEOUT(fetchedAgain.size(), 1, 10000);
    QVERIFY(again.offer() && again.offer()->installed);
    QCOMPARE(again.stage(), ModelOptInSheet::Stage::Installed);
    QCOMPARE(again.findChild<QLabel*>("detail")->text(),
             Strings::text("msg_model_installed", {{"size", Job::byteCount(CatalogueServer::modelSize)}}));
    // Counted now, so the check after the delete can expect exactly one more fetch than this.
    const int offers = f.requestsOf(QStringLiteral("models.offer")).size();
    again.findChild<QPushButton*>("button_delete_model")->click();
    QTRY_VERIFY(again.deleteConfirmation() && again.deleteConfirmation()->isVisible());
    // The question box has its own button with the same object name as the sheet's delete button;
    // this one confirms.
    again.deleteConfirmation()->findChild<QPushButton*>("button_delete_model")->click();
    // The delete request must reach the engine before the stage can return to Offer.
    QVERIFY(f.waitForRequests(QStringLiteral("models.delete"), 1));
    QTRY_COMPARE_WITH_TIMEOUT(again.stage(), ModelOptInSheet::Stage::Offer, 10000);
    QVERIFY(again.isVisible());
    QVERIFY(again.offer() && !again.offer()->installed);
    // The delete leads to exactly one new offer fetch.
    QCOMPARE(f.requestsOf(QStringLiteral("models.offer")).size(), offers + 1);
    QCOMPARE(visibleButtons(&again), (QStringList{"button_cancel", "button_download_model"}));
    QCOMPARE(again.findChild<QLabel*>("detail")->text(), offerText(CatalogueServer::modelSize, "127.0.0.1"));
    // No step of the whole sequence may have logged an error in the session.
    QVERIFY(StateFixture::errorLines(f.model->sessionPart().log()).isEmpty());
}

void TestModelOptIn::progressAndFailures_data() {
    QTest::addColumn<QJsonObject>("end"); // the model.state event that ends the download
    QTest::addColumn<QString>("notice");  // "@key": that text
    // True means the ended download is shown in the warning ink, false in the secondary ink.
    QTest::addColumn<bool>("failure");
    // A failure that carries a message shows that message as it stands.
    QTest::newRow("failed with a message")
        << QJsonObject{{"key", "tiny"}, {"state", "failed"}, {"message", "Checksum mismatch."}}
        << "Checksum mismatch." << true;
    // A failure without a message shows the failed text with the network error as its reason; see
    // the mapping of "@failed" in the test below.
    QTest::newRow("failed without a message")
        << QJsonObject{{"key", "tiny"}, {"state", "failed"}} << "@failed" << true;
    // Cancelling is not a failure: the notice uses the cancelled status text in the secondary ink.
    QTest::newRow("cancelled") << QJsonObject{{"key", "tiny"}, {"state", "cancelled"}}
                               << "@status_model_cancelled" << false;
}

void TestModelOptIn::progressAndFailures() {
    QFETCH(QJsonObject, end);
    QFETCH(QString, notice);
    QFETCH(bool, failure);
    ViewFixture f;
    f.startEngine();
    // The list says tiny is not installed, so the sheet opens on the offer.
    f.script(QStringLiteral("models.list"),
             QJsonObject{{"result", modelsAnswer({{QStringLiteral("tiny"), 1000, false}})}}, 0);
    f.script(QStringLiteral("models.offer"), offerAnswer("tiny", false, "models.example.org", 1000, 1200), 0);
    // The held download request never gets an answer, so the test drives the download's course
    // alone, through emitted events.
    f.control(QStringLiteral("test.hold"), QJsonObject{{"method", "models.download"}});
    f.boot();
    ModelOptInSheet sheet(*f.model, QStringLiteral("tiny"));
    QSignalSpy fetched(&sheet, &ModelOptInSheet::offerFetched);
    sheet.open();
    QTRY_VERIFY_WITH_TIMEOUT(!fetched.isEmpty(), 10000);
    sheet.findChild<QPushButton*>("button_download_model")->click();
    // The events are emitted only once the engine has the request, so they belong to a running
    // download.
    QVERIFY(f.waitForRequests(QStringLiteral("models.download"), 1));
    // The first event tells of no bytes yet: still starting.
    f.emitEvent(QStringLiteral("model.progress"),
                {{"key", "tiny"}, {"downloaded", 0}, {"total", 140'000'000}, {"fraction", 0.0}});
    // A fraction of 0.05 on the bar's 0 to 1000 scale is 50, checked next.
    f.emitEvent(QStringLiteral("model.progress"),
                {{"key", "tiny"}, {"downloaded", 7'000'000}, {"total", 140'000'000}, {"fraction", 0.05}});
    QTRY_COMPARE(bar(&sheet)->value(), 50);
    QCOMPARE(caption(&sheet)->text(),
             Strings::text("status_model_received", {{"received", Job::byteCount(7'000'000)},
                                                     {"total", Job::byteCount(140'000'000)}}));
    // Received bytes replace the starting text.
    QVERIFY(caption(&sheet)->text() != Strings::text("status_model_starting"));
    QCOMPARE(cancelButtons(&sheet), 1);
    // Bytes that move the bar by less than a step still show.
    f.emitEvent(QStringLiteral("model.progress"),
                {{"key", "tiny"}, {"downloaded", 7'100'000}, {"total", 140'000'000}, {"fraction", 0.05}});
    QTRY_COMPARE(caption(&sheet)->text(),
                 Strings::text("status_model_received", {{"received", Job::byteCount(7'100'000)},
                                                         {"total", Job::byteCount(140'000'000)}}));
    // A fraction of 0.45 gives 450.
    f.emitEvent(QStringLiteral("model.progress"),
                {{"key", "tiny"}, {"downloaded", 63'000'000}, {"total", 140'000'000}, {"fraction", 0.45}});
    QTRY_COMPARE(bar(&sheet)->value(), 450);
    // A progress event beyond the end is held at the end.
    f.emitEvent(QStringLiteral("model.progress"),
                {{"key", "tiny"}, {"downloaded", 2}, {"total", 1}, {"fraction", 2.0}});
    QTRY_COMPARE(bar(&sheet)->value(), 1000);

    // The row's ending event takes the sheet back to the offer, with a notice.
    f.emitEvent(QStringLiteral("model.state"), end);
    QTRY_COMPARE(sheet.stage(), ModelOptInSheet::Stage::Offer);
    // Turns the data column into the expected text: a plain string stays as it is, "@failed" is
    // the failed text with the network reason, and any other "@key" is the text for that key.
    QString text = notice;
    if (notice == QLatin1String("@failed"))
        text = Strings::text("status_model_failed", {{"reason", Strings::text("model_error_network")}});
    else if (notice.startsWith(u'@'))
        text = Strings::text(notice.mid(1));
    // After the end the bar hides while the caption stays to carry the notice.
    QVERIFY(!bar(&sheet)->isVisibleTo(&sheet));
    QVERIFY(caption(&sheet)->isVisibleTo(&sheet));
    QCOMPARE(caption(&sheet)->text(), text);
    // The ink tells a failure from a cancel; the text alone is not enough.
    QCOMPARE(caption(&sheet)->palette().color(QPalette::WindowText),
             Theme::ink(failure ? Theme::Ink::Warning : Theme::Ink::Secondary));
    QCOMPARE(visibleButtons(&sheet), (QStringList{"button_cancel", "button_download_model"}));
    // Downloading again clears the notice at once.
    sheet.findChild<QPushButton*>("button_download_model")->click();
    QCOMPARE(caption(&sheet)->text(), Strings::text("status_model_starting"));
    // The models part drops its notice for tiny as the new download starts, not only in what the
    // sheet shows.
    QVERIFY(!f.model->modelsPart().modelNotices().contains("tiny"));
}

void TestModelOptIn::downloadRefusedAtOnce() {
    ViewFixture f;
    f.startEngine();
    f.script(QStringLiteral("models.list"),
             QJsonObject{{"result", modelsAnswer({{QStringLiteral("tiny"), 1000, false}})}}, 0);
    // Every download request is answered with this error, so the download fails before any
    // progress event.
    f.scriptError(QStringLiteral("models.download"), 7, QStringLiteral("No space left for the model."));
    f.boot();
    ModelOptInSheet sheet(*f.model, QStringLiteral("tiny"));
    sheet.open();
    sheet.findChild<QPushButton*>("button_download_model")->click();
    // The stage turns to Downloading on the click itself, before the error arrives.
    QCOMPARE(sheet.stage(), ModelOptInSheet::Stage::Downloading);
    // Never left showing a download that is not running.
    QTRY_COMPARE(sheet.stage(), ModelOptInSheet::Stage::Offer);
    // The engine's error message is shown as it stands, in the warning ink.
    QCOMPARE(caption(&sheet)->text(), QStringLiteral("No space left for the model."));
    QCOMPARE(caption(&sheet)->palette().color(QPalette::WindowText), Theme::ink(Theme::Ink::Warning));
    QVERIFY(sheet.findChild<QPushButton*>("button_download_model")->isVisibleTo(&sheet));
}

void TestModelOptIn::installedBeforeTheOfferArrives() {
    ViewFixture f;
    f.startEngine();
    // The list alone says base is installed and gives its size on disk as 5,000,000.
    f.script(QStringLiteral("models.list"),
             QJsonObject{{"result", modelsAnswer({{QStringLiteral("base"), 1000, true}}, true, false, 1.0,
                                                 QJsonObject{{"base", 5'000'000}})}},
             0);
    // The offer request is held, so the sheet must work from the list alone.
    f.control(QStringLiteral("test.hold"), QJsonObject{{"method", "models.offer"}});
    f.boot();
    ModelOptInSheet sheet(*f.model, QStringLiteral("base"));
    sheet.open();
    // Waiting for the request proves the sheet asked for the offer, and the hold means no answer
    // came.
    QVERIFY(f.waitForRequests(QStringLiteral("models.offer"), 1));
    QVERIFY(!sheet.offer());
    // With no offer at all, the list alone puts the sheet in the installed stage, and the detail
    // uses the list's size on disk.
    QCOMPARE(sheet.stage(), ModelOptInSheet::Stage::Installed);
    QCOMPARE(sheet.findChild<QLabel*>("detail")->text(),
             Strings::text("msg_model_installed", {{"size", Job::byteCount(5'000'000)}}));
}

void TestModelOptIn::withoutListOrOffer() {
    ViewFixture f;
    f.startEngine();
    // Both the list and the offer fail, so the sheet has nothing but the model key.
    f.script(QStringLiteral("models.list"),
             QJsonObject{{"error", QJsonObject{{"code", 3}, {"message", "no"}}}}, 0);
    f.script(QStringLiteral("models.offer"),
             QJsonObject{{"error", QJsonObject{{"code", 3}, {"message", "no"}}}}, 0);
    f.boot();
    QVERIFY(!f.model->modelsPart().modelsInfo());
    // Errors already logged by the boot are counted, so the check at the end sees only those added
    // by the sheet.
    const int errors = StateFixture::errorLines(f.model->sessionPart().log()).size();
    ModelOptInSheet sheet(*f.model, QStringLiteral("large-v3-turbo"));
    QSignalSpy fetched(&sheet, &ModelOptInSheet::offerFetched);
    sheet.open();
    QTRY_VERIFY_WITH_TIMEOUT(!fetched.isEmpty(), 10000);
    QVERIFY(!sheet.offer());
    QCOMPARE(sheet.stage(), ModelOptInSheet::Stage::Offer);
    // Without an offer, the detail falls back to a size of 0 and the unknown host text.
    QCOMPARE(sheet.findChild<QLabel*>("detail")->text(), offerText(0, Strings::text("model_host_unknown")));
    // The name's string key comes from the model key with hyphens turned into underscores:
    // "large-v3-turbo" becomes "transcription_model_large_v3_turbo".
    QCOMPARE(sheet.findChild<QLabel*>("modelName")->text(),
             Strings::text("transcription_model_large_v3_turbo"));
    QCOMPARE(visibleButtons(&sheet), (QStringList{"button_cancel", "button_download_model"}));
    // A failed offer is neither logged nor reported.
    QCOMPARE(StateFixture::errorLines(f.model->sessionPart().log()).size(), errors);
}

// The engine says the model cannot run here: the sheet says what is missing and offers no download.
void TestModelOptIn::aModelThatCannotRunIsNotOffered() {
    ViewFixture f;
    f.startEngine();
    QJsonObject info = modelsAnswer({{QStringLiteral("tiny"), 2'000'000, false}});
    // QJsonArray and QJsonObject are values, so each edited copy must be written back with replace
    // and insert, or the scripted list would not change.
    QJsonArray models = info.value("models").toArray();
    QJsonObject tiny = models.first().toObject();
    tiny.insert("runnable", false);
    tiny.insert("unavailableReason", "Needs whisper-cli");
    models.replace(0, tiny);
    info.insert("models", models);
    f.script(QStringLiteral("models.list"), QJsonObject{{"result", info}}, 0);
    f.script(QStringLiteral("models.offer"), offerAnswer("tiny", false, "127.0.0.1", 2'000'000, 2'100'000),
             0);
    f.boot();
    ModelOptInSheet sheet(*f.model, QStringLiteral("tiny"));
    QSignalSpy fetched(&sheet, &ModelOptInSheet::offerFetched);
    sheet.open();
    QTRY_VERIFY_WITH_TIMEOUT(!fetched.isEmpty(), 10000);
    // The only way out is Cancel; no download button appears.
    QCOMPARE(visibleButtons(&sheet), QStringList{"button_cancel"});
    // The engine's reason takes the place of the offer text.
    QCOMPARE(sheet.findChild<QLabel*>("detail")->text(), QStringLiteral("Needs whisper-cli"));
    pressReturn(&sheet);
    // Return must not start a download that has no button.
    QVERIFY(f.requestsOf(QStringLiteral("models.download")).isEmpty());
}

// The model that transcribes now (here the engine's default, nothing being chosen) says so and offers no
// "Use"; another installed model does.
void TestModelOptIn::theModelInUseIsNotOfferedForUse() {
    ViewFixture f;
    f.startEngine();
    f.script(QStringLiteral("models.list"),
             QJsonObject{{"result", modelsAnswer({{QStringLiteral("base"), 1000, true},
                                                  {QStringLiteral("small"), 2000, true}})}},
             0);
    // An empty transcriptionModel means nothing is chosen, so the engine's default, base here, is
    // the model in use.
    f.scriptSettings({{QStringLiteral("transcriptionModel"), QString()}});
    f.boot();
    for (const char* key : {"base", "small"}) {
        const bool inUse = QLatin1String(key) == QLatin1String("base");
        // Scripted once per loop turn, so each sheet's offer names its own key.
        f.script(QStringLiteral("models.offer"), offerAnswer(key, true, "h.example", 1000, 1000));
        ModelOptInSheet sheet(*f.model, QString::fromLatin1(key));
        QSignalSpy fetched(&sheet, &ModelOptInSheet::offerFetched);
        sheet.open();
        QTRY_VERIFY_WITH_TIMEOUT(!fetched.isEmpty(), 10000);
        QCOMPARE(sheet.stage(), ModelOptInSheet::Stage::Installed);
        if (inUse) {
            QCOMPARE(visibleButtons(&sheet), (QStringList{"button_delete_model", "button_close"}));
            QVERIFY(caption(&sheet)->isVisibleTo(&sheet));
            QCOMPARE(caption(&sheet)->text(), Strings::text("status_model_in_use"));
        } else {
            // Only the model not in use shows button_done, the "Use" button, and it has no in-use
            // caption.
            QCOMPARE(visibleButtons(&sheet),
                     (QStringList{"button_delete_model", "button_close", "button_done"}));
            QVERIFY(!caption(&sheet)->isVisibleTo(&sheet));
        }
    }
}

void TestModelOptIn::emptyHostStaysEmpty() {
    ViewFixture f({{"VAMBER_WHISPER_CLI", "/bin/true"}}); // the model can run here
    f.startEngine();
    // The offer names an empty host on purpose.
    f.script(QStringLiteral("models.offer"), offerAnswer("tiny", false, "", 2'000'000, 2'100'000), 0);
    f.boot();
    ModelOptInSheet sheet(*f.model, QStringLiteral("tiny"));
    QSignalSpy fetched(&sheet, &ModelOptInSheet::offerFetched);
    sheet.open();
    QTRY_VERIFY_WITH_TIMEOUT(!fetched.isEmpty(), 10000);
    // The empty host goes into the text as empty; it is not replaced by the unknown host text.
    QCOMPARE(sheet.findChild<QLabel*>("detail")->text(), offerText(2'000'000, QString()));
    QVERIFY(!sheet.findChild<QLabel*>("detail")->text().contains(Strings::text("model_host_unknown")));
}

void TestModelOptIn::returnInEachStage_data() {
    QTest::addColumn<QString>("stage");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("downloads"); // models.download requests after Return
    QTest::addColumn<int>("chooses");   // settings.set requests after Return
    // In the installed stage, Return uses the model: the sheet closes as accepted after one
    // settings.set.
    QTest::newRow("installed: use") << "installed" << true << 0 << 1;
    // In the offer stage, Return starts one download and the sheet stays open.
    QTest::newRow("offer: download") << "offer" << false << 1 << 0;
    // While downloading, Return does nothing at all.
    QTest::newRow("downloading: nothing") << "downloading" << false << 0 << 0;
}

void TestModelOptIn::returnInEachStage() {
    QFETCH(QString, stage);
    QFETCH(bool, closes);
    QFETCH(int, downloads);
    QFETCH(int, chooses);
    ViewFixture f;
    f.startEngine();
    f.script(QStringLiteral("models.list"),
             QJsonObject{{"result", modelsAnswer({{QStringLiteral("tiny"), 1000, stage == "installed"}})}},
             0);
    f.script(QStringLiteral("models.offer"),
             offerAnswer("tiny", stage == "installed", "h.example", 1000, 1000), 0);
    f.boot();
    // A progress event for tiny, sent with no sheet open, is enough for the models part to count a
    // download as running; the next check needs that before the sheet opens.
    if (stage == QLatin1String("downloading"))
        f.emitEvent(QStringLiteral("model.progress"),
                    {{"key", "tiny"}, {"downloaded", 1}, {"total", 4}, {"fraction", 0.25}});
    QTRY_COMPARE(f.model->modelsPart().modelDownloads().contains("tiny"),
                 stage == QLatin1String("downloading"));
    QWidget window;
    // A shown parent window gives the sheet a real window to open over, so focus and key events
    // behave as for a user.
    QVERIFY(showAt(&window, QSize(900, 620)));
    // The window owns the sheet, so the heap allocation is freed along with the window.
    auto* sheet = new ModelOptInSheet(*f.model, QStringLiteral("tiny"), &window);
    QSignalSpy fetched(sheet, &ModelOptInSheet::offerFetched);
    QSignalSpy finished(sheet, &QDialog::finished);
    sheet->open();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    QTRY_VERIFY_WITH_TIMEOUT(!fetched.isEmpty(), 10000);
    // Focus on a button that Return must not press.
    sheet->findChild<QPushButton*>(stage == QLatin1String("offer") ? "button_cancel" : "button_close")
        ->setFocus();
    // In the installed stage focus moves on to Delete, which Return must not press either; the
    // models.delete count checked below stays 0.
    if (stage == QLatin1String("installed"))
        sheet->findChild<QPushButton*>("button_delete_model")->setFocus();
    pressReturn(sheet);
    if (closes) {
        QTRY_COMPARE(finished.size(), 1);
        // The sheet closes as accepted, which a plain close would not give.
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    }
    if (downloads > 0)
        QVERIFY(f.waitForRequests(QStringLiteral("models.download"), downloads));
    // Actions start on the next turn of the event loop: let it pass, then a later request proves that any
    // download Return started was sent before it.
    ViewFixture::settle();
    // This later request proves the earlier ones are already logged when the counts are read.
    QCoro::waitFor(f.model->modelsPart().reloadModels());
    QCOMPARE(f.requestsOf(QStringLiteral("models.download")).size(), downloads);
    QCOMPARE(f.requestsOf(QStringLiteral("models.delete")).size(), 0);
    QCOMPARE(f.requestsOf(QStringLiteral("settings.set")).size(), chooses);
    if (!closes) {
        // A stage that does not close must not finish the dialog in any way.
        QCOMPARE(finished.size(), 0);
        QVERIFY(sheet->isVisible());
    }
}

void TestModelOptIn::refetchOnlyWhenTheFirstModelIsInstalled_data() {
    QTest::addColumn<bool>("otherInstalled");
    QTest::addColumn<int>("offers");
    QTest::newRow("first model installed: fetched again") << false << 2;
    QTest::newRow("another already installed: not fetched") << true << 1;
}

void TestModelOptIn::refetchOnlyWhenTheFirstModelIsInstalled() {
    QFETCH(bool, otherInstalled);
    QFETCH(int, offers);
    ViewFixture f;
    f.startEngine();
    // Answered once, at boot: tiny not installed.
    f.script(QStringLiteral("models.list"),
             QJsonObject{{"result", modelsAnswer({{QStringLiteral("tiny"), 1000, false},
                                                  {QStringLiteral("base"), 1000, otherInstalled}})}},
             1);
    // The answer for the lists after that: tiny installed, base as the row sets it.
    f.script(QStringLiteral("models.list"),
             QJsonObject{{"result", modelsAnswer({{QStringLiteral("tiny"), 1000, true},
                                                  {QStringLiteral("base"), 1000, otherInstalled}})}},
             0);
    f.script(QStringLiteral("models.offer"), offerAnswer("tiny", false, "h.example", 1000, 1000), 0);
    f.boot();
    ModelOptInSheet sheet(*f.model, QStringLiteral("tiny"));
    QSignalSpy fetched(&sheet, &ModelOptInSheet::offerFetched);
    sheet.open();
    QTRY_VERIFY_WITH_TIMEOUT(!fetched.isEmpty(), 10000);
    QCOMPARE(sheet.stage(), ModelOptInSheet::Stage::Offer);
    // The reload brings the second list, in which tiny is installed.
    QCoro::waitFor(f.model->modelsPart().reloadModels());
    // The list itself turns the sheet installed, whatever the held offer says.
    QCOMPARE(sheet.stage(), ModelOptInSheet::Stage::Installed);
    // Once the engine has answered a later offer request, a fetch started by the change would be logged.
    QCoro::waitFor(f.model->modelsPart().fetchModelOffer(QStringLiteral("base")));
    ViewFixture::settle();
    // One request is taken off for the base fetch above. With no other model installed the count
    // is 3, so 3 − 1 = 2; with another installed it is 2, so 2 − 1 = 1.
    QCOMPARE(f.requestsOf(QStringLiteral("models.offer")).size() - 1, offers);
}

void TestModelOptIn::closingWhileDownloadingLetsItRun() {
    ViewFixture f;
    f.startEngine();
    f.script(QStringLiteral("models.list"),
             QJsonObject{{"result", modelsAnswer({{QStringLiteral("tiny"), 1000, false}})}}, 0);
    // The held download stays running, so the second sheet can find it still going.
    f.control(QStringLiteral("test.hold"), QJsonObject{{"method", "models.download"}});
    f.boot();
    // The first turn starts the download and cancels it. The second turn finds tiny still in
    // modelDownloads, since the held request never ended, opens straight into the downloading
    // stage and is only closed.
    for (const char* button : {"cancelDownload", "button_close"}) {
        ModelOptInSheet sheet(*f.model, QStringLiteral("tiny"));
        QSignalSpy finished(&sheet, &QDialog::finished);
        sheet.open();
        if (!f.model->modelsPart().modelDownloads().contains("tiny"))
            sheet.findChild<QPushButton*>("button_download_model")->click();
        // In both turns the sheet shows the downloading buttons, whether or not it started the
        // download itself.
        QCOMPARE(visibleButtons(&sheet), (QStringList{"button_close", "cancelDownload"}));
        QCOMPARE(cancelButtons(&sheet), 1);
        sheet.findChild<QPushButton*>(button)->click();
        if (QLatin1String(button) == QLatin1String("cancelDownload")) {
            // Stops the download and stays open.
            QVERIFY(f.waitForRequests(QStringLiteral("models.cancel"), 1));
            // The cancel names the model being downloaded.
            QCOMPARE(paramsOf(f, QStringLiteral("models.cancel")).first(), (QJsonObject{{"key", "tiny"}}));
            QCOMPARE(finished.size(), 0);
            QVERIFY(sheet.isVisible());
        } else {
            // Only closes: the download goes on.
            QCOMPARE(finished.size(), 1);
            QCoro::waitFor(f.model->modelsPart().reloadModels());
            // The single cancel is the first turn's; closing sent none.
            QCOMPARE(f.requestsOf(QStringLiteral("models.cancel")).size(), 1);
            // The download is still counted as running after the sheet has closed.
            QVERIFY(f.model->modelsPart().modelDownloads().contains("tiny"));
        }
    }
}

void TestModelOptIn::useChoosesTheModel_data() {
    QTest::addColumn<QString>("chosen"); // the model chosen before
    QTest::addColumn<bool>("byReturn");
    QTest::addColumn<int>("saves");
    QTest::newRow("another model chosen, Use clicked") << "tiny" << false << 1;
    QTest::newRow("another model chosen, Return") << "tiny" << true << 1;
    // The model in use offers no "Use": Return closes the sheet.
    QTest::newRow("already the chosen one") << "base" << true << 0;
}

void TestModelOptIn::useChoosesTheModel() {
    QFETCH(QString, chosen);
    QFETCH(bool, byReturn);
    QFETCH(int, saves);
    ViewFixture f({{"VAMBER_WHISPER_CLI", "/bin/true"}}); // the models can run here
    f.startEngine();
    f.script(QStringLiteral("models.list"),
             QJsonObject{{"result", modelsAnswer({{QStringLiteral("tiny"), 1000, true},
                                                  {QStringLiteral("base"), 2000, true}})}},
             0);
    f.boot();
    // Saves the row's choice first and waits until the settings reflect it, so the sheet opens
    // with that choice.
    f.model->sessionPart().saveSetting(Setting::transcriptionModel.with(chosen));
    QTRY_COMPARE(f.model->sessionPart().settings()->transcriptionModel, chosen);
    // Baseline count that includes the save just made, so only the sheet's own saves are counted
    // after it.
    const int before = f.requestsOf(QStringLiteral("settings.set")).size();
    QWidget window;
    QVERIFY(showAt(&window, QSize(900, 620)));
    auto* sheet = new ModelOptInSheet(*f.model, QStringLiteral("base"), &window);
    QSignalSpy finished(sheet, &QDialog::finished);
    sheet->open();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    QCOMPARE(sheet->stage(), ModelOptInSheet::Stage::Installed);
    // "Use" shows only when base is not the chosen model.
    QCOMPARE(sheet->findChild<QPushButton*>("button_done")->isVisible(), chosen != QLatin1String("base"));
    if (byReturn)
        pressReturn(sheet);
    else
        sheet->findChild<QPushButton*>("button_done")->click();
    QTRY_COMPARE(finished.size(), 1);
    // Saving closes the sheet as accepted; closing without saving is rejected.
    QCOMPARE(finished.first().first().toInt(), int(saves > 0 ? QDialog::Accepted : QDialog::Rejected));
    if (saves > 0) {
        QVERIFY(f.waitForRequests(QStringLiteral("settings.set"), before + saves));
        // The save sets transcriptionModel to the sheet's own model and nothing else.
        QCOMPARE(paramsOf(f, QStringLiteral("settings.set")).last(),
                 (QJsonObject{{"values", QJsonObject{{"transcriptionModel", "base"}}}}));
    }
    // A later request proves that nothing more was sent.
    QCoro::waitFor(f.model->modelsPart().reloadModels());
    QCOMPARE(f.requestsOf(QStringLiteral("settings.set")).size(), before + saves);
    // Every row ends with base chosen: either it was saved just now or it was already chosen.
    QCOMPARE(f.model->sessionPart().settings()->transcriptionModel, QStringLiteral("base"));
}

void TestModelOptIn::deleteAsksFirst_data() {
    QTest::addColumn<QString>("answer"); // how the question is answered
    QTest::addColumn<int>("deletes");
    QTest::newRow("Escape cancels") << "escape" << 0;
    QTest::newRow("Return presses Cancel, the default") << "return" << 0;
    QTest::newRow("Cancel") << "button_cancel" << 0;
    QTest::newRow("Delete") << "button_delete_model" << 1;
}

void TestModelOptIn::deleteAsksFirst() {
    QFETCH(QString, answer);
    QFETCH(int, deletes);
    ViewFixture f;
    f.startEngine();
    f.script(QStringLiteral("models.list"),
             QJsonObject{{"result", modelsAnswer({{QStringLiteral("medium"), 1'500'000'000, true}}, true,
                                                 false, 1.0, QJsonObject{{"medium", 1'533'000'000}})}},
             0);
    f.script(QStringLiteral("models.offer"),
             offerAnswer("medium", true, "h.example", 1'500'000'000, 1'533'000'000), 0);
    f.boot();
    QWidget window;
    QVERIFY(showAt(&window, QSize(900, 620)));
    auto* sheet = new ModelOptInSheet(*f.model, QStringLiteral("medium"), &window);
    QSignalSpy fetched(sheet, &ModelOptInSheet::offerFetched);
    QSignalSpy finished(sheet, &QDialog::finished);
    sheet->open();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    QTRY_VERIFY_WITH_TIMEOUT(!fetched.isEmpty(), 10000);
    sheet->findChild<QPushButton*>("button_delete_model")->click();
    // The question's box is expected to exist as soon as the click returns.
    QMessageBox* box = sheet->deleteConfirmation();
    QVERIFY(box);
    QVERIFY(QTest::qWaitForWindowExposed(box));
    // The settings' row asks the same: its title, the size on disk, Cancel the default.
    QCOMPARE(box->objectName(), QStringLiteral("title_delete_model"));
    QCOMPARE(box->text(), Strings::text("title_delete_model"));
    QCOMPARE(box->informativeText(),
             Strings::text("msg_delete_model", {{"size", Job::byteCount(1'533'000'000)}}));
    // Cancel is the default, so Return on the question deletes nothing.
    QCOMPARE(box->defaultButton()->objectName(), QStringLiteral("button_cancel"));
    // Window-modal: it blocks the sheet and its window rather than the whole application.
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    // Nothing is deleted while the question is up; a second press asks no second question.
    sheet->findChild<QPushButton*>("button_delete_model")->click();
    // A second press hands back the same box instead of making a new one.
    QCOMPARE(sheet->deleteConfirmation(), box);
    // QPointer turns null once the box is deleted, which shows that answering removes the question
    // in every row.
    QPointer<QMessageBox> alive(box);
    if (answer == QLatin1String("escape"))
        QTest::keyClick(box, Qt::Key_Escape);
    else if (answer == QLatin1String("return"))
        QTest::keyClick(box, Qt::Key_Return);
    else
        box->findChild<QPushButton*>(answer)->click();
    QTRY_VERIFY(alive.isNull());
    if (deletes > 0)
        QVERIFY(f.waitForRequests(QStringLiteral("models.delete"), deletes));
    // This later request makes sure any delete that was sent is logged before the count is read.
    QCoro::waitFor(f.model->modelsPart().reloadModels());
    QCOMPARE(f.requestsOf(QStringLiteral("models.delete")).size(), deletes);
    // Either way the sheet stays open.
    QCOMPARE(finished.size(), 0);
    QVERIFY(sheet->isVisible());
}

void TestModelOptIn::rootViewPresentsAndCloses() {
    ViewFixture f;
    f.boot();
    // The root view is built with the standard factories, so it picks the real opt-in sheet for
    // the request.
    RootView root(*f.model, ViewFactories::standard());
    QDialog* shown = nullptr;
    // Catches whichever dialog the root view presents, so the check can be on its type.
    connect(&root, &RootView::surfaceShown, this, [&](QDialog* d) { shown = d; });
    QVERIFY(showAt(&root, QSize(1020, 700)));
    // Setting the prompt alone, with no direct call on the view, must make the root view present
    // the sheet.
    f.model->promptsPart().setModelOptIn(Prompts::ModelOptInRequest{QStringLiteral("small")});
    QTRY_VERIFY(shown);
    // qobject_cast gives null if the view presented some other kind of dialog.
    auto* sheet = qobject_cast<ModelOptInSheet*>(shown);
    QVERIFY(sheet);
    QCOMPARE(sheet->modelKey(), QStringLiteral("small"));
    sheet->findChild<QPushButton*>("button_cancel")->click();
    // Cancelling the sheet clears the opt-in request in the prompts part.
    QTRY_VERIFY(!f.model->promptsPart().modelOptIn());
}

// QTEST_MAIN supplies main. The generated .moc file included after it is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestModelOptIn)
#include "Session.h"
#include "tst_modeloptin.moc"
