// Strict decoding of every engine record: a full fixture checked field by field, then every mutation the
// record's schema generates (dropped keys, nulls, wrong types, fractional integers, bad list elements).

#include "EngineEvent.h"
#include "EngineMethods.h"
#include "EngineTypes.h"
#include "RecordSchema.h"

#include <QTest>

#include <functional>

using namespace schema;

namespace {

// One record under test. name tags the data rows and is what caseOf looks up. schema lists the
// keys the fixture is checked against and from which mutations are generated. fixture is a
// complete, valid document.
struct RecordCase {
    const char* name;
    const Schema* schema;
    QJsonObject fixture;
    // Decodes and compares with the hand-written expected value; throws DecodeError on failure.
    std::function<bool(const QJsonValue&)> matches;
};

// The expected value is captured by copy so that the returned function outlives this call. A
// decode failure propagates out as DecodeError instead of becoming false, which lets callers tell
// "decoded but different" apart from "rejected".
template <class T> std::function<bool(const QJsonValue&)> equalTo(T expected) {
    return [expected](const QJsonValue& v) { return decodeJson<T>(v) == expected; };
}

// --- schemas -------------------------------------------------------------------------------------------

const Schema capabilitiesSchema{{
    req("qualities", Kind::StringList),
    req("containers", Kind::StringList),
    req("videoCodecs", Kind::StringList),
    req("cookieSources", Kind::StringList),
    req("allQualities", Kind::StringList),
    req("allContainers", Kind::StringList),
    req("allVideoCodecs", Kind::StringList),
}};
// req marks a key whose absence, null or wrong type the tests expect to be rejected; opt marks a
// key that may be absent or null. A Record or RecordList kind points at the nested schema, so
// nested schemas are defined before the schema that uses them.
const Schema setAsideSchema{{req("file", Kind::String), req("savedAs", Kind::String)}};
// setAside is an optional list of records. helloSetAsideIsOptional checks that an empty list stays
// distinct from an absent one.
const Schema helloSchema{{
    req("engineVersion", Kind::String),
    req("enginePath", Kind::String),
    req("python", Kind::String),
    req("methods", Kind::StringList),
    req("capabilities", Kind::Record, &capabilitiesSchema),
    req("ffmpegDir", Kind::String),
    req("mediaExtensions", Kind::StringList),
    req("downloadWorkers", Kind::Int),
    opt("setAside", Kind::RecordList, &setAsideSchema),
}};
// Every key is required, including the lists of choices. namedEdgeCases expects that dropping
// "appearances" fails with "appearances: missing".
const Schema settingsSchema{{
    req("outputDir", Kind::String),
    req("outputDirIsDefault", Kind::Bool),
    req("quality", Kind::String),
    req("container", Kind::String),
    req("audioOnly", Kind::Bool),
    req("saveThumbnail", Kind::Bool),
    req("embedCover", Kind::Bool),
    req("videoCodec", Kind::String),
    req("cookieSource", Kind::String),
    req("cookiesFile", Kind::String),
    req("speedMode", Kind::String),
    req("language", Kind::String),
    req("transcriptionEnabled", Kind::Bool),
    req("transcriptionModel", Kind::String),
    req("transcriptDir", Kind::String),
    req("transcriptionLanguage", Kind::String),
    req("transcribeOverSubtitles", Kind::Bool),
    req("appearance", Kind::String),
    req("forceGeneric", Kind::Bool),
    req("downloadOptionsExpanded", Kind::Bool),
    req("askWhereToSave", Kind::Bool),
    req("searchEngine", Kind::String),
    req("searchURL", Kind::String),
    req("searchEngines", Kind::StringList),
    req("speedModes", Kind::StringList),
    req("languages", Kind::StringList),
    req("appearances", Kind::StringList),
}};
// Each narrowed list sits beside its "all" counterpart, and both are required.
const Schema allowedSchema{{
    req("container", Kind::String),
    req("qualities", Kind::StringList),
    req("allQualities", Kind::StringList),
    req("containers", Kind::StringList),
    req("allContainers", Kind::StringList),
    req("videoCodecs", Kind::StringList),
    req("allVideoCodecs", Kind::StringList),
    req("subtitleModes", Kind::StringList),
    req("allSubtitleModes", Kind::StringList),
    req("cookieSources", Kind::StringList),
    req("allCookieSources", Kind::StringList),
}};
// Flat record; available is the only Bool.
const Schema updateSchema{{
    req("available", Kind::Bool),
    req("version", Kind::String),
    req("url", Kind::String),
    req("current", Kind::String),
}};
const Schema favouriteSchema{{req("url", Kind::String), req("title", Kind::String)}};
// Errors inside an items element carry an indexed path such as items[0].title.
const Schema favouritesSchema{{req("items", Kind::RecordList, &favouriteSchema)}};

// Only url, availableQualities, probed, isListing and listingKind are required.
// analysisOptionalsAbsent decodes a document with just those.
const Schema analysisSchema{{
    req("url", Kind::String),
    req("availableQualities", Kind::StringList),
    req("probed", Kind::Bool),
    opt("sourceLabel", Kind::String),
    req("isListing", Kind::Bool),
    req("listingKind", Kind::String),
    opt("title", Kind::String),
    opt("channel", Kind::String),
    opt("playlist", Kind::String),
    opt("duration", Kind::Double),
    opt("thumbnail", Kind::String),
    opt("webpageUrl", Kind::String),
    opt("extractor", Kind::String),
    opt("subtitleLanguages", Kind::StringList),
    opt("autoSubtitleLanguages", Kind::StringList),
    opt("isLive", Kind::Bool),
}};
// Reply to a finished download; its title is cleaned like every other title in
// titlesAreDecodedAsTheyAreShown.
const Schema downloadResultSchema{
    {req("jobId", Kind::String), req("path", Kind::String), req("title", Kind::String)}};
// One resolved entry, shared by singles, listing entries and listing pages. Its duration is a
// Double, and only failure may be missing.
const Schema entrySchema{{
    req("url", Kind::String),
    req("title", Kind::String),
    req("thumbnail", Kind::String),
    req("playlist", Kind::String),
    req("channel", Kind::String),
    req("duration", Kind::Double),
    req("section", Kind::String),
    opt("failure", Kind::String),
}};
// count is an Int, so a fractional number here is a mutation that must fail.
const Schema sectionSchema{{req("name", Kind::String), req("source", Kind::String), req("count", Kind::Int)}};
// Mirrors the BatchNote fields: input and reason are required, while count, shown and failure may
// each be absent or null.
const Schema noteSchema{{
    req("input", Kind::String),
    req("reason", Kind::String),
    opt("count", Kind::Int),
    opt("shown", Kind::Int),
    opt("failure", Kind::String),
}};
// Listings nest three record lists; errors inside them read like listings[1].entries[0].title.
const Schema listingSchema{{
    req("title", Kind::String),
    req("entries", Kind::RecordList, &entrySchema),
    req("sections", Kind::RecordList, &sectionSchema),
    req("notes", Kind::RecordList, &noteSchema),
    opt("url", Kind::String),
}};
// notLooked is the only optional key at the top of a resolution.
const Schema resolutionSchema{{
    req("singles", Kind::RecordList, &entrySchema),
    req("listings", Kind::RecordList, &listingSchema),
    req("notes", Kind::RecordList, &noteSchema),
    req("pageSize", Kind::Int),
    opt("notLooked", Kind::StringList),
}};
// A page of listing entries plus the flag saying no more pages remain.
const Schema listingPageSchema{
    {req("entries", Kind::RecordList, &entrySchema), req("exhausted", Kind::Bool)}};
// Stored rows use snake_case for audio_only and thumb_url. The camel-case spelling "audioOnly"
// counts as missing, as namedEdgeCases shows.
const Schema storedRowSchema{{
    req("url", Kind::String),
    req("title", Kind::String),
    req("quality", Kind::String),
    req("container", Kind::String),
    req("audio_only", Kind::Bool),
    req("thumb_url", Kind::String),
    req("playlist", Kind::String),
    req("channel", Kind::String),
    req("status", Kind::String),
    opt("id", Kind::String),
    opt("subtitleMode", Kind::String),
    opt("videoCodec", Kind::String),
    opt("saveThumbnail", Kind::Bool),
    opt("embedCover", Kind::Bool),
    opt("outputDir", Kind::String),
    opt("fileName", Kind::String),
    opt("reason", Kind::String),
}};
// batchText is optional, so a stored queue without pending batch text still decodes.
const Schema storedQueueSchema{
    {req("items", Kind::RecordList, &storedRowSchema), opt("batchText", Kind::String)}};

// sizeBytes is an Int and addedAt a Double. The fixture exercises both with values that need each
// representation.
const Schema libraryItemSchema{{
    req("path", Kind::String),
    req("title", Kind::String),
    req("url", Kind::String),
    req("kind", Kind::String),
    req("addedAt", Kind::Double),
    req("sizeBytes", Kind::Int),
    req("thumbURL", Kind::String),
    req("thumbPath", Kind::String),
    req("channel", Kind::String),
    req("playlist", Kind::String),
    req("exists", Kind::Bool),
}};
// cursor is an optional string whose contents the decoder does not interpret.
const Schema libraryPageSchema{{
    req("items", Kind::RecordList, &libraryItemSchema),
    req("total", Kind::Int),
    req("offset", Kind::Int),
    req("hasMore", Kind::Bool),
    opt("cursor", Kind::String),
}};
// startMs and endMs are Ints in milliseconds.
const Schema hitSchema{{
    req("mediaPath", Kind::String),
    req("title", Kind::String),
    req("language", Kind::String),
    req("startMs", Kind::Int),
    req("endMs", Kind::Int),
    req("excerpt", Kind::String),
    req("jsonPath", Kind::String),
    req("exists", Kind::Bool),
}};
const Schema searchResultsSchema{{req("query", Kind::String), req("hits", Kind::RecordList, &hitSchema)}};
// transcribed is a list of media paths.
const Schema searchStatusSchema{{
    req("documents", Kind::Int),
    req("segments", Kind::Int),
    req("sizeBytes", Kind::Int),
    req("transcribed", Kind::StringList),
}};
// Three required counters.
const Schema reindexSchema{
    {req("documents", Kind::Int), req("segments", Kind::Int), req("scanned", Kind::Int)}};
// runnable, unavailableReason and builtIn may be absent. The fixture supplies all three so that
// their dropped and nulled mutations are generated.
const Schema modelSchema{{
    req("key", Kind::String),
    req("filename", Kind::String),
    req("downloadBytes", Kind::Int),
    req("peakMemoryBytes", Kind::Int),
    req("installed", Kind::Bool),
    opt("runnable", Kind::Bool),
    opt("unavailableReason", Kind::String),
    opt("builtIn", Kind::Bool),
}};
// diskUsage is an IntMap, an object whose values are integers; emptyValuesAreOrdinaryValues checks
// that an empty one decodes.
const Schema modelsInfoSchema{{
    req("models", Kind::RecordList, &modelSchema),
    req("default", Kind::String),
    req("supported", Kind::Bool),
    req("helperAvailable", Kind::Bool),
    req("appleSilicon", Kind::Bool),
    req("gpu", Kind::Bool),
    req("speedFactor", Kind::Double),
    req("diskUsage", Kind::IntMap),
}};
// Flat offer record; host may be an empty string.
const Schema modelOfferSchema{{
    req("key", Kind::String),
    req("installed", Kind::Bool),
    req("host", Kind::String),
    req("downloadBytes", Kind::Int),
    req("diskBytes", Kind::Int),
}};
// segments is an Int count.
const Schema transcribeSchema{{
    req("jobId", Kind::String),
    req("path", Kind::String),
    req("srt", Kind::String),
    req("txt", Kind::String),
    req("language", Kind::String),
    req("segments", Kind::Int),
}};
// Path, file name and directory of a proposed clip.
const Schema clipSuggestionSchema{
    {req("path", Kind::String), req("name", Kind::String), req("directory", Kind::String)}};
// sizeBytes is an Int.
const Schema clipResultSchema{{
    req("jobId", Kind::String),
    req("path", Kind::String),
    req("name", Kind::String),
    req("sizeBytes", Kind::Int),
}};

// The one-key replies belonging to single engine methods.
const Schema queueSavedSchema{{req("saved", Kind::Int)}};
const Schema thumbnailSchema{{req("path", Kind::String)}};
const Schema runtimeSchema{{req("name", Kind::String)}};
// runtime is an optional nested record, but inside it name is required. noScriptRuntime therefore
// expects {"runtime":{}} to fail.
const Schema jsRuntimeSchema{{opt("runtime", Kind::Record, &runtimeSchema)}};
const Schema reportSchema{{req("sent", Kind::Bool), opt("savedTo", Kind::String)}};
// log is a single string that may contain line breaks.
const Schema reportPreviewSchema{{req("log", Kind::String)}};

// --- fixtures and expected values ----------------------------------------------------------------------

const ResolvedEntry entryA{
    "https://v.example/a", "Alpha", "https://i.example/a.jpg", "", "Chan A", 61.5, "Videos", "Slow: 429"};
// entryB empties the fields entryA fills and the reverse, so a decoder that swapped or defaulted
// fields would not match both.
const ResolvedEntry entryB{"https://v.example/b", "Beta", "", "List B", "", 0, "Shorts", "Busy: 503"};
// Must describe exactly entryA. The two are compared only through decoding, so editing one without
// the other breaks every case that embeds them.
const char* entryAJson =
    R"({"url":"https://v.example/a","title":"Alpha","thumbnail":"https://i.example/a.jpg",
    "playlist":"","channel":"Chan A","duration":61.5,"section":"Videos","failure":"Slow: 429"})";
