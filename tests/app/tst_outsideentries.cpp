// Requests from outside the window: the command line read into a request, and the running copy carrying
// out links, handed-over text and the download verbs, in process against the stand-in engine.
#include "Composition.h"
#include "DownloadQueue.h"
#include "Job.h"
#include "MediaServerProcess.h"
#include "StateFixture.h"

#include "ActivationChecks.h"
#include "LaunchRequest.h"
#include "OutsideEntries.h"

#include "ClipboardWatcher.h"
#include "Strings.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <algorithm>

// Declared as a metatype so that LaunchRequest::Verb can be a QTest column and be fetched with
// QFETCH.
Q_DECLARE_METATYPE(LaunchRequest::Verb)

namespace {

// Waits until the guard has given `count` answers.
bool waitForAnswers(FakeInstanceGuard& guard, int count) {
    // Polls for up to 15 seconds. guard.answers keeps growing over the whole test, so count is a
    // running total, not a count since the last receive.
    return QTest::qWaitFor([&] { return guard.answers.size() >= count; }, 15000);
}

// The text a refused verb writes to its error stream: the status_enter_url string in the current
// language, followed by a newline.
QString enterURL() {
    return Strings::text(QStringLiteral("status_enter_url")) + QLatin1Char('\n');
}

} // namespace

