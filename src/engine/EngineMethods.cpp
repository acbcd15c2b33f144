/*
 * Writes each request's params record into the JSON object sent to the engine, and decodes the
 * reply records declared with their methods. Each toJson puts every field under a fixed key, so
 * empty strings, zeros and false still go over the wire. LibraryList is the one exception, leaving
 * cursor out when it has none. The fromJson functions fill their fields with designated
 * initializers, using req for keys that must be present and opt for keys that may be missing.
 */
#include "EngineMethods.h"

#include <QJsonArray>

namespace EngineMethods {

namespace {
QJsonArray stringArray(const QStringList& list) {
    // The list keeps its order in the JSON array, and an empty list gives [].
    return QJsonArray::fromStringList(list);
}
} // namespace

QJsonObject JobParams::toJson() const {
    return {{"jobId", jobId}};
}

QJsonObject ModelParams::toJson() const {
    return {{"key", key}};
}

QJsonObject I18nTableInLanguage::Params::toJson() const {
    return {{"language", language}};
}

QJsonObject SettingsSetCookieSource::Params::toJson() const {
    // file is always written, even when it is empty.
    return {{"browser", browser}, {"file", file}};
}

QJsonObject OptionsAllowed::Params::toJson() const {
    return {{"container", container}};
}

QJsonObject Analyze::Params::toJson() const {
    return {{"url", url},
            {"cookieSource", cookieSource},
            {"cookiesFile", cookiesFile},
            {"forceGeneric", forceGeneric}};
}

QJsonObject QueueResolve::Params::toJson() const {
    // resolveId is sent even when empty; the header says an empty id means no progress events and
    // no way to cancel.
    return {{"urls", stringArray(urls)},
            {"cookieSource", cookieSource},
            {"cookiesFile", cookiesFile},
            {"resolveId", resolveId}};
}

QJsonObject QueueCancelResolve::Params::toJson() const {
    return {{"resolveId", resolveId}};
}

QJsonObject ListingPage::Params::toJson() const {
    return {
        {"source", source},
        {"offset", offset},
        {"count", count},
        {"section", section},
        {"cookieSource", cookieSource},
        {"cookiesFile", cookiesFile},
    };
}

QJsonObject QueueSave::Params::toJson() const {
    // Each StoredRow writes its own object, and the rows keep the order of items; no items gives
    // an empty array.
    QJsonArray rows;
    for (const StoredRow& row : items)
        rows.append(row.toJson());
    return {{"items", rows}, {"batchText", batchText}};
}

QueueSave::Reply QueueSave::Reply::fromJson(const JsonReader& r) {
    return {.saved = r.req<qint64>("saved")};
}

QJsonObject LibraryList::Params::toJson() const {
    // limit is the class constant 120, so every page asks for the same count.
    QJsonObject out{{"limit", limit}, {"offset", offset}};
    // The key is left out when there is no cursor, but a cursor holding an empty string is still
    // sent.
    if (cursor)
        out.insert(QStringLiteral("cursor"), *cursor);
    return out;
}

QJsonObject LibraryReveal::Params::toJson() const {
    return {{"path", path}};
}

QJsonObject LibraryRemove::Params::toJson() const {
    // deleteFiles is sent even when false, so the engine never has to pick a default.
    return {{"paths", stringArray(paths)}, {"deleteFiles", deleteFiles}};
}

QJsonObject ThumbnailResolve::Params::toJson() const {
    return {
        {"url", url},
        {"mediaPath", mediaPath},
        {"cookieSource", cookieSource},
        {"cookiesFile", cookiesFile},
        {"pageUrl", pageUrl},
    };
}

ThumbnailResolve::Reply ThumbnailResolve::Reply::fromJson(const JsonReader& r) {
    return {.path = r.req<QString>("path")};
}

QJsonObject SearchQuery::Params::toJson() const {
    return {{"text", text}};
}

QJsonObject TranscribeStart::Params::toJson() const {
    return {{"path", path}, {"jobId", jobId}};
}

QJsonObject ClipSuggest::Params::toJson() const {
    return {{"path", path}, {"startMs", startMs}, {"endMs", endMs}, {"audioOnly", audioOnly}};
}

QJsonObject ClipExtract::Params::toJson() const {
    return {
        {"path", path},   {"startMs", startMs},          {"endMs", endMs},
        {"jobId", jobId}, {"mode", clipModeValue(mode)}, {"audioOnly", audioOnly},
    };
}

QJsonObject JsRuntime::Params::toJson() const {
    // recheck defaults to true in the header, so a default-built request asks the engine to look
    // again.
    return {{"recheck", recheck}};
}

JsRuntime::Reply::Runtime JsRuntime::Reply::Runtime::fromJson(const JsonReader& r) {
    return {.name = r.req<QString>("name")};
}

JsRuntime::Reply JsRuntime::Reply::fromJson(const JsonReader& r) {
    // A reply without "runtime" decodes to nullopt, which the header treats as no script runtime
    // found.
    return {.runtime = r.opt<Runtime>("runtime")};
}

QJsonObject ReportSend::Params::toJson() const {
    return {{"what", what}, {"email", email}, {"log", log}};
}

ReportSend::Reply ReportSend::Reply::fromJson(const JsonReader& r) {
    // sent is required, while savedTo may be missing.
    return {.sent = r.req<bool>("sent"), .savedTo = r.opt<QString>("savedTo")};
}

QJsonObject ReportPreview::Params::toJson() const {
    return {{"log", log}};
}

ReportPreview::Reply ReportPreview::Reply::fromJson(const JsonReader& r) {
    return {.log = r.req<QString>("log")};
}

QJsonObject FavouritesAdd::Params::toJson() const {
    return {{"url", url}, {"title", title}};
}

QJsonObject FavouritesRemove::Params::toJson() const {
    return {{"url", url}};
}

} // namespace EngineMethods