const char* entryBJson = R"({"url":"https://v.example/b","title":"Beta","thumbnail":"","playlist":"List B",
    "channel":"","duration":0,"section":"Shorts","failure":"Busy: 503"})";

// Parses the base JSON and then inserts each given array under its key, overwriting any key of the
// same name. This lets nested documents be built from objects that were parsed separately.
QJsonObject withArrays(const char* base, std::initializer_list<std::pair<const char*, QJsonArray>> arrays) {
    QJsonObject o = parseObject(base);
    for (const auto& [key, a] : arrays)
        o.insert(QLatin1String(key), a);
    return o;
}

// Each case pairs a fixture with the value it must decode to. The expected structs are written
// positionally, so their values follow member order, and trailing optional members may be left
// out.
std::vector<RecordCase> cases() {
    std::vector<RecordCase> out;

    // The fixture fills both setAside elements, so mutations reach setAside[1] as well as the top
    // level.
    out.push_back({"EngineHello", &helloSchema, parseObject(R"({
        "engineVersion":"2.3.1","enginePath":"/opt/engine/server.py","python":"/usr/bin/python3",
        "methods":["hello","analyze"],
        "capabilities":{"qualities":["1080p","720p"],"containers":["MP4","MKV"],"videoCodecs":["Auto","H.264"],
            "cookieSources":["None","Built-in Browser"],"allQualities":["8K","4K"],"allContainers":["MP4","WEBM"],
            "allVideoCodecs":["Auto","AV1"]},
        "ffmpegDir":"/usr/bin","mediaExtensions":[".mp4",".mkv"],"downloadWorkers":3,
        "setAside":[{"file":"/s/queue.json","savedAs":"/s/queue.json.corrupt-1"},
            {"file":"/s/library.sqlite3","savedAs":"/s/library.sqlite3.corrupt-2"}]})"),
                   equalTo(EngineHello{
                       "2.3.1",
                       "/opt/engine/server.py",
                       "/usr/bin/python3",
                       {"hello", "analyze"},
                       EngineHello::Capabilities{{"1080p", "720p"},
                                                 {"MP4", "MKV"},
                                                 {"Auto", "H.264"},
                                                 {"None", "Built-in Browser"},
                                                 {"8K", "4K"},
                                                 {"MP4", "WEBM"},
                                                 {"Auto", "AV1"}},
                       "/usr/bin",
                       {".mp4", ".mkv"},
                       3,
                       std::vector<SetAsideFile>{{"/s/queue.json", "/s/queue.json.corrupt-1"},
                                                 {"/s/library.sqlite3", "/s/library.sqlite3.corrupt-2"}}})});

    // Bool values alternate and several strings are empty, so a decoder that defaulted missing
    // values would be caught.
    out.push_back({"EngineSettings", &settingsSchema, parseObject(R"({
        "outputDir":"/home/u/Videos","outputDirIsDefault":true,"quality":"720p","container":"MKV","audioOnly":true,
        "saveThumbnail":false,"embedCover":true,"videoCodec":"H.264","cookieSource":"Built-in Browser",
        "cookiesFile":"","speedMode":"fast","language":"fr","transcriptionEnabled":true,"transcriptionModel":"",
        "transcriptDir":"/home/u/Transcripts","transcriptionLanguage":"auto","transcribeOverSubtitles":false,
        "appearance":"dark","forceGeneric":true,"downloadOptionsExpanded":false,"askWhereToSave":true,
        "searchEngine":"Quack","searchURL":"https://s.example/?q=","searchEngines":["Quack","Other"],
        "speedModes":["normal","fast"],"languages":["en","fr"],"appearances":["auto","light","dark"]})"),
                   equalTo(EngineSettings{"/home/u/Videos",
                                          true,
                                          "720p",
                                          "MKV",
                                          true,
                                          false,
                                          true,
                                          "H.264",
                                          "Built-in Browser",
                                          "",
                                          "fast",
                                          "fr",
                                          true,
                                          "",
                                          "/home/u/Transcripts",
                                          "auto",
                                          false,
                                          "dark",
                                          true,
                                          false,
                                          true,
                                          "Quack",
                                          "https://s.example/?q=",
                                          {"Quack", "Other"},
                                          {"normal", "fast"},
                                          {"en", "fr"},
                                          {"auto", "light", "dark"}})});

    // Each narrowed list is a strict subset of its "all" list, which keeps the two lists of a pair
    // distinguishable.
    out.push_back({"AllowedOptions", &allowedSchema, parseObject(R"({
        "container":"WEBM","qualities":["720p","480p"],"allQualities":["1080p","720p","480p"],
        "containers":["WEBM","MKV"],"allContainers":["MP4","WEBM","MKV"],"videoCodecs":["VP9","AV1"],
        "allVideoCodecs":["Auto","VP9","AV1"],"subtitleModes":["off","file"],"allSubtitleModes":["off","file","embed"],
        "cookieSources":["None","Built-in Browser"],"allCookieSources":["None","Built-in Browser","Fox"]})"),
                   equalTo(AllowedOptions{"WEBM",
                                          {"720p", "480p"},
                                          {"1080p", "720p", "480p"},
                                          {"WEBM", "MKV"},
                                          {"MP4", "WEBM", "MKV"},
                                          {"VP9", "AV1"},
                                          {"Auto", "VP9", "AV1"},
                                          {"off", "file"},
                                          {"off", "file", "embed"},
                                          {"None", "Built-in Browser"},
                                          {"None", "Built-in Browser", "Fox"}})});

    // Flat case with one Bool and three strings.
    out.push_back(
        {"UpdateInfo", &updateSchema,
         parseObject(R"({"available":true,"version":"1.4","url":"https://x.example/dl","current":"1.3"})"),
         equalTo(UpdateInfo{true, "1.4", "https://x.example/dl", "1.3"})});

    // The second favourite has an empty title, which must decode as an empty string rather than as
    // an absence.
    out.push_back(
        {"Favourites", &favouritesSchema,
         parseObject(
             R"({"items":[{"url":"https://a.example/","title":"A"},{"url":"https://b.example/","title":""}]})"),
         equalTo(Favourites{{{"https://a.example/", "A"}, {"https://b.example/", ""}}})});

    // The title keeps its surrounding spaces through decoding; cleaning removes format and control
    // characters but does not trim. Every optional key is present so each one gets mutated.
    out.push_back({"Analysis", &analysisSchema, parseObject(R"({
        "url":"https://v.example/watch?v=1","availableQualities":["1080p","720p"],"probed":true,"sourceLabel":"Site",
        "isListing":false,"listingKind":"","title":"  A title ","channel":"Chan","playlist":"PL","duration":12.25,
        "thumbnail":"https://i.example/1.jpg","webpageUrl":"https://v.example/p","extractor":"generic",
        "subtitleLanguages":["en","de"],"autoSubtitleLanguages":["fr","es"],"isLive":true})"),
                   equalTo(Analysis{"https://v.example/watch?v=1",
                                    {"1080p", "720p"},
                                    true,
                                    "Site",
                                    false,
                                    "",
                                    "  A title ",
                                    "Chan",
                                    "PL",
                                    12.25,
                                    "https://i.example/1.jpg",
                                    "https://v.example/p",
                                    "generic",
                                    QStringList{"en", "de"},
                                    QStringList{"fr", "es"},
                                    true})});

    // Minimal job result.
    out.push_back({"DownloadResult", &downloadResultSchema,
                   parseObject(R"({"jobId":"J-1","path":"/d/a.mp4","title":"Final"})"),
                   equalTo(DownloadResult{"J-1", "/d/a.mp4", "Final"})});

    // The first note carries only input and reason, so it decodes with count and shown empty. The
    // second note carries every field.
    const char* listingJson =
        R"({"title":"My list","url":"v.example/l","sections":[{"name":"Videos","source":"https://v.example/l/v","count":40},
        {"name":"Shorts","source":"https://v.example/l/s","count":0}],
        "notes":[{"input":"x","reason":"other"},
                 {"input":"My list","reason":"listing-truncated","count":40,"shown":25,"failure":"Cut"}]})";
    // Entries go in as parsed objects so the listing shares entryAJson and entryBJson with the
    // singles.
    QJsonObject listing =
        withArrays(listingJson, {{"entries", QJsonArray{parseObject(entryAJson), parseObject(entryBJson)}}});
    // Section counts 40 and 0 check that zero decodes as a value.
    const ResolvedListing expectedListing{
        "My list",
        {entryA, entryB},
        {{"Videos", "https://v.example/l/v", 40}, {"Shorts", "https://v.example/l/s", 0}},
        {{"x", "other", std::nullopt, std::nullopt}, {"My list", "listing-truncated", 40, 25, "Cut"}},
        "v.example/l"};
    // A smaller listing first, with empty lists; the mutations work on the last element of each list.
    QJsonObject small = withArrays(R"({"title":"Small","sections":[],"notes":[]})",
                                   {{"entries", QJsonArray{parseObject(entryAJson)}}});
    // The first note's "count":null decodes as absent, matching nullopt in the expected value. The
    // singles are in B, A order, and decoding must keep that order.
    QJsonObject resolution = withArrays(
        R"({"pageSize":50,"notLooked":["https://v.example/a","v.example/b"]})",
        {{"singles", QJsonArray{parseObject(entryBJson), parseObject(entryAJson)}},
         {"listings", QJsonArray{small, listing}},
         {"notes",
          QJsonArray{
              parseObject(R"({"input":"hello","reason":"not-a-url","count":null})"),
              parseObject(
                  R"({"input":"r/x","reason":"subreddit-expanded","count":7,"shown":3,"failure":"Gone"})")}}});
    // The small listing decodes to empty sections and notes, with no url.
    out.push_back({"QueueResolution", &resolutionSchema, resolution,
                   equalTo(QueueResolution{{entryB, entryA},
                                           {{"Small", {entryA}, {}, {}}, expectedListing},
                                           {{"hello", "not-a-url", std::nullopt, std::nullopt},
                                            {"r/x", "subreddit-expanded", 7, 3, "Gone"}},
                                           50,
                                           QStringList{"https://v.example/a", "v.example/b"}})});

    // Page of two entries with exhausted set.
    out.push_back({"ListingPage", &listingPageSchema,
                   withArrays(R"({"exhausted":true})",
                              {{"entries", QJsonArray{parseObject(entryAJson), parseObject(entryBJson)}}}),
                   equalTo(ListingPage{{entryA, entryB}, true})});

    // The first row carries only the required keys, so its expected value stops at status. The
    // second row fills every optional key.
    out.push_back(
        {"StoredQueue", &storedQueueSchema, parseObject(R"({"items":[
        {"url":"https://v.example/1","title":"One","quality":"720p","container":"MP4","audio_only":false,
         "thumb_url":"https://i.example/1","playlist":"","channel":"C","status":"waiting"},
        {"url":"https://v.example/2","title":"Two","quality":"audio","container":"M4A","audio_only":true,
         "thumb_url":"","playlist":"P","channel":"","status":"paused","id":"0A1B-2C","subtitleMode":"embed",
         "videoCodec":"VP9","saveThumbnail":true,"embedCover":false,"outputDir":"/home/u/Talks",
         "fileName":"A talk","reason":"127.0.0.1 answered 500"}],"batchText":"https://v.example/3\n"})"),
         equalTo(StoredQueue{
             {{"https://v.example/1", "One", "720p", "MP4", false, "https://i.example/1", "", "C", "waiting"},
              {"https://v.example/2", "Two", "audio", "M4A", true, "", "P", "", "paused", "0A1B-2C", "embed",
               "VP9", true, false, "/home/u/Talks", "A talk", "127.0.0.1 answered 500"}},
             "https://v.example/3\n"})});

    // sizeBytes is 2^53 + 1, which no double can hold exactly. The match with
    // Q_INT64_C(9007199254740993) therefore holds only if the value is read as a 64-bit integer.
    // addedAt has a fractional part to confirm that it is read as a Double.
    out.push_back({"LibraryPage", &libraryPageSchema, parseObject(R"({"items":[
        {"path":"/l/a.mp4","title":"A","url":"https://v.example/a","kind":"video","addedAt":1700000000.5,
         "sizeBytes":9007199254740993,"thumbURL":"https://i.example/a","thumbPath":"/l/a.jpg","channel":"C",
         "playlist":"P","exists":true},
        {"path":"/l/b.jpg","title":"B","url":"","kind":"thumbnail","addedAt":0,"sizeBytes":0,"thumbURL":"",
         "thumbPath":"","channel":"","playlist":"","exists":false}],
        "total":250,"offset":120,"hasMore":true,"cursor":"[1700000000.5, \"/l/a.mp4\"]"})"),
                   equalTo(LibraryPage{
                       {{"/l/a.mp4", "A", "https://v.example/a", "video", 1700000000.5,
                         Q_INT64_C(9007199254740993), "https://i.example/a", "/l/a.jpg", "C", "P", true},
                        {"/l/b.jpg", "B", "", "thumbnail", 0, 0, "", "", "", "", false}},
                       250,
                       120,
                       true,
                       QStringLiteral("[1700000000.5, \"/l/a.mp4\"]")})});

    // Two hits, so an error path can point at hits[1].
    out.push_back({"SearchResults", &searchResultsSchema, parseObject(R"({"query":"cat","hits":[
        {"mediaPath":"/a/b.mp4","title":"B","language":"en","startMs":1500,"endMs":4200,"excerpt":"a cat",
         "jsonPath":"/t/b.json","exists":true},
        {"mediaPath":"/a/c.mp4","title":"C","language":"fr","startMs":0,"endMs":10,"excerpt":"un chat",
         "jsonPath":"/t/c.json","exists":false}]})"),
                   equalTo(SearchResults{"cat",
                                         {{"/a/b.mp4", "B", "en", 1500, 4200, "a cat", "/t/b.json", true},
                                          {"/a/c.mp4", "C", "fr", 0, 10, "un chat", "/t/c.json", false}}})});

    // sizeBytes 65536 fits easily; this case checks only field placement.
    out.push_back(
        {"SearchStatus", &searchStatusSchema,
         parseObject(
             R"({"documents":3,"segments":412,"sizeBytes":65536,"transcribed":["/a/b.mp4","/a/c.mp4"]})"),
         equalTo(SearchStatus{3, 412, 65536, {"/a/b.mp4", "/a/c.mp4"}})});

    // Three Ints in a fixed order.
    out.push_back({"ReindexResult", &reindexSchema,
                   parseObject(R"({"documents":4,"segments":500,"scanned":6})"),
                   equalTo(ReindexResult{4, 500, 6})});

    // speedFactor is written as the integer 0 but belongs to a Double field, so integral JSON
    // numbers must be accepted for Double.
    out.push_back({"ModelsInfo", &modelsInfoSchema, parseObject(R"({"models":[
        {"key":"tiny","filename":"ggml-tiny.bin","downloadBytes":77691713,"peakMemoryBytes":273000000,"installed":true,
         "runnable":false,"unavailableReason":"no whisper-cli","builtIn":true},
        {"key":"base","filename":"ggml-base.bin","downloadBytes":147951465,"peakMemoryBytes":388000000,"installed":false,
         "runnable":false,"unavailableReason":"needs more memory","builtIn":true}],
        "default":"base","supported":true,"helperAvailable":false,"appleSilicon":false,"gpu":true,"speedFactor":0,
        "diskUsage":{"tiny":77691713,"base":0}})"),
                   equalTo(ModelsInfo{{{"tiny", "ggml-tiny.bin", 77691713, 273000000, true, false,
                                        QString("no whisper-cli"), true},
                                       {"base", "ggml-base.bin", 147951465, 388000000, false, false,
                                        QString("needs more memory"), true}},
                                      "base",
                                      true,
                                      false,
                                      false,
                                      true,
                                      0,
                                      {{"tiny", 77691713}, {"base", 0}}})});

    // diskBytes and downloadBytes differ so that swapping them would fail.
    out.push_back(
        {"ModelOffer", &modelOfferSchema,
         parseObject(
             R"({"key":"small","installed":false,"host":"","downloadBytes":487601967,"diskBytes":12})"),
         equalTo(ModelOffer{"small", false, "", 487601967, 12})});

    // segments 42 checks the single Int.
    out.push_back(
        {"TranscribeResult", &transcribeSchema,
         parseObject(
             R"({"jobId":"T-1","path":"/m/a.mp4","srt":"/t/a.srt","txt":"/t/a.txt","language":"en","segments":42})"),
         equalTo(TranscribeResult{"T-1", "/m/a.mp4", "/t/a.srt", "/t/a.txt", "en", 42})});

    // Paths with spaces pass through unchanged.
    out.push_back({"ClipSuggestion", &clipSuggestionSchema,
                   parseObject(R"({"path":"/m/a clip.mp4","name":"a clip.mp4","directory":"/m"})"),
                   equalTo(ClipSuggestion{"/m/a clip.mp4", "a clip.mp4", "/m"})});

    // sizeBytes 1048576 is the only Int.
    out.push_back(
        {"ClipResult", &clipResultSchema,
         parseObject(R"({"jobId":"C-1","path":"/m/a clip.mp4","name":"a clip.mp4","sizeBytes":1048576})"),
         equalTo(ClipResult{"C-1", "/m/a clip.mp4", "a clip.mp4", 1048576})});

    // The small replies that belong to one method each.
    using namespace EngineMethods;
    // Reply types are nested in their method types, which the using-directive above brings into
    // scope.
    out.push_back(
        {"queue.save reply", &queueSavedSchema, parseObject(R"({"saved":4})"), equalTo(QueueSave::Reply{4})});
    out.push_back({"thumbnail.resolve reply", &thumbnailSchema, parseObject(R"({"path":"/c/t.jpg"})"),
                   equalTo(ThumbnailResolve::Reply{"/c/t.jpg"})});
    // Nested optional record, present here.
    out.push_back({"js.runtime reply", &jsRuntimeSchema, parseObject(R"({"runtime":{"name":"python3"}})"),
                   equalTo(JsRuntime::Reply{JsRuntime::Reply::Runtime{"python3"}})});
    out.push_back({"report.send reply", &reportSchema,
                   parseObject(R"({"sent":false,"savedTo":"/s/reports/r.json"})"),
                   equalTo(ReportSend::Reply{false, QString("/s/reports/r.json")})});
    // The R"()" text keeps the backslash-n as a JSON escape, so the decoded log contains a real
    // newline.
    out.push_back({"report.preview reply", &reportPreviewSchema,
                   parseObject(R"({"log":"~/a\nhttp://u:***@h/"})"),
                   equalTo(ReportPreview::Reply{"~/a\nhttp://u:***@h/"})});
    return out;
}

