/*
 * Decodes each engine notification, a wire name plus a JSON params object, into the matching
 * alternative of the EngineEvent variant. fromNotification looks the name up in a shared table to
 * get a private Wire value, then switches on it. Four small kinds are read field by field with
 * fallbacks, so they cannot fail. Every other kind goes through record<T>, which calls that type's
 * fromJson, where req marks keys that must be present and opt marks keys that may be absent. State
 * words become enums through lookup helpers, and any word a helper does not know ends up as Other.
 */
#include "EngineEvent.h"

#include "VisibleText.h"

#include <QHash>

EngineEvent::JobStarted EngineEvent::JobStarted::fromJson(const JsonReader& r) {
    return {r.req<QString>("jobId"),   r.req<QString>("url"),       r.req<QString>("outputDir"),
            r.req<QString>("quality"), r.req<QString>("container"), r.req<bool>("audioOnly")};
}

EngineEvent::JobMeta EngineEvent::JobMeta::fromJson(const JsonReader& r) {
    // The title goes through visibleTitle, so the stored title is that function's result, not the
    // raw wire string.
    return {r.req<QString>("jobId"), visibleTitle(r.req<QString>("title")), r.req<QString>("thumbnail"),
            r.req<QString>("channel"), r.req<double>("duration")};
}

EngineEvent::SpeedEngine EngineEvent::SpeedEngine::fromJson(const JsonReader& r) {
    // Inside SpeedEngine only eta may be missing, while JobProgress below requires its own eta.
    return {r.req<double>("speed"),    r.req<double>("average"), r.req<qint64>("downloaded"),
            r.req<qint64>("total"),    r.opt<double>("eta"),     r.req<int>("connections"),
            r.req<QString>("protocol")};
}

EngineEvent::JobProgress EngineEvent::JobProgress::fromJson(const JsonReader& r) {
    // The nested speedEngine object is optional, but the top-level byte, fraction, speed, eta and
    // fragment fields are all required.
    return {r.req<QString>("jobId"), r.opt<SpeedEngine>("speedEngine"), r.req<qint64>("downloaded"),
            r.req<qint64>("total"),  r.req<double>("fraction"),         r.req<double>("speed"),
            r.req<double>("eta"),    r.req<qint64>("fragment"),         r.req<qint64>("fragmentCount")};
}

EngineEvent::JobState::Kind EngineEvent::JobState::kindFromWire(const QString& state) {
    // Built once on the first call and shared by every later call.
    static const QHash<QString, Kind> kinds{
        {QStringLiteral("queued"), Kind::Queued},         {QStringLiteral("processing"), Kind::Processing},
        {QStringLiteral("converting"), Kind::Converting}, {QStringLiteral("done"), Kind::Done},
        {QStringLiteral("failed"), Kind::Failed},         {QStringLiteral("cancelled"), Kind::Cancelled},
    };
    // A word missing from the table, such as "paused", falls back to Kind::Other instead of
    // failing.
    return kinds.value(state, Kind::Other);
}

EngineEvent::JobState EngineEvent::JobState::fromJson(const JsonReader& r) {
    return {r.req<QString>("jobId"), kindFromWire(r.req<QString>("state")), r.opt<QString>("filename"),
            r.opt<QString>("message"), r.opt<double>("fraction")};
}

EngineEvent::TranscribeState EngineEvent::TranscribeState::fromJson(const JsonReader& r) {
    const QString jobId = r.req<QString>("jobId");
    const QString word = r.req<QString>("state");
    // The raw word is kept in a local because it is needed again below when the status is Other.
    const TranscriptionStatus state = transcriptionStatusOf(word);
    // otherState keeps the engine's word only when transcriptionStatusOf did not recognise it, so
    // an unknown word still reaches the user; for a known status it stays empty.
    return {jobId,
            state,
            state == TranscriptionStatus::Other ? word : QString(),
            r.opt<QString>("path"),
            visibleTitle(r.opt<QString>("title")),
            r.opt<QString>("message"),
            r.opt<QString>("language"),
            r.opt<qint64>("segments"),
            r.opt<QString>("srt"),
            r.opt<double>("estimateSeconds"),
            r.opt<qint64>("durationMs"),
            r.opt<QString>("model"),
            r.opt<bool>("isLongJob")};
}

EngineEvent::TranscribeProgress EngineEvent::TranscribeProgress::fromJson(const JsonReader& r) {
    return {r.req<QString>("jobId"), r.req<int>("percent"), r.req<double>("fraction")};
}

EngineEvent::JobLog EngineEvent::JobLog::fromJson(const JsonReader& r) {
    return {r.req<QString>("jobId"), r.req<QString>("key"), r.req<QString>("level"),
            r.req<QMap<QString, QString>>("params")};
}

EngineEvent::ModelProgress EngineEvent::ModelProgress::fromJson(const JsonReader& r) {
    return {r.req<QString>("key"), r.req<qint64>("downloaded"), r.req<qint64>("total"),
            r.req<double>("fraction")};
}