// Each test makes its own StateFixture and OutsideEntries. serve() connects the entries to the
// fixture's instance guard, and guard.receive() plays a message from another launch, whose answers
// pile up in guard.answers.
class TestOutsideEntries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test, so the texts start from Strings' reset state whatever language an
    // earlier test left.
    void init() { Strings::reset(); }

    // Each row gives the arguments and the verb, links, text and quality that parse() must give
    // back. "d" is the quality a download verb takes when no --quality is given.
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<LaunchRequest::Verb>("verb");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quality");
        using V = LaunchRequest::Verb;
        const QString d = "1080p";
        // No arguments at all mean reopening the window, with every field empty.
        QTest::newRow("nothing: reopen") << QStringList{} << V::Reopen << QStringList{} << ""
                                         << "";
        // Plain arguments become links in the order given and untouched, whatever their scheme.
        // Parsing filters nothing; the filtering happens when the links are carried out.
        QTest::newRow("links in order")
            << QStringList{"vamber://download?url=a", "mailto:x@y", "https://b.example/v"} << V::Open
            << QStringList{"vamber://download?url=a", "mailto:x@y", "https://b.example/v"} << ""
            << "";
        // The text keeps its blanks and newline: parse() does no trimming.
        QTest::newRow("text as given")
            << QStringList{"--download-text", "  a b\n"} << V::DownloadText << QStringList{} << "  a b\n"
            << "";
        // An empty text still parses as DownloadText. The refusal comes when it is carried out
        // (see the "text blank" row of verbs).
        QTest::newRow("blank text is read, refused later")
            << QStringList{"--download-text", ""} << V::DownloadText << QStringList{} << ""
            << "";
        QTest::newRow("download, default quality")
            << QStringList{"--download", "https://c.example/v"} << V::Download << QStringList{}
            << "https://c.example/v" << d;
        QTest::newRow("download at a quality")
            << QStringList{"--download", "https://c.example/v", "--quality", "audio"} << V::Download
            << QStringList{} << "https://c.example/v"
            << "audio";
        // The options may come in any order, and the "--name=value" form is accepted.
        QTest::newRow("quality first, with =")
            << QStringList{"--quality=360p", "--download=https://c.example/v"} << V::Download << QStringList{}
            << "https://c.example/v"
            << "360p";
        // The clipboard verb takes no value, so text stays empty and only the quality is filled
        // in.
        QTest::newRow("clipboard, default quality")
            << QStringList{"--download-clipboard"} << V::DownloadClipboard << QStringList{} << "" << d;
        QTest::newRow("clipboard at a quality") << QStringList{"--download-clipboard", "--quality", "4K"}
                                                << V::DownloadClipboard << QStringList{} << ""
                                                << "4K";
        QTest::newRow("help") << QStringList{"--help"} << V::Help << QStringList{} << ""
                              << "";
        QTest::newRow("version") << QStringList{"--version"} << V::Version << QStringList{} << ""
                                 << "";
        // Each of these becomes an Invalid row with every field empty, and parse() must set an
        // error for each. Qualities are case sensitive and must be known, --quality needs
        // --download or --download-clipboard and may appear once, only one verb is allowed, no
        // links may follow a verb, a verb needs its value, and unknown options are refused.
        for (const auto& [name, arguments] : std::initializer_list<std::pair<const char*, QStringList>>{
                 {"quality in another case", {"--download", "x", "--quality", "720P"}},
                 {"unknown quality", {"--download-clipboard", "--quality", "2160p"}},
                 {"quality without a verb", {"--quality", "720p"}},
                 {"quality with text", {"--download-text", "x", "--quality", "720p"}},
                 {"quality twice", {"--download", "x", "--quality", "720p", "--quality", "480p"}},
                 {"two verbs", {"--download", "x", "--download-clipboard"}},
                 {"a verb twice", {"--download", "x", "--download", "y"}},
                 {"links after a verb", {"--download", "x", "https://y.example"}},
                 {"missing value", {"--download"}},
                 {"unknown option", {"--bogus"}}}) {
            QTest::newRow(name) << arguments << V::Invalid << QStringList{} << ""
                                << "";
        }
    }
    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(LaunchRequest::Verb, verb);
        QFETCH(QStringList, links);
        QFETCH(QString, text);
        QFETCH(QString, quality);
        // parse() is static and needs no fixture or engine.
        const LaunchRequest r = LaunchRequest::parse(arguments);
        QCOMPARE(r.verb, verb);
        QCOMPARE(r.links, links);
        QCOMPARE(r.text, text);
        QCOMPARE(r.quality, quality);
        // The error is empty exactly when the verb is valid.
        QCOMPARE(r.error.isEmpty(), verb != LaunchRequest::Verb::Invalid);
    }

    void everyQualityIsTaken() {
        // The qualities run from 8K down to audio in this order, and parse() takes each one
        // spelled exactly as listed.
        const QStringList expected{"8K", "4K", "1440p", "1080p", "720p", "480p", "360p", "audio"};
        QCOMPARE(LaunchRequest::qualities(), expected);
        for (const QString& q : expected) {
            const LaunchRequest r = LaunchRequest::parse({"--download-clipboard", "--quality", q});
            QCOMPARE(r.verb, LaunchRequest::Verb::DownloadClipboard);
            QCOMPARE(r.quality, q);
        }
    }

    void helpListsTheVerbs() {
        const QString help = LaunchRequest::helpText();
        QVERIFY(help.startsWith("Usage: vamber [options] [links…]\n"));
        for (const char* part : {"--download <URL>", "--download-clipboard", "--download-text <TEXT>",
                                 "--quality <Q>", "--help", "--version", "links", "vamber://download"})
            QVERIFY2(help.contains(part), part);
        for (const QString& q : LaunchRequest::qualities())
            QVERIFY2(help.contains(q), qPrintable(q));
    }

    // Links and handed-over text wait for the end of the start, then go one after the other in the order
    // given, each at its own quality, for that download alone (a link without one, or with one that is
    // no quality, takes the Download tab's); what does not parse, or leads to no web address, is skipped.
    void linksWaitForTheStartAndKeepTheirOrder() {
        // The links and the text must be held until the boot, then started one at a time in the
        // order received. Each link uses its own quality or the tab's, and the tab's own choice is
        // never changed.
        StateFixture f;
        // The engine runs but the session is not booted, so the entries must wait.
        f.startEngine();
        // With askWhereToSave on, each start opens a save dialog, and saveAnswer lets that dialog
        // answer without blocking.
        f.scriptSettings({{"askWhereToSave", true}});
        // Holding download.start keeps each download under way while the next ones start.
        f.control("test.hold", {{"method", "download.start"}});
        f.fakes.fileDialogs.saveAnswer = f.path("out/chosen.mp4");
        OutsideEntries entries(*f.model);
        entries.serve(f.fakes.instanceGuard);

        // Of these ten links, five lead to a web address and are started. Those are the
        // percent-encoded one at 720p, the plain https one, the upper-case vamber link with
        // quality=audio, the one whose quality is no quality, and the last. The other five are
        // skipped: mailto, an empty url, a path other than download, a file address and
        // "--quality" as the address.
        f.fakes.instanceGuard.receive({
            "vamber://download?url=https%3A%2F%2Fa.example%2Fv%3Fx%3D1%26y%3D2&quality=720p",
            "mailto:someone@example.org", "https://b.example/w",
            "vamber://download?url=", "vamber://elsewhere?url=https%3A%2F%2Fz.example",
            "VAMBER://DOWNLOAD?url=https%3A%2F%2Fc.example%2Fx&quality=audio",
            "vamber://download?url=https%3A%2F%2Fq.example%2Fy&quality=..%2F..",
            "vamber://download?url=file%3A%2F%2F%2Fetc%2Fpasswd", "vamber://download?url=--quality",
            "https://last.example/z", // started after the two before were passed over
        });
        f.fakes.instanceGuard.receive({"--download-text", "  https://d.example/t \n"});
        // A later message answered proves the earlier ones were taken.
        f.fakes.instanceGuard.receive({});
        // Three answers: the links, the text and the empty reopen. Each is a default
        // InstanceAnswer, given at once, not after the downloads.
        QVERIFY(waitForAnswers(f.fakes.instanceGuard, 3));
        for (const InstanceAnswer& a : f.fakes.instanceGuard.answers)
            QCOMPARE(a, InstanceAnswer());
        // Before the boot nothing has happened: no session, no current download, no dialog, no
        // start, and the tab's quality still at 1080p.
        QVERIFY(!f.model->sessionPart().isReady());
        QVERIFY(!f.model->queuePart().currentDownload());
        QVERIFY(f.fakes.fileDialogs.calls.isEmpty());
        QVERIFY(f.requestsOf("download.start").isEmpty());
        QCOMPARE(f.model->compositionPart().format().quality, QString("1080p"));

        // The boot lets the waiting requests go: five links and one text make six starts.
        f.boot();
        QVERIFY(f.waitForRequests("download.start", 6));
        const QList<LoggedRequest> starts = f.requestsOf("download.start");
        QCOMPARE(starts.size(), 6);
        // What each link should start: its address, the quality sent and whether only audio.
        const QMap<QString, std::pair<QString, bool>> expected{
            {"https://a.example/v?x=1&y=2", {"720p", false}},
            {"https://b.example/w", {"1080p", false}}, // no quality: the tab's, not the link's before
            {"https://c.example/x", {"1080p", true}},
            {"https://q.example/y", {"1080p", false}}, // no quality at all: the tab's
            {"https://last.example/z", {"1080p", false}},
        };
        QStringList linkOrder;
        // Starts whose address is not in the map are left out of the order check; that leaves only
        // the text's start.
        for (const LoggedRequest& start : starts) {
            const QString url = start.params["url"].toString();
            if (!expected.contains(url))
                continue;
            linkOrder << url;
            QCOMPARE(start.params["quality"].toString(), expected[url].first);
            QCOMPARE(start.params["audioOnly"].toBool(), expected[url].second);
        }
        // The text and the links came as two requests: the links keep their order, the text (trimmed)
        // comes before, between or after them.
        QCOMPARE(linkOrder,
                 QStringList({"https://a.example/v?x=1&y=2", "https://b.example/w", "https://c.example/x",
                              "https://q.example/y", "https://last.example/z"}));
        // Exactly one start is not a link, and the check below shows it is the trimmed text.
        QCOMPARE(starts.size() - linkOrder.size(), 1);
        QVERIFY(std::any_of(starts.begin(), starts.end(),
                            [](const LoggedRequest& r) { return r.params["url"] == "https://d.example/t"; }));
        // Every one of them asked where to save it.
        QCOMPARE(f.fakes.fileDialogs.calls.size(), 6);
        // The Download tab's own choice never changed.
        QCOMPARE(f.model->compositionPart().format().quality, QString("1080p"));
        QCOMPARE(f.model->compositionPart().format().audioOnly, false);
    }

    // Ten links handed to a running copy that has a download under way: they start in the order given,
    // stand at the top of the queue in that order, ahead of the download they displaced, and the saved
    // queue keeps that order across a relaunch, where Start Waiting starts them in it again.
    void linksHandedOverKeepTheirOrderInTheQueue() {
        StateFixture f;
        // Booted first, so the handed-over links act at once rather than waiting.
        f.boot();
        // Held, so "earlier" stays the current download when the links arrive, and each link in
        // turn stays current until the next one starts.
        f.control("test.hold", {{"method", "download.start"}});
        const auto earlier = f.enqueue(QString("https://earlier.example/v"));
        QVERIFY(f.waitForRequests("download.start", 1));
        OutsideEntries entries(*f.model);
        entries.serve(f.fakes.instanceGuard);
        QStringList links;
        for (int n = 1; n <= 10; ++n)
            links << QString("https://h.example/%1").arg(n);
        // Ten links in one message give ten more starts, eleven in all.
        f.fakes.instanceGuard.receive(links);
        QVERIFY(f.waitForRequests("download.start", 11));
        QStringList started;
        // mid(1) skips the start of "earlier".
        for (const LoggedRequest& start : f.requestsOf("download.start").mid(1))
            started << start.params["url"].toString();
        QCOMPARE(started, links);

        QStringList rows;
        for (const auto& job : f.model->queuePart().jobs())
            rows << job->url();
        // The jobs list holds the links 1 to 9 and then "earlier". Link 10, started last, is the
        // current download.
        QCOMPARE(rows, links.mid(0, 9) + QStringList{earlier->url()});
        QCOMPARE(f.model->queuePart().currentDownload()->url(), links.last());
        QStringList saved;
        // The snapshot puts all eleven in order, the current one in its place: links 1 to 10, then
        // "earlier".
        for (const StoredRow& row : f.model->queuePart().queueSnapshot().items)
            saved << row.url;
        QCOMPARE(saved, links + QStringList{earlier->url()});
        // The last queue.save is read only once saving has stopped, and it must carry the
        // snapshot's order.
        QTRY_VERIFY(!f.model->queuePart().isSavingQueue());
        QStringList lastSave;
        for (const QJsonValue& row : f.requestsOf("queue.save").last().params["items"].toArray())
            lastSave << row.toObject()["url"].toString();
        QCOMPARE(lastSave, saved);

        // The engine is stopped and the model destroyed, then a new model is built on the same
        // services and locations, like a relaunch.
        QCoro::waitFor(f.model->engine().stop());
        f.model.reset();
        f.model = std::make_unique<AppModel>(f.fakes.services(), f.locations());
        f.boot();
        QStringList restored;
        for (const auto& job : f.model->queuePart().jobs())
            restored << job->url();
        QCOMPARE(restored, saved);
        const qsizetype before = f.requestsOf("download.start").size();
        // Held again, so startWaiting's eleven starts stay under way and are logged in the order
        // they were sent.
        f.control("test.hold", {{"method", "download.start"}});
        f.model->queuePart().startWaiting();
        QVERIFY(f.waitForRequests("download.start", int(before) + 11));
        QStringList again;
        for (const LoggedRequest& start : f.requestsOf("download.start").mid(before))
            again << start.params["url"].toString();
        QCOMPARE(again, saved);
    }

    // An empty quality= in the link makes the download use the first of the allowed qualities.
    void linkWithAnEmptyQualityTakesTheBestOne() {
        StateFixture f;
        f.boot();
        f.control("test.hold", {{"method", "download.start"}});
        OutsideEntries entries(*f.model);
        entries.serve(f.fakes.instanceGuard);
        // Checked first, so that first() below has an entry to read.
        QVERIFY(!f.model->compositionPart().allowedOptions().qualities.isEmpty());
        f.fakes.instanceGuard.receive({"vamber://download?url=https%3A%2F%2Fe.example&quality="});
        QVERIFY(f.waitForRequests("download.start", 1));
        QCOMPARE(f.requestsOf("download.start")[0].params["quality"].toString(),
                 f.model->compositionPart().allowedOptions().qualities.first());
    }

    // Each verb with good and bad input: its answer, what was downloaded at which quality, that the
    // verbs never ask where to save, and that a quality handed over leaves the Download tab's own.
    // "--download" answers at the download's end: its addresses lead nowhere (port 1), so it fails.
    void verbs_data() {
        // status is the exit status expected in the answer, "out" its output, "refused" whether
        // its error is enterURL(), and "dialogs" how many save dialogs opened.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("clipboard"); // "-": nothing on the clipboard
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("url");     // what is downloaded, "" for nothing
        QTest::addColumn<QString>("quality"); // the quality sent
        QTest::addColumn<bool>("audio");
        QTest::addColumn<int>("dialogs");
        // A digit is added for each row, so each row downloads its own address.
        const QString nowhere = "http://127.0.0.1:1/v";
        // The answer comes after the download fails: status 1, with the address and a newline as
        // output.
        QTest::newRow("download") << QStringList{"--download", nowhere + "1"} << "-" << 1 << nowhere + "1\n"
                                  << false << nowhere + "1"
                                  << "1080p" << false << 0;
        // The blanks around the address are trimmed before it is downloaded and printed; the
        // quality sent is 480p.
        QTest::newRow("download at 480p")
            << QStringList{"--download", " " + nowhere + "2\n", "--quality", "480p"} << "-" << 1
            << nowhere + "2\n"
            << false << nowhere + "2"
            << "480p" << false << 0;
        // --quality audio sends audioOnly with the Download tab's quality, which verbs() sets to
        // 720p.
        QTest::newRow("download audio")
            << QStringList{"--download", nowhere + "3", "--quality", "audio"} << "-" << 1 << nowhere + "3\n"
            << false << nowhere + "3"
            << "720p" << true << 0;
        // A blank address is refused with status 1 and nothing printed.
        QTest::newRow("download blank") << QStringList{"--download", " \n "} << "-" << 1 << "" << true << ""
                                        << "" << false << 0;
        // What is no web address is never downloaded, nor printed back.
        for (const QString& notAnAddress :
             {QString("-i"), QString("--quality"), QString("/etc/passwd"), QString("file:///etc/passwd"),
              QString("ftp://v.example/f"), QString("vamber://download?url=https%3A%2F%2Fv.example%2F9"),
              QString("javascript:alert(1)"), QString("https://")})
            QTest::addRow("download %s", qPrintable(notAnAddress))
                << QStringList{"--download", notAnAddress, "--quality", "360p"} << "-" << 1 << "" << true
                << ""
                << "" << false << 0;
        // The clipboard text is trimmed and answered at once with status 0, at the verb's default
        // 1080p and without a dialog.
        QTest::newRow("clipboard") << QStringList{"--download-clipboard"} << " https://v.example/4\n"
                                   << 0 << "" << false << "https://v.example/4"
                                   << "1080p" << false << 0;
        QTest::newRow("clipboard at 360p")
            << QStringList{"--download-clipboard", "--quality", "360p"} << "https://v.example/5" << 0 << ""
            << false << "https://v.example/5"
            << "360p" << false << 0;
        // Only http and https count. An ftp address on the clipboard is refused, and so is an
        // upper-case HTTPS.
        QTest::newRow("clipboard of another scheme")
            << QStringList{"--download-clipboard", "--quality", "360p"} << "ftp://v.example/6" << 1 << ""
            << true << ""
            << "" << false << 0;
        QTest::newRow("clipboard with a capital scheme")
            << QStringList{"--download-clipboard"} << "HTTPS://v.example/7" << 1 << "" << true << ""
            << "" << false << 0;
        QTest::newRow("clipboard empty")
            << QStringList{"--download-clipboard"} << "-" << 1 << "" << true << ""
            << "" << false << 0;
        // The text verb takes the tab's 720p, and it is the only verb that opens the save dialog.
        QTest::newRow("text") << QStringList{"--download-text", "\t https://v.example/8 \n"} << "-" << 0 << ""
                              << false << "https://v.example/8"
                              << "720p" << false << 1;
        QTest::newRow("text blank") << QStringList{"--download-text", " \n\t"} << "-" << 1 << "" << true << ""
                                    << "" << false << 0;
        // An unknown quality gives status 2, and the error starts with the quality named.
        QTest::newRow("invalid") << QStringList{"--download", "x", "--quality", "9K"} << "-" << 2 << ""
                                 << false << ""
                                 << "" << false << 0;
    }
    void verbs() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, clipboard);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(bool, refused);
        QFETCH(QString, url);
        QFETCH(QString, quality);
        QFETCH(bool, audio);
        QFETCH(int, dialogs);
        // Only a --download with a real address waits for its download to end before answering;
        // the other rows are answered at once.
        const bool answersAtTheEnd = arguments.first() == "--download" && !url.isEmpty();
        StateFixture f;
        f.startEngine();
        f.scriptSettings({{"askWhereToSave", true}});
        f.boot();
        // The starts are held in the other rows only, so a --download can fail and be answered.
        if (!answersAtTheEnd)
            f.control("test.hold", {{"method", "download.start"}});
        // The save panel, were it asked, would answer; only the text verb may ask it.
        f.fakes.fileDialogs.saveAnswer = f.path("out/chosen.mp4");
        // The tab's quality is moved to 720p, so a verb's default of 1080p can be told apart from
        // the tab's.
        FormatChoice format = f.model->compositionPart().format();
        format.quality = "720p";
        f.model->compositionPart().setFormat(format);
        if (clipboard != "-")
            f.fakes.clipboard.copy(clipboard);
        else
            f.fakes.clipboard.clear();
        OutsideEntries entries(*f.model);
        entries.serve(f.fakes.instanceGuard);

        f.fakes.instanceGuard.receive(arguments);
        QVERIFY(waitForAnswers(f.fakes.instanceGuard, 1));
        const InstanceAnswer answer = f.fakes.instanceGuard.answers.first();
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.out, out);
        // The error text depends on the row: enterURL for a refusal, the quality message for
        // status 2, or the failed download's message and a newline for --download.
        if (refused)
            QCOMPARE(answer.err, enterURL());
        else if (status == 2)
            QVERIFY(answer.err.startsWith("Unknown quality \"9K\""));
        else if (answersAtTheEnd)
            QCOMPARE(answer.err, f.model->queuePart().currentDownload()->state().message + "\n");
        else
            QCOMPARE(answer.err, QString());

        // Nothing was to be downloaded, so there must be no current download at all.
        if (url.isEmpty()) {
            // A later message answered: nothing of the first one is still on its way.
            f.fakes.instanceGuard.receive({});
            QVERIFY(waitForAnswers(f.fakes.instanceGuard, 2));
            QVERIFY(!f.model->queuePart().currentDownload());
        } else {
            QVERIFY(f.waitForRequests("download.start", 1));
            const LoggedRequest start = f.requestsOf("download.start").first();
            QCOMPARE(start.params["url"].toString(), url);
            QCOMPARE(start.params["quality"].toString(), quality);
            QCOMPARE(start.params["audioOnly"].toBool(), audio);
            QVERIFY(f.model->queuePart().currentDownload());
            // Rows answered at the end come from a download that failed at the unreachable port.
            if (answersAtTheEnd)
                QCOMPARE(f.model->queuePart().currentDownload()->state().kind, Job::State::Failed);
        }
        // The Download tab keeps its own quality, whatever was handed over.
        QCOMPARE(f.model->compositionPart().format().quality, QString("720p"));
        QCOMPARE(f.model->compositionPart().format().audioOnly, false);
        // The dialog count is the row's: 1 for the text verb, 0 for every other.
        QCOMPARE(f.fakes.fileDialogs.calls.size(), dialogs);
        QCOMPARE(f.requestsOf("download.start").size(), url.isEmpty() ? 0 : 1);
    }

    // "--download" says the title the engine found as soon as it is known (not the address), and answers
    // once its download ended: status 0 when the file is saved, 1 with the reason when it failed. The
    // title is printed once in all.
    void downloadVerbPrintsTheTitleThenTheOutcome() {
        // A local media server gives a page that downloads, a video held halfway, and an "open"
        // command that lets the held one go on.
        MediaServerProcess server;
        QVERIFY(server.start());
        StateFixture f;
        const QString out = f.path("out");
        f.startEngine();
        // The output folder is set before the boot, so the files are saved inside the fixture's
        // folder.
        f.control("settings.set", {{"values", QJsonObject{{"outputDir", out}}}});
        f.boot();
        OutsideEntries entries(*f.model);
        entries.serve(f.fakes.instanceGuard);
        FakeInstanceGuard& guard = f.fakes.instanceGuard;

        guard.receive({"--download", server.page, "--quality", "360p"});
        QVERIFY(QTest::qWaitFor([&] { return guard.answers.size() >= 1; }, 60000));
        // The title goes out as its own line before the answer. The answer itself is status 0 with
        // empty out and err.
        QCOMPARE(guard.outputs, QStringList{"A talk about testing\n"});
        QCOMPARE(guard.answers[0], (InstanceAnswer{0, {}, {}}));
        const std::shared_ptr<Job> job = f.model->queuePart().currentDownload();
        QVERIFY(job);
        QCOMPARE(job->state().kind, Job::State::Done);
        QVERIFY(job->outputPath() && QFileInfo(*job->outputPath()).size() > 0);
        QCOMPARE(f.requestsOf("download.start")[0].params["quality"].toString(), QString("360p"));
        // The handed-over 360p was sent, and the tab still shows 1080p.
        QCOMPARE(f.model->compositionPart().format().quality, QString("1080p"));

        // A download held halfway: its title is out while it still runs.
        guard.receive({"--download", server.heldVideo});
        // Waits for a second output line while the held download still runs.
        QVERIFY(QTest::qWaitFor([&] { return guard.outputs.size() >= 2; }, 60000));
        // No second answer yet: --download answers only once its download ends.
        QCOMPARE(guard.answers.size(), 1);
        const std::shared_ptr<Job> held = f.model->queuePart().currentDownload();
        QVERIFY(!held->state().isFinished());
        QCOMPARE(guard.outputs[1], held->title() + "\n");
        QVERIFY(held->title() != server.heldVideo);
        // The server's "open" command lets the held download go on to its end and the second
        // answer.
        QCOMPARE(server.command("open"), QString("opened"));
        QVERIFY(QTest::qWaitFor([&] { return guard.answers.size() >= 2; }, 60000));
        QCOMPARE(guard.answers[1], (InstanceAnswer{0, {}, {}}));
        QCOMPARE(held->state().kind, Job::State::Done);

        // The address of a file the server does not have is resolved against the page's address.
        const QString missing = QUrl(server.page).resolved(QUrl("/media/missing.mp4")).toString();
        guard.receive({"--download", missing});
        QVERIFY(QTest::qWaitFor([&] { return guard.answers.size() >= 3; }, 60000));
        const InstanceAnswer failed = guard.answers[2];
        const std::shared_ptr<Job> lost = f.model->queuePart().currentDownload();
        QCOMPARE(lost->state().kind, Job::State::Failed);
        QCOMPARE(failed.status, 1);
        // Whether the title went out as a line or inside the answer's out, it appears exactly once
        // in all.
        QCOMPARE(guard.outputs.mid(2).join(QString()) + failed.out, lost->title() + "\n");
        QVERIFY(!lost->state().message.isEmpty());
        QCOMPARE(failed.err, lost->state().message + "\n");
    }

    // The verbs wait for the start too, and are answered after it.
    void verbsWaitForTheStart() {
        // The engine runs but the session is not booted. The starts are held so the download is
        // still the current one when checked.
        StateFixture f;
        f.startEngine();
        f.control("test.hold", {{"method", "download.start"}});
        f.fakes.clipboard.copy("https://v.example/late");
        OutsideEntries entries(*f.model);
        entries.serve(f.fakes.instanceGuard);
        f.fakes.instanceGuard.receive({"--download-clipboard", "--quality", "480p"});
        // The reopen that follows is answered at once, while the verb before it keeps waiting for
        // the start.
        f.fakes.instanceGuard.receive({});
        QVERIFY(waitForAnswers(f.fakes.instanceGuard, 1));
        QCOMPARE(f.fakes.instanceGuard.answers.size(), 1); // only the reopen
        QVERIFY(!f.model->queuePart().currentDownload());
        // The boot answers the waiting verb with a default answer and starts it at the 480p handed
        // over.
        f.boot();
        QVERIFY(waitForAnswers(f.fakes.instanceGuard, 2));
        QCOMPARE(f.fakes.instanceGuard.answers[1], InstanceAnswer());
        QVERIFY(f.waitForRequests("download.start", 1));
        QCOMPARE(f.requestsOf("download.start")[0].params["quality"].toString(), QString("480p"));
    }

    // Runs without a boot. A message with a link sends no reopenRequested; only the empty message
    // does, and the guard relays both messages.
    void reopenAsksForTheWindow() {
        StateFixture f;
        OutsideEntries entries(*f.model);
        entries.serve(f.fakes.instanceGuard);
        QSignalSpy reopen(&entries, &OutsideEntries::reopenRequested);
        QSignalSpy received(&f.fakes.instanceGuard, &InstanceGuard::messageReceived);
        f.fakes.instanceGuard.receive({"https://a.example"});
        QVERIFY(waitForAnswers(f.fakes.instanceGuard, 1));
        QCOMPARE(reopen.size(), 0);
        f.fakes.instanceGuard.receive({});
        QVERIFY(waitForAnswers(f.fakes.instanceGuard, 2));
        QCOMPARE(reopen.size(), 1);
        QCOMPARE(received.size(), 2);
    }

    // Requests waiting for the start when the application goes away end without touching it: the
    // verb is answered with a failure, the link is dropped.
    void requestsWaitingForTheStartEndWithTheApplication() {
        // Neither the engine nor the boot is started. The link is answered at once, while the
        // --download waits for the start.
        StateFixture f;
        OutsideEntries entries(*f.model);
        entries.serve(f.fakes.instanceGuard);
        f.fakes.instanceGuard.receive({"https://a.example"});
        f.fakes.instanceGuard.receive({"--download", "https://b.example"});
        QVERIFY(waitForAnswers(f.fakes.instanceGuard, 1));
        // Destroying the model ends the waiting verb with status 1 and empty out and err; the
        // dropped link gets no second answer.
        f.model.reset();
        QVERIFY(waitForAnswers(f.fakes.instanceGuard, 2));
        QCOMPARE(f.fakes.instanceGuard.answers[1], (InstanceAnswer{1, {}, {}}));
    }

    // Becoming active: "js.runtime" only while the runtime is missing, one per activation.
    void activationRechecksAMissingRuntime_data() {
        // "missing" sets the runtime state before activation, "answer" scripts js.runtime (empty
        // for no script), and "missingAfter" is the state expected afterwards.
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("missingAfter");
        QTest::newRow("present: nothing asked") << false << QJsonObject() << false;
        QTest::newRow("missing, still missing (null)")
            << true << QJsonObject{{"result", QJsonObject{{"runtime", QJsonValue::Null}}}} << true;
        QTest::newRow("missing, still missing (absent)")
            << true << QJsonObject{{"result", QJsonObject{}}} << true;
        QTest::newRow("missing, found")
            << true << QJsonObject{{"result", QJsonObject{{"runtime", QJsonObject{{"name", "node"}}}}}}
            << false;
        QTest::newRow("missing, the request fails")
            << true << QJsonObject{{"error", QJsonObject{{"code", 5}, {"message", "no"}}}} << true;
    }
    void activationRechecksAMissingRuntime() {
        QFETCH(bool, missing);
        QFETCH(QJsonObject, answer);
        QFETCH(bool, missingAfter);
        StateFixture f;
        f.boot();
        // The checks watch the fixture's activity and act on each change to active.
        ActivationChecks checks(*f.model, f.fakes.activity);
        f.model->sessionPart().applyJSRuntime(!missing, false);
        QCOMPARE(f.model->sessionPart().jsRuntimeMissing(), missing);
        // Only the rows where a request is expected script an answer.
        if (!answer.isEmpty())
            f.script("js.runtime", answer);
        const qsizetype before = f.requestsOf("js.runtime").size();
        const QStringList logBefore = f.model->sessionPart().log();

        // Going inactive and then active again makes exactly one activation.
        f.fakes.activity.setActive(false);
        f.fakes.activity.setActive(true);
        if (missing) {
            QVERIFY(f.waitForRequests("js.runtime", before + 1));
            // The recheck sends exactly {"recheck": true} and nothing else.
            QCOMPARE(f.requestsOf("js.runtime").last().params, QJsonObject({{"recheck", true}}));
            QTRY_COMPARE(f.model->sessionPart().jsRuntimeMissing(), missingAfter);
        }
        // The engine answered a later call: any request of the activation was read before it.
        f.control("test.log");
        // Exactly one js.runtime request for a missing runtime, and none when it is present.
        QCOMPARE(f.requestsOf("js.runtime").size(), before + (missing ? 1 : 0));
        QCOMPARE(f.model->sessionPart().jsRuntimeMissing(), missingAfter);
        QCOMPARE(f.model->sessionPart().log(), logBefore); // a failed recheck is silent
    }

    // Becoming active offers a newly copied link, and looks again a second later.
    void activationOffersTheClipboard() {
        // The link copied while the window is in the background is offered on activation. A second
        // look one second later catches a link copied after that.
        StateFixture f;
        f.boot();
        // analyze is scripted with an error answer; the checks below look only at the pasted text.
        f.script("analyze", {{"error", QJsonObject{{"code", 2}, {"message", "not media"}}}}, 0);
        ActivationChecks checks(*f.model, f.fakes.activity);
        ClipboardWatcher::newLink(); // the first look
        f.fakes.activity.setActive(false);
        f.fakes.clipboard.copy("https://media.example/a");
        // The offer comes during setActive(true) itself, with no wait.
        f.fakes.activity.setActive(true);
        QCOMPARE(f.model->compositionPart().pastedText(), QString("https://media.example/a"));
        f.model->compositionPart().setPastedText("");
        f.fakes.clipboard.copy("https://media.example/b");
        // The fixture's clock is moved by hand: 999 ms later nothing more is offered, and the
        // second look comes at 1000 ms.
        f.fakes.clock.advance(999);
        QVERIFY(f.model->compositionPart().pastedText().isEmpty());
        f.fakes.clock.advance(1);
        QCOMPARE(f.model->compositionPart().pastedText(), QString("https://media.example/b"));
        // Losing the front offers nothing.
        f.model->compositionPart().setPastedText("");
        // After going inactive, no look comes even 5000 ms later.
        f.fakes.activity.setActive(false);
        f.fakes.clipboard.copy("https://media.example/c");
        f.fakes.clock.advance(5000);
        QVERIFY(f.model->compositionPart().pastedText().isEmpty());
    }
};

// QTEST_MAIN builds the application object and runs every private slot, with _data slots feeding
// their rows.
QTEST_MAIN(TestOutsideEntries)
#include "tst_outsideentries.moc"
