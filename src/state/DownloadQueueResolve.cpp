// Pasted batches resolved into jobs: each single is queued in its pasted place as soon as the engine's
// look at it ends, what is not queued yet is kept with the saved queue, and what the engine did not take
// or look at goes back into the batch field.
#include "DownloadQueue.h"

#include "AppModel.h"
#include "ClipboardWatcher.h"
#include "Composition.h"
#include "Job.h"
#include "ListingPick.h"
#include "Session.h"
#include "Spawn.h"

#include <QSet>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <coroutine>

namespace {
// Resumes the awaiting coroutine on the next turn of the event loop (never, when `context` is gone).
struct NextTurn {
    QObject* context;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        QTimer::singleShot(0, context, [waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept {}
};

// Text handed back to the batch field goes before anything typed there since, on lines of its own.
QString beforeTheField(QString text, const QString& field) {
    if (!text.endsWith(u'\n'))
        text += u'\n';
    return field.trimmed().isEmpty() ? text : text + field;
}

// The addresses of a full batch that the engine did not take, in pasted order, each once. Its note names
// the first of them as it was sent; everything sent before that was taken, or refused as no address (its
// own note says so), and so is what repeats it or another refused text later.
QStringList notTakenFrom(const QStringList& sent, const std::vector<BatchNote>& notes) {
    const auto full = std::find_if(notes.begin(), notes.end(),
                                   [](const BatchNote& n) { return n.reason == u"queue-full"; });
    if (full == notes.end())
        return {};
    const qsizetype first = sent.indexOf(full->input);
    if (first < 0)
        return {};
    QSet<QString> settled;
    settled.reserve(sent.size());
    for (qsizetype i = 0; i < first; ++i)
        settled.insert(sent[i]);
    for (const BatchNote& note : notes) {
        if (note.reason == u"not-a-url")
            settled.insert(note.input);
    }
    QStringList out;
    for (qsizetype i = first; i < sent.size(); ++i) {
        if (!settled.contains(sent[i])) {
            settled.insert(sent[i]);
            out << sent[i];
        }
    }
    return out;
}
} // namespace

QCoro::Task<void> DownloadQueue::enqueuePasted(QString text) {
    const QStringList urls = splitURLs(text);
    if (urls.isEmpty())
        co_return;
    QPointer<DownloadQueue> self(this);
    // The text has left the field; the clipboard offer must not bring the same text back.
    ClipboardWatcher::markSeen();
    setIsResolving(true);
    setResolveNotes({});
    const QString resolveId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    Looks batch;
    batch.resolveId = resolveId;
    batch.text = text;
    batch.urls = urls;
    batch.format = m_app.compositionPart().format();
    batch.progress = {0, urls.size()};
    m_looks.push_back(std::move(batch));
    Q_EMIT lookProgressChanged();
    // Kept with the queue from now on: a quit or a crash before its rows are queued loses no address.
    persistQueue();
    const Session::CookiePair cookies = co_await m_app.sessionPart().cookieParamsForAll(urls);
    if (!self)
        co_return;
    // Cancelled before it was sent: nothing was looked at.
    if (looksOf(resolveId)->cancelled) {
        giveBackToField(text);
        endLooks(resolveId);
        setIsResolving(false);
        co_return;
    }
    EngineMethods::QueueResolve::Params params;
    params.urls = urls;
    params.cookieSource = cookies.source;
    params.cookiesFile = cookies.file;
    params.resolveId = resolveId;
    auto reply = co_await m_app.sessionPart().ask<EngineMethods::QueueResolve>(params, true);
    if (!self)
        co_return;
    Looks* mine = looksOf(resolveId);
    if (!reply) {
        // Nothing the user pasted is lost: what has no row goes back into the field, before anything
        // typed since.
        giveBackToField(unqueuedText(*mine));
        endLooks(resolveId);
        setIsResolving(false);
        co_return;
    }
    // The singles its looks' events did not bring (an engine that tells none) are queued now, in order.
    std::vector<ResolvedEntry> singles;
    for (ResolvedEntry& entry : reply->singles) {
        if (!mine->queued.contains(entry.url)) {
            mine->left << entry.url;
            singles.push_back(std::move(entry));
        }
    }
    // Listings wait for their picks; until they are pending, a save keeps their addresses with these.
    for (const ResolvedListing& listing : reply->listings) {
        if (!listing.url.trimmed().isEmpty())
            mine->left << listing.url;
    }
    mine->answered = true;
    const FormatChoice chosen = mine->format;
    Q_EMIT lookProgressChanged();
    // A batch takes so many addresses; the rest go back into the field for the next one, and one note
    // counts them instead of the engine's.
    const QStringList notTaken = notTakenFrom(urls, reply->notes);
    if (!notTaken.isEmpty()) {
        for (BatchNote& note : reply->notes) {
            if (note.reason == u"queue-full")
                note = BatchNote{{}, BatchNote::notTaken, notTaken.size(), std::nullopt, std::nullopt};
        }
        giveBackToField(notTaken.join(u'\n'));
    }
    // A cancelled batch: what it did not look at comes before what it did not take.
    if (reply->notLooked && !reply->notLooked->isEmpty())
        giveBackToField(reply->notLooked->join(u'\n'));
    setResolveNotes(reply->notes);
    // Hundreds of jobs join a hundred a turn, and each hundred's starts are written on the next: the
    // window answers in between.
    constexpr size_t jobsPerTurn = 100;
    for (size_t i = 0; i < singles.size(); ++i) {
        // The field refilled with thousands of lines is a turn's work of its own.
        if ((i > 0 && i % jobsPerTurn == 0) || (i == 0 && size_t(notTaken.size()) > jobsPerTurn)) {
            co_await NextTurn{this};
            if (!self)
                co_return;
        }
        enqueueResolved(singles[i], chosen);
        looksOf(resolveId)->left.removeFirst();
    }
    endLooks(resolveId);
    if (!singles.empty())
        persistQueue();
    if (!reply->listings.empty()) {
        std::vector<std::shared_ptr<ListingPick>> picks = m_pendingListings;
        for (const ResolvedListing& listing : reply->listings)
            picks.push_back(std::make_shared<ListingPick>(listing, reply->pageSize, chosen.audioOnly));
        setPendingListings(std::move(picks));
    }
    setIsResolving(false);
}

DownloadQueue::LookProgress DownloadQueue::lookProgress() const {
    LookProgress sum;
    for (const Looks& looks : m_looks) {
        if (looks.answered)
            continue;
        sum.looked += looks.progress.looked;
        sum.total += looks.progress.total;
    }
    return sum;
}

bool DownloadQueue::isCancellingResolve() const {
    bool any = false;
    for (const Looks& looks : m_looks) {
        if (looks.answered)
            continue;
        if (!looks.cancelled)
            return false;
        any = true;
    }
    return any;
}

void DownloadQueue::cancelResolve() {
    for (Looks& looks : m_looks) {
        if (looks.cancelled || looks.answered)
            continue;
        looks.cancelled = true;
        const QString resolveId = looks.resolveId;
        spawn(this, [this, resolveId]() -> QCoro::Task<void> {
            EngineMethods::QueueCancelResolve::Params params;
            params.resolveId = resolveId;
            co_await m_app.sessionPart().ping<EngineMethods::QueueCancelResolve>(params, false);
        });
    }
    Q_EMIT lookProgressChanged();
}

void DownloadQueue::apply(const EngineEvent::QueueProgress& event) {
    Looks* looks = looksOf(event.resolveId);
    if (!looks || looks->answered)
        return;
    const LookProgress progress{event.looked, event.total};
    if (looks->progress != progress) {
        looks->progress = progress;
        Q_EMIT lookProgressChanged();
    }
    if (event.entry && event.index)
        queueLooked(*looks, *event.index, *event.entry);
}

void DownloadQueue::queueLooked(Looks& looks, qint64 index, const ResolvedEntry& entry) {
    // One row per address: a place out of the batch, or one already queued, is left to the answer.
    if (index < 0 || index >= looks.urls.size() || looks.rows.count(index) ||
        looks.queued.contains(entry.url))
        return;
    const int row = rowForLooked(looks, index);
    std::shared_ptr<Job> job = resolvedJob(entry, looks.format);
    looks.rows[index] = job;
    looks.queued.insert(entry.url);
    insertJobs(row, {job});
    if (!entry.failure)
        startRun(job);
    persistQueue();
}

int DownloadQueue::rowForLooked(const Looks& looks, qint64 index) const {
    for (auto it = looks.rows.upper_bound(index); it != looks.rows.end(); ++it) {
        const std::shared_ptr<Job> job = it->second.lock();
        if (const int row = jobRow(job.get()); job && row >= 0)
            return row;
    }
    for (auto it = std::make_reverse_iterator(looks.rows.lower_bound(index)); it != looks.rows.rend(); ++it) {
        const std::shared_ptr<Job> job = it->second.lock();
        if (const int row = jobRow(job.get()); job && row >= 0)
            return row + 1;
    }
    return int(m_jobs.size());
}

QString DownloadQueue::unqueuedText(const Looks& looks) const {
    if (looks.answered)
        return looks.left.join(u'\n');
    if (looks.rows.empty())
        return looks.text;
    // An address pasted twice has the one row.
    QSet<QString> queued = looks.queued;
    for (const auto& [index, job] : looks.rows)
        queued.insert(looks.urls[index]);
    QStringList out;
    for (qsizetype i = 0; i < looks.urls.size(); ++i) {
        if (!queued.contains(looks.urls[i]))
            out << looks.urls[i];
    }
    return out.join(u'\n');
}

QString DownloadQueue::keptBatchText() const {
    QString out;
    // A listing waiting for its pick was not queued: its address comes back to the field.
    for (const auto& pick : m_pendingListings) {
        if (!pick->url().trimmed().isEmpty())
            out += pick->url() + u'\n';
    }
    for (const Looks& looks : m_looks) {
        const QString text = unqueuedText(looks);
        if (!text.trimmed().isEmpty())
            out += text.endsWith(u'\n') ? text : text + u'\n';
    }
    return out.isEmpty() ? m_batchURLs : beforeTheField(out, m_batchURLs);
}

void DownloadQueue::giveBackToField(const QString& text) {
    if (!text.trimmed().isEmpty())
        setBatchURLs(beforeTheField(text, m_batchURLs));
}

DownloadQueue::Looks* DownloadQueue::looksOf(const QString& resolveId) {
    const auto it = std::find_if(m_looks.begin(), m_looks.end(),
                                 [&](const Looks& looks) { return looks.resolveId == resolveId; });
    return it == m_looks.end() ? nullptr : &*it;
}

void DownloadQueue::endLooks(const QString& resolveId) {
    const auto it = std::find_if(m_looks.begin(), m_looks.end(),
                                 [&](const Looks& looks) { return looks.resolveId == resolveId; });
    if (it == m_looks.end())
        return;
    // An answered batch was no longer counted.
    const bool counted = !it->answered;
    m_looks.erase(it);
    if (counted)
        Q_EMIT lookProgressChanged();
}

std::shared_ptr<Job> DownloadQueue::resolvedJob(const ResolvedEntry& entry, const FormatChoice& format) {
    auto job =
        std::make_shared<Job>(entry.url, format, entry.title.isEmpty() ? entry.url : entry.title, true);
    if (!entry.thumbnail.isEmpty())
        job->setThumbnailURL(entry.thumbnail);
    job->setChannel(entry.channel);
    // An address the engine could not read is not dropped: it waits, failed with its reason, for a retry.
    if (entry.failure) {
        std::optional<Phrase> said;
        if (entry.failureKey && !entry.failureKey->isEmpty())
            said = Phrase{*entry.failureKey, entry.failureParams.value_or(QMap<QString, QString>())};
        job->fail(*entry.failure, said);
    }
    return job;
}

void DownloadQueue::enqueueResolved(const ResolvedEntry& entry, const FormatChoice& format) {
    std::shared_ptr<Job> job = resolvedJob(entry, format);
    insertJobs(int(m_jobs.size()), {job});
    if (!entry.failure)
        startRun(job);
}