// Built once on first use and kept for the whole run. The data functions store indexes into this
// vector, so its order must not change between the data and test halves.
const std::vector<RecordCase>& allCases() {
    static const std::vector<RecordCase> all = cases();
    return all;
}

// Linear search by name. An unknown name stops the run through qFatal, so the function never
// returns without a case.
const RecordCase& caseOf(QStringView name) {
    for (const RecordCase& c : allCases())
        if (name == QLatin1String(c.name))
            return c;
    qFatal("no record case %s", qPrintable(name.toString()));
}

} // namespace

// The document with every "title" in it, at any depth, replaced by `title`.
static QJsonObject withTitle(const QJsonObject& document, const QString& title) {
    // Held in std::function so the lambda can call itself. It captures by reference, which is
    // valid only while this call runs. Only string-valued "title" keys are replaced; a "title"
    // holding an object or array is searched further instead.
    const std::function<QJsonValue(const QJsonValue&)> replace = [&](const QJsonValue& v) -> QJsonValue {
        if (v.isArray()) {
            QJsonArray out;
            for (const QJsonValue& e : v.toArray())
                out.append(replace(e));
            return out;
        }
        if (!v.isObject())
            return v;
        QJsonObject out = v.toObject();
        // Writing through it.value() replaces each value inside the copied object.
        for (auto it = out.begin(); it != out.end(); ++it)
            it.value() = it.key() == QLatin1String("title") && it.value().isString() ? QJsonValue(title)
                                                                                     : replace(it.value());
        return out;
    };
    // The document is an object, so the recursive result is one too.
    return replace(document).toObject();
}

