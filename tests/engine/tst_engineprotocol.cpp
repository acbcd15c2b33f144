// The line protocol without a child: framing, dispatch of replies and notifications, the queued delivery
// path and what the client does when its child goes.

#include "EngineStates.h"
#include "EngineTestSupport.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// Each word decodes to the status beside it.
template <class Status>
void expectWords(Status (*decode)(const QString&), const std::vector<std::pair<QString, Status>>& words) {
    // QVERIFY2 inside a helper returns only from the helper on the first mismatch, so later words
    // are not checked; the word is printed as the failure message to show which entry decoded
    // wrongly.
    for (const auto& [word, status] : words)
        QVERIFY2(decode(word) == status, qPrintable(word));
}

// A small record for typed requests.
struct Count {
    // Default 0 keeps the record well defined when constructed empty; fromJson fills it with
    // braces.
    int n = 0;
    // The dispatch rows show how req<int> fails: a string "3" gives "n: expected integer, found
    // string", a null result gives "null" and an array gives "expected object, found array", each
    // reaching the caller as a "decode" error.
    static Count fromJson(const JsonReader& r) { return {r.req<int>(QStringLiteral("n"))}; }
};

// Builds one complete job.progress notification line. The first arg fills %1 with the job id; the
// second fills every remaining %2, so the downloaded count appears both at the top level and
// inside speedEngine. For example, progressLine("J1", 10) gives downloaded 10 in both places, and
// the line ends with '\n'.
QByteArray progressLine(const QString& jobId, int i) {
    return QStringLiteral(R"({"event":"job.progress","params":{"jobId":"%1","downloaded":%2,"total":1000000,)"
                          R"("fraction":0.5,"speed":1234.5,"eta":12.0,"fragment":1,"fragmentCount":4,)"
                          R"("speedEngine":{"speed":1.5,"average":2.5,"downloaded":%2,"total":1000000,)"
                          R"("connections":3,"protocol":"https"}}})")
               .arg(jobId)
               .arg(i)
               .toUtf8() +
           '\n';
}

// One transcript as the engine might write it: replies out of order, events between them, a title with
// characters of two, three and four bytes, blank lines and a carriage return.
QByteArray transcript() {
    // Eight deliveries come from this text: one ready event, three replies and four job events.
    // The blank lines add none.
    QByteArray t;
    t += R"({"event":"ready","params":{"engineVersion":"1.0"}})"
         "\n";
    // The reply to id 2 comes before the reply to id 1, so replies must be matched by id rather
    // than by the order the requests were sent.
    t += R"({"id":2,"result":{"title":"Vidéo – 日本語 🎬"}})"
         "\n";
    // Empty lines between messages must be skipped without a stderr message; the "blank lines"
    // dispatch row checks the same thing.
    t += "\n\n";
    t += progressLine(QStringLiteral("J1"), 10);
    t +=
        R"({"event":"job.meta","params":{"jobId":"J1","title":"Café ☕ 🎥","thumbnail":"","channel":"ç","duration":61.5}})"
        "\n";
    // This line ends in "\r\n", so the carriage return must be stripped before the JSON is parsed,
    // or the error reply for id 1 would be lost.
    t += R"({"id":1,"error":{"code":1001,"message":"Annulé ✋","detail":"cancel"}})"
         "\r\n";
    t += progressLine(QStringLiteral("J1"), 20);
    t += R"({"event":"job.state","params":{"jobId":"J1","state":"done","filename":"/tmp/é.mp4"}})"
         "\n";
    // A null result is still a reply; the recorder shows it as "3=null".
    t += R"({"id":3,"result":null})"
         "\n";
    return t;
}

// A fresh client per run restarts ids at 1, so calls m1..m3 get ids 1..3. Each is labelled with
// the same digit, which makes every recorded reply begin with its own id and lets two runs be
// compared entry by entry.
std::vector<Delivered> runTranscript(const QList<QByteArray>& chunks) {
    EngineClient client(nowhere());
    EngineClientProbe probe(client);
    Recorder rec(client);
    // The probe is attached before the first call: childExit shows that a call made with no child
    // fails at once and writes nothing.
    probe.attach();
    for (int i = 1; i <= 3; ++i)
        rec.track(client.call(QStringLiteral("m%1").arg(i)), QString::number(i));
    // Each chunk is fed separately, but nothing is delivered until drainEvents turns the loop, so
    // the order of entries reflects only how the bytes were framed.
    for (const QByteArray& c : chunks)
        probe.feed(c);
    drainEvents();
    return rec.entries;
}

} // namespace