EngineEvent::ClipState EngineEvent::ClipState::fromJson(const JsonReader& r) {
    const QString jobId = r.req<QString>("jobId");
    // Unlike TranscribeState, an unrecognised clip state word is not kept, so only
    // ClipStatus::Other survives.
    const ClipStatus state = clipStatusOf(r.req<QString>("state"));
    return {jobId, state, r.opt<QString>("destination"), r.opt<QString>("message"),
            r.opt<qint64>("sizeBytes")};
}

EngineEvent::QueueProgress EngineEvent::QueueProgress::fromJson(const JsonReader& r) {
    // index and entry are both optional, so a progress tick can carry only the counts.
    return {r.req<QString>("resolveId"), r.req<qint64>("looked"), r.req<qint64>("total"),
            r.opt<qint64>("index"), r.opt<ResolvedEntry>("entry")};
}

namespace {

// There is one value per wire name, and the switch in fromNotification names each one, so a new
// notification needs a table entry and a case.
enum class Wire {
    Ready,
    JobStarted,
    JobMeta,
    JobProgress,
    JobState,
    TranscribeState,
    TranscribeProgress,
    JobLog,
    JsRuntime,
    ModelProgress,
    ModelState,
    ClipState,
    ClipProgress,
    QueueProgress
};

const QHash<QString, Wire>& wireNames() {
    // A function-local static, built on first use and shared by every lookup.
    static const QHash<QString, Wire> names{
        {QStringLiteral("ready"), Wire::Ready},
        {QStringLiteral("job.started"), Wire::JobStarted},
        {QStringLiteral("job.meta"), Wire::JobMeta},
        {QStringLiteral("job.progress"), Wire::JobProgress},
        {QStringLiteral("job.state"), Wire::JobState},
        {QStringLiteral("transcribe.state"), Wire::TranscribeState},
        {QStringLiteral("transcribe.progress"), Wire::TranscribeProgress},
        {QStringLiteral("job.log"), Wire::JobLog},
        {QStringLiteral("js.runtime"), Wire::JsRuntime},
        {QStringLiteral("model.progress"), Wire::ModelProgress},
        {QStringLiteral("model.state"), Wire::ModelState},
        {QStringLiteral("clip.state"), Wire::ClipState},
        {QStringLiteral("clip.progress"), Wire::ClipProgress},
        {QStringLiteral("queue.progress"), Wire::QueueProgress},
    };
    return names;
}

QString stringOr(const QJsonObject& o, const QString& key, const QString& fallback) {
    const QJsonValue v = o.value(key);
    // A missing key or a value of another JSON type, such as the number 3, gives the fallback.
    return v.isString() ? v.toString() : fallback;
}

// Whatever T::fromJson throws on params that do not decode passes straight out of fromNotification
// to its caller.
template <class T> EngineEvent record(const QJsonObject& params) {
    return EngineEvent{T::fromJson(JsonReader(params))};
}

} // namespace

EngineEvent EngineEvent::fromNotification(const QString& name, const QJsonObject& params) {
    const auto it = wireNames().constFind(name);
    // The params of an unknown name are ignored, and only the name is kept.
    if (it == wireNames().constEnd())
        return EngineEvent{Unknown{name}};
    switch (*it) {
    case Wire::Ready:
        // A missing or non-string engineVersion gives the version "?".
        return EngineEvent{Ready{stringOr(params, QStringLiteral("engineVersion"), QStringLiteral("?"))}};
    case Wire::JsRuntime: {
        const QJsonValue reveal = params.value("reveal");
        // present only checks that runtime is an object, and reveal is true only for the JSON
        // boolean true, so the string "true" gives false.
        return EngineEvent{JsRuntime{params.value("runtime").isObject(), reveal.isBool() && reveal.toBool()}};
    }
    case Wire::ModelState: {
        const QJsonValue message = params.value("message");
        // A missing key or state reads as an empty string, and a message that is not a string
        // becomes nullopt.
        return EngineEvent{
            ModelState{stringOr(params, QStringLiteral("key"), {}),
                       modelStatusOf(stringOr(params, QStringLiteral("state"), {})),
                       message.isString() ? std::optional<QString>(message.toString()) : std::nullopt}};
    }
    case Wire::ClipProgress: {
        const QJsonValue fraction = params.value("fraction");
        // A missing or non-numeric fraction reads as 0.0 instead of throwing.
        return EngineEvent{ClipProgress{stringOr(params, QStringLiteral("jobId"), {}),
                                        fraction.isDouble() ? fraction.toDouble() : 0.0}};
    }
    case Wire::JobStarted:
        return record<JobStarted>(params);
    case Wire::JobMeta:
        return record<JobMeta>(params);
    case Wire::JobProgress:
        return record<JobProgress>(params);
    case Wire::JobState:
        return record<JobState>(params);
    case Wire::TranscribeState:
        return record<TranscribeState>(params);
    case Wire::TranscribeProgress:
        return record<TranscribeProgress>(params);
    case Wire::JobLog:
        return record<JobLog>(params);
    case Wire::ModelProgress:
        return record<ModelProgress>(params);
    case Wire::ClipState:
        return record<ClipState>(params);
    case Wire::QueueProgress:
        return record<QueueProgress>(params);
    }
    // Reached only when *it holds a value that no case names, so the function still returns on
    // every path.
    return EngineEvent{Unknown{name}};
}