class TestRecordsDecode : public QObject {
    Q_OBJECT
private slots:
    // One row per record case, named after it and carrying its index into allCases.
    void fullFixtureDecodesFieldByField_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(allCases().size()); ++i)
            QTest::newRow(allCases()[i].name) << i;
    }
    void fullFixtureDecodesFieldByField() {
        QFETCH(int, index);
        const RecordCase& c = allCases()[index];
        // The fixture must report no coverage gap against its schema (an empty string) before its
        // decode is checked.
        QCOMPARE(coverageGap(*c.schema, c.fixture), QString());
        // A rejected fixture is reported through QFAIL with the decoder's own message rather than
        // as an uncaught exception.
        try {
            QVERIFY(c.matches(c.fixture));
        } catch (const DecodeError& e) {
            QFAIL(qPrintable(e.text()));
        }
    }

    // Same rows as fullFixtureDecodesFieldByField.
    void unknownKeysAreIgnoredAtEveryLevel_data() { fullFixtureDecodesFieldByField_data(); }
    void unknownKeysAreIgnoredAtEveryLevel() {
        QFETCH(int, index);
        const RecordCase& c = allCases()[index];
        const QJsonObject noisy = withUnknownKeys(*c.schema, c.fixture);
        // If adding unknown keys changed nothing, the check below would prove nothing.
        QVERIFY(noisy != c.fixture);
        QVERIFY(c.matches(noisy));
    }

    // Expands every case into one row per generated mutation, named "<case>: <label>". Each row
    // says whether the document should still decode and, if not, the key path and problem the
    // error must report.
    void mutationsFailWithTheKeyPath_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QJsonObject>("document");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("problem");
        for (int i = 0; i < int(allCases().size()); ++i) {
            const RecordCase& c = allCases()[i];
            for (const Mutation& m : mutations(*c.schema, c.fixture))
                QTest::addRow("%s: %s", c.name, qPrintable(m.label))
                    << i << m.document << m.decodes << m.path << m.problem;
        }
    }
    // Two outcomes are accepted. Either decoding succeeds, in which case the mutation must be one
    // meant to decode and must yield a value different from the fixture's. Or it throws, in which
    // case failure must be expected and the path and problem must match exactly.
    void mutationsFailWithTheKeyPath() {
        QFETCH(int, index);
        QFETCH(QJsonObject, document);
        QFETCH(bool, decodes);
        QFETCH(QString, path);
        QFETCH(QString, problem);
        const RecordCase& c = allCases()[index];
        try {
            const bool same = c.matches(document);
            QVERIFY2(decodes, "decoded a broken record");
            // An optional field that was dropped or nulled must show as absent, not as the fixture's value.
            QVERIFY(!same);
        } catch (const DecodeError& e) {
            QVERIFY2(!decodes, qPrintable(e.text()));
            QCOMPARE(e.path(), path);
            QCOMPARE(e.problem(), problem);
        }
    }

    // Top-level null, an empty array, a number and a string are each rejected by every record.
    void nonObjectRepliesFail() {
        for (const RecordCase& c : allCases()) {
            for (const QJsonValue& v :
                 {QJsonValue(), QJsonValue(QJsonArray{}), QJsonValue(3), QJsonValue("x")}) {
                QVERIFY_THROWS_EXCEPTION(DecodeError, c.matches(v));
            }
        }
    }

    // A few spelled-out cases the generated table covers only implicitly.
    void namedEdgeCases_data() {
        // error is the full text, "<path>: <problem>". It covers a top-level key, a row spelled in
        // the wrong case, an indexed element and a nested record.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QJsonObject>("document");
        QTest::addColumn<QString>("error");
        QJsonObject settings = caseOf(u"EngineSettings").fixture;
        settings.remove("appearances");
        QTest::newRow("settings without appearances")
            << "EngineSettings" << settings << "appearances: missing";
        QJsonObject row = caseOf(u"StoredQueue").fixture;
        QJsonArray items = row.value("items").toArray();
        QJsonObject camel = items[0].toObject();
        // take removes audio_only, and the insert puts its value back under the camel-case name,
        // so only the spelling changes.
        camel.insert("audioOnly", camel.take("audio_only"));
        items[0] = camel;
        row.insert("items", items);
        QTest::newRow("stored row in camel case") << "StoredQueue" << row << "items[0].audio_only: missing";
        // The third single copies entryA but lacks duration; indexes start at zero, so the path is
        // singles[2].
        QJsonObject resolution = parseObject(R"({"pageSize":5,"listings":[],"notes":[]})");
        QJsonArray singles{parseObject(entryAJson), parseObject(entryBJson), parseObject(entryAJson)};
        QJsonObject third = singles[2].toObject();
        third.remove("duration");
        singles[2] = third;
        resolution.insert("singles", singles);
        QTest::newRow("third single lacks duration")
            << "QueueResolution" << resolution << "singles[2].duration: missing";
        QJsonObject hello = caseOf(u"EngineHello").fixture;
        QJsonObject caps = hello.value("capabilities").toObject();
        caps.remove("allVideoCodecs");
        hello.insert("capabilities", caps);
        QTest::newRow("capabilities without a list")
            << "EngineHello" << hello << "capabilities.allVideoCodecs: missing";
    }
    void namedEdgeCases() {
        QFETCH(QString, record);
        QFETCH(QJsonObject, document);
        QFETCH(QString, error);
        try {
            // The decoded result is unused; reaching QFAIL means a broken record was accepted.
            caseOf(record).matches(document);
            QFAIL("decoded");
        } catch (const DecodeError& e) {
            QCOMPARE(e.text(), error);
        }
    }

    void emptyValuesAreOrdinaryValues() {
        // Empty strings and lists are values, not absences.
        QJsonObject hello = caseOf(u"EngineHello").fixture;
        // An empty list in a required list field decodes to an empty list, not to an error.
        hello.insert("mediaExtensions", QJsonArray{});
        QVERIFY(decodeJson<EngineHello>(hello).mediaExtensions.isEmpty());
        const auto settings = decodeJson<EngineSettings>(caseOf(u"EngineSettings").fixture);
        QCOMPARE(settings.cookiesFile, QString(""));
        QCOMPARE(settings.transcriptionModel, QString(""));
        QJsonObject models = caseOf(u"ModelsInfo").fixture;
        // An empty object for the IntMap decodes to an empty map.
        models.insert("diskUsage", QJsonObject{});
        QVERIFY(decodeJson<ModelsInfo>(models).diskUsage.isEmpty());
    }

    void noScriptRuntime() {
        using Reply = EngineMethods::JsRuntime::Reply;
        // An absent runtime and a null runtime both give an empty optional.
        QVERIFY(!decodeJson<Reply>(parseObject("{}")).runtime);
        QVERIFY(!decodeJson<Reply>(parseObject(R"({"runtime":null})")).runtime);
        // A present but empty runtime fails, because name is required inside it.
        QVERIFY_THROWS_EXCEPTION(DecodeError, decodeJson<Reply>(parseObject(R"({"runtime":{}})")));
    }

    void helloSetAsideIsOptional() {
        QJsonObject hello = caseOf(u"EngineHello").fixture;
        // Absent gives nullopt, while an empty array gives an engaged empty vector; the comparison
        // below keeps the two apart.
        hello.remove("setAside");
        QVERIFY(!decodeJson<EngineHello>(hello).setAside);
        hello.insert("setAside", QJsonArray{});
        QCOMPARE(decodeJson<EngineHello>(hello).setAside, std::optional(std::vector<SetAsideFile>{}));
        // An element lacking savedAs fails with its indexed path.
        hello.insert("setAside", QJsonArray{QJsonObject{{"file", "/s/a.json"}}});
        try {
            decodeJson<EngineHello>(hello);
            QFAIL("decoded");
        } catch (const DecodeError& e) {
            QCOMPARE(e.text(), QString("setAside[0].savedAs: missing"));
        }
    }

    // Every title the window, the library, notifications and the tray show loses what could make it
    // read as another: format characters go, control characters become spaces.
    void titlesAreDecodedAsTheyAreShown() {
        // The hostile title holds a format character and ends in a newline. Cleaning drops the
        // first and turns the newline into a space, which gives shown with its trailing space.
        const QString hostile = u"photo\u202egnp.exe\n"_qs;
        const QString shown = "photognp.exe ";
        // Replaces every string title at any depth, so nested listing and entry titles are covered
        // too.
        const auto hostileTitles = [&](const QString& record) {
            return withTitle(caseOf(record).fixture, hostile);
        };
        const auto analysis = decodeJson<Analysis>(hostileTitles("Analysis"));
        QCOMPARE(analysis.title, std::optional<QString>(shown));
        QCOMPARE(decodeJson<DownloadResult>(hostileTitles("DownloadResult")).title, shown);
        const auto library = decodeJson<LibraryPage>(hostileTitles("LibraryPage"));
        // Guards against a fixture with no items, which would make the loop below compare nothing.
        QVERIFY(!library.items.empty());
        for (const LibraryItem& item : library.items)
            QCOMPARE(item.title, shown);
        const auto search = decodeJson<SearchResults>(hostileTitles("SearchResults"));
        QVERIFY(!search.hits.empty());
        for (const SearchHit& hit : search.hits)
            QCOMPARE(hit.title, shown);
        const auto favourites = decodeJson<Favourites>(hostileTitles("Favourites"));
        for (const Favourite& favourite : favourites.items)
            QCOMPARE(favourite.title, shown);
        const auto stored = decodeJson<StoredQueue>(hostileTitles("StoredQueue"));
        QVERIFY(!stored.items.empty());
        for (const StoredRow& row : stored.items)
            QCOMPARE(row.title, shown);
        const auto resolution = decodeJson<QueueResolution>(hostileTitles("QueueResolution"));
        QVERIFY(!resolution.singles.empty() && !resolution.listings.empty());
        for (const ResolvedEntry& entry : resolution.singles)
            QCOMPARE(entry.title, shown);
        for (const ResolvedListing& listing : resolution.listings) {
            QCOMPARE(listing.title, shown);
            for (const ResolvedEntry& entry : listing.entries)
                QCOMPARE(entry.title, shown);
        }
        // Event records are read through JsonReader rather than decodeJson, and their titles are
        // cleaned the same way.
        const QJsonObject meta{
            {"jobId", "J"}, {"title", hostile}, {"thumbnail", ""}, {"channel", ""}, {"duration", 1.0}};
        QCOMPARE(EngineEvent::JobMeta::fromJson(JsonReader(meta)).title, shown);
        const QJsonObject transcribed{{"jobId", "T"}, {"state", "done"}, {"title", hostile}};
        QCOMPARE(EngineEvent::TranscribeState::fromJson(JsonReader(transcribed)).title,
                 std::optional<QString>(shown));
    }

    void analysisOptionalsAbsent() {
        // Only the required keys are present, so every optional field must come out empty.
        const auto a = decodeJson<Analysis>(parseObject(
            R"({"url":"u","availableQualities":[],"probed":false,"isListing":true,"listingKind":"playlist"})"));
        QVERIFY(!a.title && !a.sourceLabel && !a.channel && !a.playlist && !a.duration && !a.thumbnail &&
                !a.webpageUrl && !a.extractor && !a.subtitleLanguages && !a.autoSubtitleLanguages &&
                !a.isLive);
        QCOMPARE(a.listingKind, QString("playlist"));
    }
};

QTEST_GUILESS_MAIN(TestRecordsDecode)
#include "tst_records_decode.moc"