// Each slot builds its own client, probe and recorder on the stack, so no state passes between
// slots. Asserts follow drainEvents, because deliveries reach the recorder only on a later turn of
// the event loop.
class TestEngineProtocol : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Ids start at 1 and go up by one per call. A request is written as compact JSON on one line,
    // and a "params" member appears only when an object was passed.
    void requestsAreNumberedAndParamsOnlyWhenGiven() {
        EngineClient client(nowhere());
        EngineClientProbe probe(client);
        Recorder rec(client);
        probe.attach();
        rec.track(client.call(QStringLiteral("hello")), QStringLiteral("a"));
        // The space in the URL is written unchanged: parameters go out as JSON strings, not
        // URL-encoded.
        QJsonObject params{{QStringLiteral("url"), QStringLiteral("x.test/a b")}};
        rec.track(client.call(QStringLiteral("analyze"), params), QStringLiteral("b"));
        QCOMPARE(probe.written.size(), 2);
        const QByteArray first = R"({"id":1,"method":"hello"})"
                                 "\n";
        const QByteArray second = R"({"id":2,"method":"analyze","params":{"url":"x.test/a b"}})"
                                  "\n";
        QCOMPARE(probe.written.at(0), first);
        QCOMPARE(probe.written.at(1), second);
    }

    // The same bytes cut anywhere give the same deliveries, in wire order.
    void framingDoesNotDependOnChunks() {
        const QByteArray t = transcript();
        // The whole text in one chunk is the reference result that every other way of cutting it
        // must match.
        const std::vector<Delivered> whole = runTranscript({t});

        // The expected sequence, spelled out once.
        QCOMPARE(whole.size(), size_t(8));
        QVERIFY(std::get<EngineEvent>(whole[0]) == EngineEvent{EngineEvent::Ready{QStringLiteral("1.0")}});
        // A reply is recorded as "id=" followed by the result in compact JSON, with non-ASCII
        // characters kept as they were.
        QCOMPARE(std::get<QString>(whole[1]), QStringLiteral("2={\"title\":\"Vidéo – 日本語 🎬\"}"));
        QCOMPARE(std::get<EngineEvent>(whole[2]).get<EngineEvent::JobProgress>()->downloaded, 10);
        QCOMPARE(std::get<EngineEvent>(whole[3]).get<EngineEvent::JobMeta>()->title,
                 QStringLiteral("Café ☕ 🎥"));
        // An error reply is recorded as "id!code message | detail"; the message survives the
        // "\r\n" ending of its line.
        QCOMPARE(std::get<QString>(whole[4]), QStringLiteral("1!1001 Annulé ✋ | cancel"));
        QCOMPARE(std::get<EngineEvent>(whole[5]).get<EngineEvent::JobProgress>()->downloaded, 20);
        // filename is optional in JobState, so it is dereferenced here: the "done" event carries
        // one.
        QCOMPARE(*std::get<EngineEvent>(whole[6]).get<EngineEvent::JobState>()->filename,
                 QStringLiteral("/tmp/é.mp4"));
        QCOMPARE(std::get<QString>(whole[7]), QStringLiteral("3=null"));

        // One-byte chunks split every multi-byte UTF-8 character, so text may only be decoded once
        // a whole line has been gathered.
        QList<QByteArray> bytes;
        for (char c : t)
            bytes.append(QByteArray(1, c));
        QVERIFY(runTranscript(bytes) == whole);

        // A fixed seed makes the 50 random cuttings the same on every run, so a failing round can
        // be reproduced by its number.
        QRandomGenerator random(20261210);
        for (int round = 0; round < 50; ++round) {
            QList<QByteArray> chunks;
            for (qsizetype at = 0; at < t.size();) {
                // bounded(1, 40) yields 1 to 39 bytes; min shortens the last chunk so it stops
                // exactly at the end of the transcript.
                const qsizetype n = std::min<qsizetype>(t.size() - at, random.bounded(1, 40));
                chunks.append(t.mid(at, n));
                at += n;
            }
            QVERIFY2(runTranscript(chunks) == whole, qPrintable(QStringLiteral("round %1").arg(round)));
        }
    }

    // One reply much larger than any single chunk must be gathered whole and delivered once.
    void lineOfSeveralMegabytes() {
        EngineClient client(nowhere());
        EngineClientProbe probe(client);
        Recorder rec(client);
        probe.attach();
        rec.track(client.call(QStringLiteral("big")), QStringLiteral("1"));
        const QByteArray payload(6 * 1024 * 1024, 'x');
        const QByteArray line = "{\"id\":1,\"result\":\"" + payload + "\"}\n";
        // The line is 6291456 payload bytes plus 21 bytes of JSON, so this feeds 96 full 64 KiB
        // slices and then a final slice of 21 bytes; min keeps that last slice inside the line.
        for (qsizetype at = 0; at < line.size(); at += 65536)
            probe.feed(QByteArrayView(line).sliced(at, std::min<qsizetype>(65536, line.size() - at)));
        drainEvents();
        QCOMPARE(rec.replies().size(), size_t(1));
        // The recorded reply is "1=" (2) plus the two quotes of the JSON string (2) plus the
        // payload, so 6291460 characters, which shows no byte was lost or doubled.
        QCOMPARE(rec.replies().front().size(), 2 + 2 + payload.size());
    }

    // A line held without its line feed is not parsed, even after the loop turns.
    void unfinishedLineWaitsForItsLineFeed() {
        EngineClient client(nowhere());
        EngineClientProbe probe(client);
        Recorder rec(client);
        probe.attach();
        rec.track(client.call(QStringLiteral("a")), QStringLiteral("1"));
        rec.track(client.call(QStringLiteral("b")), QStringLiteral("2"));
        // The complete JSON object is fed without '\n'. If it were delivered now, framing would be
        // relying on JSON completeness instead of the line end.
        probe.feed(R"({"id":1,"result":1})");
        drainEvents();
        QVERIFY(rec.entries.empty());
        // One chunk ends the waiting line and carries a whole second line, so both replies must
        // come out, in wire order.
        probe.feed("\n"
                   R"({"id":2,"result":2})"
                   "\n");
        drainEvents();
        QCOMPARE(rec.replies(), (std::vector<QString>{QStringLiteral("1=1"), QStringLiteral("2=2")}));
    }

    // Nothing reaches a consumer while a line is being parsed: only the next turn of the loop delivers.
    void deliveryWaitsForTheEventLoop() {
        EngineClient client(nowhere());
        EngineClientProbe probe(client);
        Recorder rec(client);
        probe.attach();
        rec.track(client.call(QStringLiteral("a")), QStringLiteral("1"));
        probe.feed(R"({"event":"ready"})"
                   "\n"
                   R"({"id":1,"result":{}})"
                   "\n");
        // Checked right after feed and before any loop turn: both messages were parsed, but
        // neither may be delivered yet.
        QVERIFY(rec.entries.empty());
        drainEvents();
        QCOMPARE(rec.entries.size(), size_t(2));
        // The event and the reply keep the order they had on the wire, even though one is a
        // notification and the other a reply.
        QVERIFY(std::holds_alternative<EngineEvent>(rec.entries[0]));
        QCOMPARE(std::get<QString>(rec.entries[1]), QStringLiteral("1={}"));
    }

    // A client destroyed with requests waiting (one written, one settled but not yet delivered): each
    // caller resumes with notRunning on a later turn and its frame, with what it holds, is freed.
    void destroyedClientResumesItsWaiters() {
        // Held counts its own destruction; one lives in each coroutine frame, so freed rises only
        // when a frame is actually destroyed.
        struct Held {
            explicit Held(int* counter) : freed(counter) {}
            ~Held() { ++*freed; }
            int* freed;
        };
        int freed = 0;
        QStringList outcomes;
        // Each call runs until its co_await and then suspends. In order, "a" gets id 1 and "b"
        // gets id 2, which is why the reply fed below answers "b".
        const auto wait = [&](EngineClient* client, QString method) -> QCoro::Task<void> {
            const auto held = std::make_shared<Held>(&freed);
            try {
                co_await client->call(method);
                outcomes << method + QStringLiteral(" answered");
            } catch (const EngineLaunchError& e) {
                outcomes << method + u' ' + e.textKey();
            }
        };
        auto* client = new EngineClient(nowhere());
        EngineClientProbe probe(*client);
        probe.attach();
        QCoro::Task<void> first = wait(client, QStringLiteral("a"));
        QCoro::Task<void> second = wait(client, QStringLiteral("b"));
        // The reply to id 2 is parsed here, so "b" is settled, while "a" still waits for an answer
        // that will never come.
        probe.feed(R"({"id":2,"result":1})"
                   "\n"); // settled, delivered only on the next turn
        // Deleting the client must not resume either coroutine on the spot, since a resumed frame
        // would run inside the destructor.
        delete client;
        QCOMPARE(freed, 0);
        // QTRY_COMPARE turns the event loop until both frames have finished and released their
        // Held, or until the default timeout.
        QTRY_COMPARE(freed, 2);
        // "b" keeps the answer it had already been given, and only "a", which was unanswered,
        // fails with the not-running key.
        QCOMPARE(outcomes,
                 (QStringList{QStringLiteral("a v2_engine_not_running"), QStringLiteral("b answered")}));
    }

    // Columns: the raw input, whether the request is typed through request<Count>, the expected
    // recorded replies, the expected number of events, and the exact stderr text.
    void dispatch_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<int>("events");
        QTest::addColumn<QByteArray>("stderrText");

        // This message is expected for input that is not a JSON object or not valid UTF-8; the
        // rows expect nothing on stderr for well-formed objects that match no request.
        const QByteArray unreadable = "[app] ligne illisible du moteur\n";
        const QStringList none;
        // The lambda returns the QTestData reference so each row's values can be chained with <<.
        auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
        // The rows up to "invalid utf-8" are lines that cannot be read as a JSON object. Each is
        // reported once, and the request stays pending.
        row("garbage") << QByteArray("hello there") << false << none << 0 << unreadable;
        row("array") << QByteArray(R"([{"id":1,"result":1}])") << false << none << 0 << unreadable;
        row("bare number") << QByteArray("42") << false << none << 0 << unreadable;
        row("bare string") << QByteArray(R"("id")") << false << none << 0 << unreadable;
        row("broken json") << QByteArray(R"({"id":1,"result":)") << false << none << 0 << unreadable;
        row("invalid utf-8") << QByteArray("{\"id\":1,\"result\":\"\xff\xfe\"}") << false << none << 0
                             << unreadable;
        // An id that is unknown, fractional, a string or absent matches no request. Such a line is
        // dropped silently and m1 keeps waiting.
        row("unknown id") << QByteArray(R"({"id":99,"result":1})") << false << none << 0 << QByteArray();
        row("fractional id") << QByteArray(R"({"id":1.5,"result":1})") << false << none << 0 << QByteArray();
        row("string id") << QByteArray(R"({"id":"1","result":1})") << false << none << 0 << QByteArray();
        row("no id") << QByteArray(R"({"result":1})") << false << none << 0 << QByteArray();
        // A second reply for an id already answered is ignored without a message; only "1=1" is
        // recorded.
        row("duplicate reply") << QByteArray("{\"id\":1,\"result\":1}\n{\"id\":1,\"result\":2}") << false
                               << QStringList{"1=1"} << 0 << QByteArray();
        row("number result") << QByteArray(R"({"id":1,"result":3})") << false << QStringList{"1=3"} << 0
                             << QByteArray();
        // No "result" and "result": null are told apart; only the first is the empty-reply error, a
        // present result that does not decode fails with the decoder's own error.
        row("raw, no result") << QByteArray(R"({"id":1})") << false << QStringList{"1=(no result)"} << 0
                              << QByteArray();
        // For a typed request a missing result fails with -32603 and the empty-reply message, and
        // the detail carries the method name m1.
        row("typed, no result") << QByteArray(R"({"id":1})") << true
                                << QStringList{"1!-32603 Réponse vide du moteur. | m1"} << 0 << QByteArray();
        row("raw, null result") << QByteArray(R"({"id":1,"result":null})") << false << QStringList{"1=null"}
                                << 0 << QByteArray();
        // Here a present null is handed to Count::fromJson, whose error is reported with the
        // "decode" prefix.
        row("typed, null result") << QByteArray(R"({"id":1,"result":null})") << true
                                  << QStringList{"1!decode null"} << 0 << QByteArray();
        row("typed, wrong shape") << QByteArray(R"({"id":1,"result":{"n":"3"}})") << true
                                  << QStringList{"1!decode n: expected integer, found string"} << 0
                                  << QByteArray();
        row("typed, not an object") << QByteArray(R"({"id":1,"result":[1]})") << true
                                    << QStringList{"1!decode expected object, found array"} << 0
                                    << QByteArray();
        row("typed, decodes") << QByteArray(R"({"id":1,"result":{"n":3}})") << true << QStringList{"1=ok"}
                              << 0 << QByteArray();
        // An error object without usable members falls back to code -1 and the unknown-error
        // message.
        row("empty error") << QByteArray(R"({"id":1,"error":{}})") << false
                           << QStringList{"1!-1 Erreur inconnue du moteur."} << 0 << QByteArray();
        row("cancelled") << QByteArray(R"({"id":1,"error":{"code":1001,"message":"stop"}})") << false
                         << QStringList{"1!1001 stop"} << 0 << QByteArray();
        // Each member is checked for its type on its own: the string code and numeric message fall
        // back to their defaults, while the string detail is kept.
        row("mistyped error members")
            << QByteArray(R"({"id":1,"error":{"code":"7","message":5,"detail":"d"}})") << false
            << QStringList{"1!-1 Erreur inconnue du moteur. | d"} << 0 << QByteArray();
        // A code with a fraction is not an integer, so it becomes -1, but the message is still
        // taken.
        row("fractional code") << QByteArray(R"({"id":1,"error":{"code":2.5,"message":"m"}})") << false
                               << QStringList{"1!-1 m"} << 0 << QByteArray();
        // An error that is not an object is ignored, and the result is delivered as a success.
        row("error not an object") << QByteArray(R"({"id":1,"error":"boom","result":4})") << false
                                   << QStringList{"1=4"} << 0 << QByteArray();
        // When both members are present and the error is an object, the error wins over the
        // result.
        row("error over result") << QByteArray(R"({"id":1,"error":{"code":5,"message":"m"},"result":4})")
                                 << false << QStringList{"1!5 m"} << 0 << QByteArray();
        // A string "event" makes the line a notification even when it has an id, so the result is
        // not delivered and the request keeps waiting.
        row("event with id") << QByteArray(R"({"id":1,"event":"ready","result":1})") << false << none << 1
                             << QByteArray();
        // A non-string "event" does not make a notification, so the line is handled as the reply
        // to id 1.
        row("event not a string") << QByteArray(R"({"id":1,"event":5,"result":2})") << false
                                  << QStringList{"1=2"} << 0 << QByteArray();
        // dispatch appends '\n', so this row feeds "\r\n"; the carriage return must not break the
        // JSON.
        row("carriage return") << QByteArray("{\"id\":1,\"result\":1}\r") << false << QStringList{"1=1"} << 0
                               << QByteArray();
        row("blank lines") << QByteArray("\n\n\n") << false << none << 0 << QByteArray();
    }

    void dispatch() {
        QFETCH(QByteArray, lines);
        QFETCH(bool, typed);
        QFETCH(QStringList, replies);
        QFETCH(int, events);
        QFETCH(QByteArray, stderrText);

        EngineClient client(nowhere());
        EngineClientProbe probe(client);
        Recorder rec(client);
        probe.attach();
        // The typed path decodes the result through Count, and the recorder shows success as "ok".
        // The untyped path records the raw JSON.
        if (typed)
            rec.trackTyped(client.request<Count>(QStringLiteral("m1")), QStringLiteral("1"));
        else
            rec.track(client.call(QStringLiteral("m1")), QStringLiteral("1"));
        // The capture starts after attach and the call, so only messages caused by the fed lines
        // are compared.
        StderrCapture capture;
        // The appended line feed completes the last line; in the duplicate-reply row it is what
        // completes the second reply.
        probe.feed(lines + '\n');
        drainEvents();
        QCOMPARE(capture.take(), stderrText);
        const std::vector<QString> got = rec.replies();
        // The recorder returns a std::vector, which is copied into a QStringList so QCOMPARE can
        // compare it with the column.
        QCOMPARE(QStringList(got.begin(), got.end()), replies);
        QCOMPARE(int(rec.events().size()), events);
        // A request that got no reply is still waiting.
        QCOMPARE(probe.pendingCount(), replies.isEmpty() ? 1 : 0);
    }

    // Each row is one notification line followed by a known good one; a row either decodes to an
    // EngineEvent or must fail with the given stderr message.
    void events_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QVariant>("expected"); // an EngineEvent, or nothing when it must fail
        QTest::addColumn<QByteArray>("stderrText");

        using E = EngineEvent;
        // ok wraps the expected event in a QVariant, and its stderr column is empty.
        auto ok = [](const char* name, const char* line, E e) {
            QTest::newRow(name) << QByteArray(line) << QVariant::fromValue(e) << QByteArray();
        };
        // bad stores an invalid QVariant, which events() reads as "no event must come from this
        // line".
        auto bad = [](const char* name, const char* line, const char* err) {
            QTest::newRow(name) << QByteArray(line) << QVariant() << QByteArray(err);
        };
        // These statistics match the speedEngine object in the job.progress rows with statistics.
        const E::SpeedEngine se{1.5, 2.5, 10, 100, std::nullopt, 3, QStringLiteral("https")};

        // For ready, missing, mistyped or non-object params all give the version "?" instead of a
        // decode failure.
        ok("ready without params", R"({"event":"ready"})", E{E::Ready{"?"}});
        ok("ready", R"({"event":"ready","params":{"engineVersion":"1.2"}})", E{E::Ready{"1.2"}});
        ok("ready, mistyped", R"({"event":"ready","params":{"engineVersion":3}})", E{E::Ready{"?"}});
        ok("ready, params an array", R"({"event":"ready","params":[1]})", E{E::Ready{"?"}});
        // The first flag follows whether runtime is an object and the second follows reveal being
        // true; mistyped values give false, not an error.
        ok("js.runtime present", R"({"event":"js.runtime","params":{"runtime":{},"reveal":true}})",
           E{E::JsRuntime{true, true}});
        ok("js.runtime null", R"({"event":"js.runtime","params":{"runtime":null}})",
           E{E::JsRuntime{false, false}});
        ok("js.runtime mistyped", R"({"event":"js.runtime","params":{"runtime":"node","reveal":"yes"}})",
           E{E::JsRuntime{false, false}});
        // Missing key becomes an empty string and missing message becomes nullopt; only the state
        // word sets the status.
        ok("model.state only state", R"({"event":"model.state","params":{"state":"installed"}})",
           E{E::ModelState{"", ModelStatus::Installed, std::nullopt}});
        ok("model.state full",
           R"({"event":"model.state","params":{"key":"k","state":"failed","message":"m"}})",
           E{E::ModelState{"k", ModelStatus::Failed, QStringLiteral("m")}});
        ok("model.state deleted", R"({"event":"model.state","params":{"key":"k","state":"deleted"}})",
           E{E::ModelState{"k", ModelStatus::Deleted, std::nullopt}});
        // The status words are matched with their exact case, so "Installed" is Other.
        ok("model.state another word", R"({"event":"model.state","params":{"key":"k","state":"Installed"}})",
           E{E::ModelState{"k", ModelStatus::Other, std::nullopt}});
        ok("queue.progress", R"({"event":"queue.progress","params":{"resolveId":"R","looked":3,"total":9}})",
           E{E::QueueProgress{"R", 3, 9}});
        // With index and entry present, the entry is decoded field by field, and its failure
        // string lands in the last optional member.
        ok("queue.progress with a single",
           R"({"event":"queue.progress","params":{"resolveId":"R","looked":4,"total":9,"index":7,"entry":{"url":"https://v/1","title":"T","thumbnail":"","playlist":"","channel":"","duration":0,"section":"","failure":"404"}}})",
           E{E::QueueProgress{"R", 4, 9, 7,
                              ResolvedEntry{"https://v/1", "T", "", "", "", 0, "", QString("404")}}});
        // An integer fraction is accepted where a double is expected.
        ok("clip.progress whole fraction", R"({"event":"clip.progress","params":{"fraction":1}})",
           E{E::ClipProgress{"", 1.0}});
        // Unlike job.progress, clip.progress falls back to 0.0 for a mistyped fraction instead of
        // dropping the event.
        ok("clip.progress mistyped", R"({"event":"clip.progress","params":{"jobId":"J","fraction":"x"}})",
           E{E::ClipProgress{"J", 0.0}});
        ok("job.progress with statistics",
           R"({"event":"job.progress","params":{"jobId":"J","downloaded":10,"total":100,"fraction":0.1,"speed":5,"eta":9,"fragment":1,"fragmentCount":2,"speedEngine":{"speed":1.5,"average":2.5,"downloaded":10,"total":100,"connections":3,"protocol":"https"}}})",
           E{E::JobProgress{"J", se, 10, 100, 0.1, 5, 9, 1, 2}});
        // A null speedEngine becomes nullopt, while a speedEngine object must decode in full (see
        // "bad statistics").
        ok("job.progress without statistics",
           R"({"event":"job.progress","params":{"jobId":"J","downloaded":10,"total":100,"fraction":0.1,"speed":5,"eta":9,"fragment":1,"fragmentCount":2,"speedEngine":null}})",
           E{E::JobProgress{"J", std::nullopt, 10, 100, 0.1, 5, 9, 1, 2}});
        // A missing required field drops the whole event, and the message names that field.
        bad("job.progress without eta",
            R"({"event":"job.progress","params":{"jobId":"J","downloaded":10,"total":100,"fraction":0.1,"speed":5,"fragment":1,"fragmentCount":2}})",
            "[app] événement 'job.progress' indécodable : eta: missing\n");
        // A number with a fraction is refused where an integer is required, and the message shows
        // the value found.
        bad("job.progress fractional fragment",
            R"({"event":"job.progress","params":{"jobId":"J","downloaded":10,"total":100,"fraction":0.1,"speed":5,"eta":1,"fragment":1.5,"fragmentCount":2}})",
            "[app] événement 'job.progress' indécodable : fragment: expected integer, found 1.5\n");
        // Errors inside a nested object are named with a dotted path.
        bad("job.progress bad statistics",
            R"({"event":"job.progress","params":{"jobId":"J","downloaded":10,"total":100,"fraction":0.1,"speed":5,"eta":1,"fragment":1,"fragmentCount":2,"speedEngine":{"speed":1,"average":1,"downloaded":1,"total":1,"protocol":"p"}}})",
            "[app] événement 'job.progress' indécodable : speedEngine.connections: missing\n");
        // With no params, the first field the decoder needs, jobId, is the one reported missing.
        bad("job.progress without params", R"({"event":"job.progress"})",
            "[app] événement 'job.progress' indécodable : jobId: missing\n");
        ok("job.started",
           R"({"event":"job.started","params":{"jobId":"J","url":"u","outputDir":"/o","quality":"1080p","container":"MP4","audioOnly":false}})",
           E{E::JobStarted{"J", "u", "/o", "1080p", "MP4", false}});
        // A string "true" is not taken as a boolean.
        bad("job.started mistyped flag",
            R"({"event":"job.started","params":{"jobId":"J","url":"u","outputDir":"/o","quality":"1080p","container":"MP4","audioOnly":"true"}})",
            "[app] événement 'job.started' indécodable : audioOnly: expected boolean, found string\n");
        ok("job.meta",
           R"({"event":"job.meta","params":{"jobId":"J","title":"t","thumbnail":"","channel":"c","duration":3}})",
           E{E::JobMeta{"J", "t", "", "c", 3.0}});
        bad("job.meta without duration",
            R"({"event":"job.meta","params":{"jobId":"J","title":"t","thumbnail":"","channel":"c"}})",
            "[app] événement 'job.meta' indécodable : duration: missing\n");
        // state is the only optional-free member besides jobId; the other three optionals stay
        // nullopt when absent, and "converting" fills only the fraction.
        ok("job.state minimal", R"({"event":"job.state","params":{"jobId":"J","state":"processing"}})",
           E{E::JobState{"J", E::JobState::Kind::Processing, std::nullopt, std::nullopt, std::nullopt}});
        ok("job.state converting",
           R"({"event":"job.state","params":{"jobId":"J","state":"converting","fraction":0.5}})",
           E{E::JobState{"J", E::JobState::Kind::Converting, std::nullopt, std::nullopt, 0.5}});
        // Each known word maps to its own Kind; a different case or an empty word falls to Other
        // rather than failing.
        for (const auto& [wire, kind] : std::vector<std::pair<QString, E::JobState::Kind>>{
                 {"queued", E::JobState::Kind::Queued},
                 {"done", E::JobState::Kind::Done},
                 {"failed", E::JobState::Kind::Failed},
                 {"cancelled", E::JobState::Kind::Cancelled},
                 {"paused", E::JobState::Kind::Other}, // not a state the engine reports as an event
                 {"Done", E::JobState::Kind::Other},
                 {"", E::JobState::Kind::Other}}) {
            // The line for each word is built as a QString, and ok turns it into a QByteArray
            // inside the same expression.
            ok(qPrintable("job.state " + wire),
               (R"({"event":"job.state","params":{"jobId":"J","state":")" + wire + R"("}})")
                   .toUtf8()
                   .constData(),
               E{E::JobState{"J", kind, std::nullopt, std::nullopt, std::nullopt}});
        }
        // A null state fails the event, while an unknown word does not.
        bad("job.state null state", R"({"event":"job.state","params":{"jobId":"J","state":null}})",
            "[app] événement 'job.state' indécodable : state: null\n");
        // job.log's params is an object whose values must all be strings; they are kept as a
        // name-to-text map.
        ok("job.log",
           R"({"event":"job.log","params":{"jobId":"J","key":"log_x","level":"ok","params":{"n":"1"}}})",
           E{E::JobLog{"J", "log_x", "ok", {{QStringLiteral("n"), QStringLiteral("1")}}}});
        // A number among the log parameters fails the event, and the path names the parameter.
        bad("job.log number parameter",
            R"({"event":"job.log","params":{"jobId":"J","key":"k","level":"ok","params":{"n":1}}})",
            "[app] événement 'job.log' indécodable : params.n: expected string, found number\n");
        // Designated initializers leave the other members at their defaults, which is what a null
        // segments member and no other fields should give.
        ok("transcribe.state minimal",
           R"({"event":"transcribe.state","params":{"jobId":"T","state":"running","segments":null}})",
           E{E::TranscribeState{.jobId = "T", .state = TranscriptionStatus::Running}});
        // A state word the application does not know is kept as sent, to be shown as it is.
        ok("transcribe.state another word",
           R"({"event":"transcribe.state","params":{"jobId":"T","state":"paused"}})",
           E{E::TranscribeState{.jobId = "T", .state = TranscriptionStatus::Other, .otherState = "paused"}});
        ok("transcribe.state each word",
           R"({"event":"transcribe.state","params":{"jobId":"T","state":"cancelled"}})",
           E{E::TranscribeState{.jobId = "T", .state = TranscriptionStatus::Cancelled}});
        // percent must be an integer here (see the next row), and fraction is read as a double.
        ok("transcribe.progress",
           R"({"event":"transcribe.progress","params":{"jobId":"T","percent":50,"fraction":0.5}})",
           E{E::TranscribeProgress{"T", 50, 0.5}});
        bad("transcribe.progress fractional percent",
            R"({"event":"transcribe.progress","params":{"jobId":"T","percent":50.5,"fraction":0.5}})",
            "[app] événement 'transcribe.progress' indécodable : percent: expected integer, found 50.5\n");
        ok("model.progress",
           R"({"event":"model.progress","params":{"key":"base","downloaded":5,"total":10,"fraction":0.5}})",
           E{E::ModelProgress{"base", 5, 10, 0.5}});
        // Members that are absent stay nullopt; here only the destination and the size are given.
        ok("clip.state",
           R"({"event":"clip.state","params":{"jobId":"C","state":"done","destination":"/d","sizeBytes":7}})",
           E{E::ClipState{"C", ClipStatus::Done, QStringLiteral("/d"), std::nullopt, 7}});
        ok("clip.state another word", R"({"event":"clip.state","params":{"jobId":"C","state":"working"}})",
           E{E::ClipState{"C", ClipStatus::Other, std::nullopt, std::nullopt, std::nullopt}});
        // A clip.state without state fails, though an unknown word is accepted as Other.
        bad("clip.state without state", R"({"event":"clip.state","params":{"jobId":"C"}})",
            "[app] événement 'clip.state' indécodable : state: missing\n");
        // An event name that is not recognized still gives an event, and the name is kept for the
        // consumer.
        ok("unknown name", R"({"event":"job.unknown","params":{}})", E{E::Unknown{"job.unknown"}});
        // Event names are compared with their exact case, so "Ready" is not the ready event.
        ok("name differing in case", R"({"event":"Ready"})", E{E::Unknown{"Ready"}});
    }

    // Each word the engine sends decodes to its own status; other words, and other cases, are Other.
    void stateWordsDecodeToTheirOwnStatus() {
        using T = TranscriptionStatus;
        // The same word can decode differently per kind: "running" is Running here but Other for
        // models.
        expectWords(transcriptionStatusOf, {{"queued", T::Queued},
                                            {"running", T::Running},
                                            {"done", T::Done},
                                            {"failed", T::Failed},
                                            {"cancelled", T::Cancelled},
                                            {"Done", T::Other},
                                            {"", T::Other}});
        using M = ModelStatus;
        expectWords(modelStatusOf, {{"installed", M::Installed},
                                    {"deleted", M::Deleted},
                                    {"cancelled", M::Cancelled},
                                    {"failed", M::Failed},
                                    {"running", M::Other},
                                    {"", M::Other}});
        using C = ClipStatus;
        // "queued" is Other for clips, though it is Queued for transcriptions.
        expectWords(clipStatusOf, {{"running", C::Running},
                                   {"done", C::Done},
                                   {"failed", C::Failed},
                                   {"cancelled", C::Cancelled},
                                   {"queued", C::Other},
                                   {"", C::Other}});
    }

    void events() {
        QFETCH(QByteArray, line);
        QFETCH(QVariant, expected);
        QFETCH(QByteArray, stderrText);

        EngineClient client(nowhere());
        EngineClientProbe probe(client);
        Recorder rec(client);
        probe.attach();
        // The capture is made after attach, so only messages caused by the two fed lines are
        // compared.
        StderrCapture capture;
        // A good notification after the line shows that a bad one does not disturb later ones.
        probe.feed(line + "\n"
                          R"({"event":"ready","params":{"engineVersion":"after"}})"
                          "\n");
        drainEvents();
        QCOMPARE(capture.take(), stderrText);
        std::vector<EngineEvent> want;
        // An invalid variant means the bad line must produce nothing, leaving only the trailing
        // ready event.
        if (expected.isValid())
            want.push_back(expected.value<EngineEvent>());
        want.push_back(EngineEvent{EngineEvent::Ready{QStringLiteral("after")}});
        QVERIFY(rec.events() == want);
    }

    // code is the exit status when normalExit is true and the signal number otherwise; failure is
    // the text key each waiting request must fail with.
    void childExit_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("normalExit");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("busy");
        // Only a normal exit with status 2 means busy; the same number as a signal is an ordinary
        // stop.
        QTest::newRow("status 2") << 2 << true << "v2_engine_support_busy" << true;
        QTest::newRow("status 1") << 1 << true << "v2_engine_stopped" << false;
        QTest::newRow("status 0") << 0 << true << "v2_engine_stopped" << false;
        QTest::newRow("signal 2") << 2 << false << "v2_engine_stopped" << false;
        QTest::newRow("signal 9") << 9 << false << "v2_engine_stopped" << false;
    }

    // Lines already read come first, then every waiting request fails, then the stop is announced.
    void childExit() {
        QFETCH(int, code);
        QFETCH(bool, normalExit);
        QFETCH(QString, failure);
        QFETCH(bool, busy);

        EngineClient client(nowhere());
        EngineClientProbe probe(client);
        Recorder rec(client);
        probe.attach();
        // All three calls use the method "m", and they get ids 1, 2 and 3.
        for (int i = 1; i <= 3; ++i)
            rec.track(client.call(QStringLiteral("m")), QString::number(i));
        // The reply to 2 and the event are complete lines, and {"id":1 is left without its line
        // feed when the child exits.
        probe.feed(R"({"id":2,"result":"last words"})"
                   "\n"
                   R"({"event":"ready"})"
                   "\n"
                   R"({"id":1)");
        probe.exit(code, normalExit);
        drainEvents();

        // Five entries: the reply and event already read, failures for 1 and 3 in id order, and
        // then the stop event. The unfinished line for id 1 is dropped rather than parsed.
        QCOMPARE(rec.entries.size(), size_t(5));
        QCOMPARE(std::get<QString>(rec.entries[0]), QStringLiteral("2=\"last words\""));
        QVERIFY(std::get<EngineEvent>(rec.entries[1]).is<EngineEvent::Ready>());
        QCOMPARE(std::get<QString>(rec.entries[2]), QStringLiteral("1!") + failure);
        QCOMPARE(std::get<QString>(rec.entries[3]), QStringLiteral("3!") + failure);
        QVERIFY(std::get<EngineEvent>(rec.entries[4]) == EngineEvent{EngineEvent::EngineStopped{busy}});
        // After the exit the client reports itself as not running.
        QVERIFY(!client.isRunning());

        // No child: fails at once, writes nothing and uses up no id.
        const qint64 next = probe.nextId();
        const qsizetype written = probe.written.size();
        rec.track(client.call(QStringLiteral("late")), QStringLiteral("late"));
        drainEvents();
        QCOMPARE(std::get<QString>(rec.entries.back()), QStringLiteral("late!v2_engine_not_running"));
        QCOMPARE(probe.nextId(), next);
        QCOMPARE(probe.written.size(), written);

        // A restart keeps counting and keeps the same event path.
        probe.attach();
        rec.track(client.call(QStringLiteral("again")), QStringLiteral("again"));
        // Id 4 follows ids 1 to 3, because the refused late call took no id.
        const QByteArray again = R"({"id":4,"method":"again"})"
                                 "\n";
        QCOMPARE(probe.written.last(), again);
        probe.feed(R"({"event":"ready","params":{"engineVersion":"2"}})"
                   "\n"
                   R"({"id":4,"result":true})"
                   "\n");
        drainEvents();
        // The new child's ready and reply reach the same recorder, so handlers survive the change
        // of child.
        QVERIFY(std::get<EngineEvent>(rec.entries[rec.entries.size() - 2]) ==
                EngineEvent{EngineEvent::Ready{QStringLiteral("2")}});
        QCOMPARE(std::get<QString>(rec.entries.back()), QStringLiteral("again=true"));
    }

    // A report from an earlier child changes nothing for the current one.
    void staleExitReportIsIgnored() {
        EngineClient client(nowhere());
        EngineClientProbe probe(client);
        Recorder rec(client);
        probe.attach();
        // Attaching twice makes the first child an earlier one.
        probe.attach(); // a second child after the first one
        rec.track(client.call(QStringLiteral("m")), QStringLiteral("1"));
        // The exit report comes from the replaced child, so it must not fail the request or stop
        // the client.
        probe.exitEarlierChild(2, true);
        drainEvents();
        QVERIFY(client.isRunning());
        // The request made for the second child is still waiting.
        QCOMPARE(probe.pendingCount(), 1);
        QVERIFY(rec.entries.empty());
    }

    // stop() without a child only marks the client as stopping; the next start clears that, so a later
    // loss is announced again.
    void stopWithoutChild() {
        EngineClient client(nowhere());
        EngineClientProbe probe(client);
        Recorder rec(client);
        // stop() with no child completes, and QCoro::waitFor runs it to the end.
        QCoro::waitFor(client.stop());
        QVERIFY(!client.isRunning());
        probe.attach();
        // The stopping mark was cleared by attach, so this exit is announced with busy false,
        // because the status is 1.
        probe.exit(1, true);
        drainEvents();
        QVERIFY(rec.events() == std::vector<EngineEvent>{EngineEvent{EngineEvent::EngineStopped{false}}});
    }

    // A loss during stop() fails the waiting requests but is not announced.
    void lossDuringStopIsNotAnnounced() {
        EngineClient client(nowhere());
        EngineClientProbe probe(client);
        Recorder rec(client);
        probe.attach();
        rec.track(client.call(QStringLiteral("m")), QStringLiteral("1"));
        // stop() writes a shutdown request with the next id, 2, because the call to m already took
        // id 1.
        auto stopping = client.stop();
        const QByteArray shutdown = R"({"id":2,"method":"shutdown"})"
                                    "\n";
        QCOMPARE(probe.written.last(), shutdown);
        // The child exits while stop() is still waiting for it.
        probe.exit(0, true);
        QCoro::waitFor(std::move(stopping));
        drainEvents();
        // The request waiting across the stop fails with the stopped key, not the not-running key.
        QCOMPARE(rec.replies(), (std::vector<QString>{QStringLiteral("1!v2_engine_stopped")}));
        QVERIFY(rec.events().empty());
        rec.track(client.call(QStringLiteral("after")), QStringLiteral("after"));
        drainEvents();
        // After the stop, a new call fails at once as not running.
        QCOMPARE(rec.replies().back(), QStringLiteral("after!v2_engine_not_running"));
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, which gives drainEvents and
// QTRY_COMPARE an event loop without a GUI.
QTEST_GUILESS_MAIN(TestEngineProtocol)
#include "tst_engineprotocol.moc"
