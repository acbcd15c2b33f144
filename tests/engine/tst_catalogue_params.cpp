// The params every catalogue entry writes, against a table written independently of the code: exact keys,
// exact JSON types, and no "params" member at all where a method has none.

#include "EngineMethods.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;
namespace M = EngineMethods;

namespace {

// One table entry: the method's wire name, the params object the catalogue actually wrote, and the
// object the table expects, typed out by hand.
struct Row {
    QString method;
    // Holds what paramsJson produced; nullopt means the method writes no "params" member at all.
    std::optional<QJsonObject> sent;
    std::optional<QJsonObject> expected;
};

// On a parse error, fromJson returns a null document whose object() is empty, so a typo in a
// literal shows up as a failed comparison rather than a crash.
QJsonObject obj(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The name comes from T::name and the params go through the same paramsJson the engine uses, so
// only the expected object is independent of the code under test.
template <class T> Row row(typename T::Params params, std::optional<QJsonObject> expected) {
    return {QString::fromLatin1(T::name), M::paramsJson<T>(params), std::move(expected)};
}

// The static_assert stops this from compiling for any method type that is not declared
// WithoutParams, and the expected value is nullopt, so paramsJson must write nothing for such
// methods.
template <class T> Row bare() {
    static_assert(M::WithoutParams<T>);
    return {QString::fromLatin1(T::name), M::paramsJson<T>({}), std::nullopt};
}

// The table is rebuilt on every call, and an entry is found by its position, so the data function
// and the test function must see the same order.
std::vector<Row> rows() {
    // This queue item serialises with snake_case keys (audio_only, thumb_url), unlike the
    // camelCase keys of every other params object in the table.
    const StoredRow stored{"https://v/1", "T", "720p", "MP4", true, "https://i/1", "", "C", "waiting"};
    // Several rows pin edge cases. LibraryList always writes limit 120 and adds "cursor" only when
    // one is given. JsRuntime's default params write recheck true. QueueSave appears once with an
    // item and once with only batch text.
    return {
        bare<M::Hello>(),
        bare<M::I18nTable>(),
        row<M::I18nTableInLanguage>({"fr"}, obj(R"({"language":"fr"})")),
        bare<M::SettingsGet>(),
        row<M::SettingsSet>(
            {{{"quality", SettingValue::text("720p")},
              {"container", SettingValue::text("")},
              {"videoCodec", SettingValue::text("Auto")},
              {"audioOnly", SettingValue::flag(false)},
              {"saveThumbnail", SettingValue::flag(true)},
              {"embedCover", SettingValue::flag(false)}}},
            obj(R"({"values":{"quality":"720p","container":"","videoCodec":"Auto","audioOnly":false,
                                   "saveThumbnail":true,"embedCover":false}})")),
        row<M::SettingsSetCookieSource>({"Built-in Browser", ""},
                                        obj(R"({"browser":"Built-in Browser","file":""})")),
        row<M::OptionsAllowed>({"MKV"}, obj(R"({"container":"MKV"})")),
        row<M::Analyze>(
            {"https://v/1", "None", "", false},
            obj(R"({"url":"https://v/1","cookieSource":"None","cookiesFile":"","forceGeneric":false})")),
        row<M::QueueResolve>(
            {{"https://v/1", "https://v/2"}, "Fox", "/c.txt", "R-1"},
            obj(R"({"urls":["https://v/1","https://v/2"],"cookieSource":"Fox","cookiesFile":"/c.txt",
                    "resolveId":"R-1"})")),
        row<M::QueueCancelResolve>({"R-1"}, obj(R"({"resolveId":"R-1"})")),
        row<M::ListingPage>(
            {"https://v/l", 50, 25, "", "None", ""},
            obj(R"({"source":"https://v/l","offset":50,"count":25,"section":"","cookieSource":"None",
                                   "cookiesFile":""})")),
        row<M::DownloadStart>(
            {"https://v/1", "1080p", "MP4", false, "Auto", "off", false, false, "", true, false, "JOB",
             "None", "", false, ""},
            obj(R"({"url":"https://v/1","quality":"1080p","container":"MP4","audioOnly":false,"videoCodec":"Auto",
                   "subtitleMode":"off","saveThumbnail":false,"embedCover":false,"outputDir":"","singleVideo":true,
                   "allowListing":false,"jobId":"JOB","cookieSource":"None","cookiesFile":"","forceGeneric":false,
                   "fileName":""})")),
        row<M::DownloadPause>({"JOB"}, obj(R"({"jobId":"JOB"})")),
        row<M::DownloadCancel>({"JOB"}, obj(R"({"jobId":"JOB"})")),
        bare<M::QueueLoad>(),
        row<M::QueueSave>({{stored}}, obj(R"({"items":[{"url":"https://v/1","title":"T","quality":"720p",
                                         "container":"MP4","audio_only":true,"thumb_url":"https://i/1","playlist":"",
                                         "channel":"C","status":"waiting"}],"batchText":""})")),
        row<M::QueueSave>({{}, "https://v/2\nv.example/3\n"},
                          obj(R"({"items":[],"batchText":"https://v/2\nv.example/3\n"})")),
        row<M::LibraryList>({240, {}}, obj(R"({"limit":120,"offset":240})")),
        row<M::LibraryList>({240, QStringLiteral("c")}, obj(R"({"limit":120,"offset":240,"cursor":"c"})")),
        row<M::LibraryReveal>({"/l/a.mp4"}, obj(R"({"path":"/l/a.mp4"})")),
        row<M::LibraryRemove>({{"/l/a.mp4", "/l/b.mp4"}, false},
                              obj(R"({"paths":["/l/a.mp4","/l/b.mp4"],"deleteFiles":false})")),
        row<M::ThumbnailResolve>({"https://i/1", "/l/a.mp4", "None", "", ""},
                                 obj(R"({"url":"https://i/1","mediaPath":"/l/a.mp4","cookieSource":"None",
                                        "cookiesFile":"","pageUrl":""})")),
        row<M::SearchQuery>({"cat"}, obj(R"({"text":"cat"})")),
        bare<M::SearchStatus>(),
        bare<M::SearchReindex>(),
        bare<M::ModelsList>(),
        row<M::ModelsOffer>({"tiny"}, obj(R"({"key":"tiny"})")),
        row<M::ModelsDownload>({"tiny"}, obj(R"({"key":"tiny"})")),
        row<M::ModelsCancel>({"tiny"}, obj(R"({"key":"tiny"})")),
        row<M::ModelsDelete>({"tiny"}, obj(R"({"key":"tiny"})")),
        row<M::TranscribeStart>({"/l/a.mp4", "T-1"}, obj(R"({"path":"/l/a.mp4","jobId":"T-1"})")),
        row<M::TranscribeCancel>({"T-1"}, obj(R"({"jobId":"T-1"})")),
        row<M::ClipSuggest>({"/l/a.mp4", 1000, 2500, true},
                            obj(R"({"path":"/l/a.mp4","startMs":1000,"endMs":2500,"audioOnly":true})")),
        row<M::ClipExtract>({"/l/a.mp4", 0, 900, "C-1", ClipMode::fast, false},
                            obj(R"({"path":"/l/a.mp4","startMs":0,"endMs":900,"jobId":"C-1","mode":"fast",
                                   "audioOnly":false})")),
        row<M::ClipCancel>({"C-1"}, obj(R"({"jobId":"C-1"})")),
        row<M::JsRuntime>({}, obj(R"({"recheck":true})")),
        bare<M::UpdateCheck>(),
        row<M::ReportSend>({"It broke", "", ""}, obj(R"({"what":"It broke","email":"","log":""})")),
        row<M::ReportPreview>({"a\nb"}, obj(R"({"log":"a\nb"})")),
        bare<M::FavouritesList>(),
        row<M::FavouritesAdd>({"https://f/", ""}, obj(R"({"url":"https://f/","title":""})")),
        row<M::FavouritesRemove>({"https://f/"}, obj(R"({"url":"https://f/"})")),
        bare<M::Shutdown>(),
    };
}

// The tuple is default-constructed and folded over, so each method type must be
// default-constructible. Names are appended in tuple order, and any duplicates are kept until the
// caller turns the list into a set.
template <class Tuple> QStringList catalogueNames() {
    QStringList names;
    std::apply([&](auto... m) { (names.append(QString::fromLatin1(decltype(m)::name)), ...); }, Tuple{});
    return names;
}

} // namespace

class TestCatalogueParams : public QObject {
    Q_OBJECT
private slots:
    // Adds one data row per table entry, named with its index and method, for example "0 hello",
    // so a failure points straight at the entry.
    void paramsAreExact_data() {
        QTest::addColumn<int>("index");
        const auto all = rows();
        for (int i = 0; i < int(all.size()); ++i)
            QTest::addRow("%d %s", i, qPrintable(all[i].method)) << i;
    }
    void paramsAreExact() {
        QFETCH(int, index);
        // A copy of the entry at the fetched index, taken from a freshly built table.
        const Row r = rows()[index];
        // Both sides must be present or both absent. A bare method that starts writing params
        // fails here, before any text is compared.
        QCOMPARE(r.sent.has_value(), r.expected.has_value());
        // QJsonObject keeps its keys sorted, so key order cannot cause a mismatch. The compact
        // text still tells 50 from "50" and false from "false", which is how the JSON types are
        // checked.
        if (r.expected)
            QCOMPARE(QJsonDocument(*r.sent).toJson(QJsonDocument::Compact),
                     QJsonDocument(*r.expected).toJson(QJsonDocument::Compact));
    }

    // The table covers the whole catalogue, and the catalogue names exactly the engine's methods.
    void catalogueIsComplete() {
        // The two QueueSave rows and the two LibraryList rows collapse into one name each here.
        QSet<QString> tabled;
        for (const Row& r : rows())
            tabled.insert(r.method);
        const QStringList names = catalogueNames<M::All>();
        // A method added to M::All without a table row fails this check, and so does a row whose
        // method is missing from the catalogue.
        QCOMPARE(QSet<QString>(names.begin(), names.end()), tabled);
        // The table builds 41 distinct method types against these 40 names, so the sets can match
        // only if two types share a single name.
        const QStringList wire{"hello",
                               "i18n.table",
                               "settings.get",
                               "settings.set",
                               "settings.setCookieSource",
                               "options.allowed",
                               "analyze",
                               "queue.resolve",
                               "listing.page",
                               "download.start",
                               "download.pause",
                               "download.cancel",
                               "queue.load",
                               "queue.save",
                               "library.list",
                               "library.reveal",
                               "library.remove",
                               "thumbnail.resolve",
                               "search.query",
                               "search.status",
                               "search.reindex",
                               "models.list",
                               "models.offer",
                               "models.download",
                               "models.cancel",
                               "models.delete",
                               "transcribe.start",
                               "transcribe.cancel",
                               "clip.suggest",
                               "clip.extract",
                               "clip.cancel",
                               "js.runtime",
                               "update.check",
                               "report.send",
                               "report.preview",
                               "queue.cancelResolve",
                               "favourites.list",
                               "favourites.add",
                               "favourites.remove",
                               "shutdown"};
        // Comparing with this hand-written list catches a renamed method even when the catalogue
        // and the table agree with each other.
        QCOMPARE(tabled, QSet<QString>(wire.begin(), wire.end()));
    }

    // A setting value serialises as a plain JSON string or bool, not as an object wrapping a type
    // tag.
    void settingValuesAreBare() {
        QCOMPARE(SettingValue::text("dark").toJson(), QJsonValue("dark"));
        QCOMPARE(SettingValue::text("").toJson(), QJsonValue(""));
        QCOMPARE(SettingValue::flag(true).toJson(), QJsonValue(true));
        QCOMPARE(SettingValue::flag(false).toJson(), QJsonValue(false));
        // A text that reads like a flag stays a text.
        QCOMPARE(SettingValue::text("true").toJson(), QJsonValue("true"));
        // A text and a flag never compare equal, whatever their contents.
        QVERIFY(SettingValue::text("x") != SettingValue::flag(true));
        QCOMPARE(SettingValue::text("x").textValue(), QString("x"));
        QVERIFY(SettingValue::flag(true).flagValue());
        // An empty patch still writes "values", as an empty object, rather than leaving the member
        // out.
        QCOMPARE(SettingsPatch{}.toJson(), obj(R"({"values":{}})"));
    }

    void libraryPagesAlwaysAskForTheSameCount() {
        // An offset of 7, which is not a multiple of 120, still gets a limit of 120, so the page
        // size does not depend on the offset.
        for (qint64 offset : {0, 120, 240, 7})
            QCOMPARE((M::LibraryList::Params{offset, {}}).toJson().value("limit"), QJsonValue(120));
    }

    void clipModesTravelAsTheirValues() {
        // Each mode in allClipModes is checked on otherwise default params. For example,
        // ClipMode::fast must write "fast", matching the clip.extract row.
        for (ClipMode m : allClipModes) {
            M::ClipExtract::Params p;
            p.mode = m;
            QCOMPARE(p.toJson().value("mode").toString(), clipModeValue(m));
        }
    }
};

// Provides main() with a QCoreApplication and no GUI, then runs every private slot of the class.
QTEST_GUILESS_MAIN(TestCatalogueParams)
#include "tst_catalogue_params.moc"
