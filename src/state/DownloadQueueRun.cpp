// The single download, the runs of every download job, and what an engine stop does to them.
#include "DownloadQueue.h"

#include "AppModel.h"
#include "Composition.h"
#include "FileDialogs.h"
#include "Guarded.h"
#include "Notifications.h"
#include "Session.h"
#include "SettingFields.h"
#include "Spawn.h"
#include "Strings.h"

#include <QFileInfo>
#include <QUrl>

// Swaps the single current download and moves the change-signal connection from the old job to the
// new one. Passing the job that is already current returns early, so no signal fires. The follows
// link is always reset here, which is why enqueue() reads it before calling this and sets it again
// afterwards.
void DownloadQueue::setCurrentDownload(std::shared_ptr<Job> job) {
    if (m_currentDownload == job)
        return;
    // The outgoing job is disconnected so its later changes no longer emit currentDownloadUpdated
    // for a download that is no longer shown.
    if (m_currentDownload)
        disconnect(m_currentDownload.get(), nullptr, this, nullptr);
    m_currentDownload = std::move(job);
    m_currentFollows.reset();
    if (m_currentDownload) {
        connect(m_currentDownload.get(), &Job::changed, this, &DownloadQueue::currentDownloadUpdated);
        watchActivity(m_currentDownload.get());
    }
    // Both signals fire even when the new value is null, so views see the download cleared as well
    // as replaced.
    Q_EMIT currentDownloadChanged();
    Q_EMIT currentDownloadUpdated();
    scheduleActivity(false);
}

// Builds one job from the given URL, or from the composition's pasted text, and may ask where to
// save it. It then makes the job current, starts its run and saves the queue. A null job comes
// back when the address is empty, when the save panel is cancelled, or when the queue is destroyed
// while the panel is open. In those cases nothing is started and the composition is kept.
QCoro::Task<std::shared_ptr<Job>> DownloadQueue::enqueue(std::optional<QString> url, bool interactive,
                                                         std::optional<FormatChoice> chosenFormat,
                                                         std::shared_ptr<Job> follows) {
    // The text is trimmed, so whitespace-only input counts as empty and returns a null job.
    const QString address = url.value_or(m_app.compositionPart().pastedText()).trimmed();
    if (address.isEmpty())
        co_return std::shared_ptr<Job>();
    const FormatChoice format = chosenFormat.value_or(m_app.compositionPart().format());
    const std::optional<Analysis>& analysis = m_app.compositionPart().analysis();
    // The analysis is used only when its URL equals the address exactly. For example, an analysis
    // of another link is ignored, so the title falls back to the address and no thumbnail is set.
    const std::optional<Analysis> matching = analysis && analysis->url == address ? analysis : std::nullopt;

    auto job = std::make_shared<Job>(address, format, matching ? matching->displayTitle() : address, false);
    if (m_app.sessionPart().lendsBrowserCookies(address))
        job->lendBrowserCookies();
    if (matching)
        job->setThumbnailURL(matching->thumbnail);

    const std::optional<EngineSettings>& settings = m_app.sessionPart().settings();
    if (interactive && settings && settings->askWhereToSave && !m_app.services().fileDialogs) {
        // No way to ask here: the download goes to the output folder rather than nowhere.
        const QMap<QString, QString> values{{QStringLiteral("folder"), settings->outputDir}};
        m_app.sessionPart().note(Strings::text(QStringLiteral("v2_save_panel_unavailable"), values));
    } else if (interactive && settings && settings->askWhereToSave) {
        // The panel is awaited, so the queue may be destroyed before it returns; the guard is
        // checked before any member is touched again.
        QPointer<DownloadQueue> self(this);
        std::optional<QString> suggested;
        if (matching)
            suggested = matching->displayTitle();
        const auto place = co_await chooseSaveLocation(suggested, format);
        if (!self || !place)
            co_return std::shared_ptr<Job>();
        job->setDestination(place->first);
        job->setFileName(place->second);
    }

    m_app.sessionPart().setLastError(std::nullopt);
    // A download still under way is not stopped: it moves to the front of the queue, where its events
    // still reach it and it can be paused or cancelled, and is saved with the queue.
    const std::shared_ptr<Job> previous = m_currentDownload;
    // Only an unfinished previous download is kept. A finished one is simply replaced, and its row
    // is not re-inserted.
    const std::shared_ptr<Job> displaced = previous && !previous->state().isFinished() ? previous : nullptr;
    // The follows link is read before setCurrentDownload() resets it; the displaced job is placed
    // right after the job it followed.
    const std::shared_ptr<Job> previousFollows = m_currentFollows.lock();
    setCurrentDownload(job);
    if (displaced)
        insertJobs(jobRow(previousFollows.get()) + 1, {displaced});
    // A finished download it follows leaves the queue: it takes that one's place in the order.
    m_currentFollows = follows && follows == previous && !displaced ? previousFollows : follows;
    m_app.compositionPart().clearComposition();
    // startRun() can refuse while quitting, but the queue is still persisted with the new job in
    // it.
    startRun(job);
    persistQueue();
    co_return job;
}

// Proposes a file name from the suggested title, with a known media extension dropped and slashes
// turned into dashes. The extension is mp3 for audio-only, otherwise the lowercased container:
// "Live/Set" with container "MKV" proposes "Live-Set.mkv". It returns the chosen folder and file
// stem, or nothing on cancel, an empty choice or a destroyed queue.
QCoro::Task<std::optional<std::pair<QString, QString>>>
DownloadQueue::chooseSaveLocation(std::optional<QString> suggested, FormatChoice format) {
    const std::optional<EngineSettings>& settings = m_app.sessionPart().settings();
    const QString start = Setting::outputDir.read(settings);
    QString stem = fileStem(suggested.value_or(QString()));
    // A slash would make the proposed name read as a path, so it is replaced.
    stem.replace(u'/', u'-');
    QString proposed;
    if (!stem.isEmpty())
        proposed = stem + u'.' + (format.audioOnly ? QStringLiteral("mp3") : format.container.toLower());

    QPointer<DownloadQueue> self(this);
    const QString message = Strings::text(QStringLiteral("v2_save_panel_message"));
    // A panel that could not be shown counts as cancelled.
    const std::optional<QString> chosen =
        (co_await guarded(m_app.services().fileDialogs->saveFile(message, start, proposed)))
            .value_or(std::nullopt);
    if (!self || !chosen || chosen->isEmpty())
        co_return std::nullopt;
    const QFileInfo info(*chosen);
    const QString chosenStem = fileStem(info.fileName());
    // A choice that is only an extension, such as ".mp4" when that extension is listed, leaves an
    // empty stem and counts as cancelled.
    if (chosenStem.isEmpty())
        co_return std::nullopt;
    co_return std::make_pair(info.absolutePath(), chosenStem);
}

// Strips the last extension only when the engine's hello lists it among media extensions. The
// comparison is lowercased and includes the dot. Before hello arrives, nothing is stripped;
// "Clip.MP4" becomes "Clip" only if ".mp4" is listed.
QString DownloadQueue::fileStem(const QString& name) const {
    const QString text = name.trimmed();
    const int dot = text.lastIndexOf(u'.');
    if (dot < 0)
        return text;
    const QString ext = text.mid(dot).toLower();
    if (m_app.sessionPart().hello() && m_app.sessionPart().hello()->mediaExtensions.contains(ext))
        return text.left(dot);
    return text;
}

// Refuses while quitting, or while the job already has an open request. Otherwise it marks the
// start as not sent, which cancelBeforeStart() relies on, and spawns run(). runEnded is emitted
// only if the queue still exists; settleForQuit() waits on that signal.
bool DownloadQueue::startRun(std::shared_ptr<Job> job) {
    if (m_quitting || !job->openRun())
        return false;
    m_startsNotSent.insert(job.get());
    spawn(this, [this, job]() -> QCoro::Task<void> {
        QPointer<DownloadQueue> self(this);
        co_await run(job);
        if (self)
            Q_EMIT runEnded();
    });
    return true;
}

// The current download comes first, then listed jobs in order; the current one is never added
// twice.
std::vector<std::shared_ptr<Job>> DownloadQueue::openRuns() const {
    std::vector<std::shared_ptr<Job>> out;
    if (m_currentDownload && m_currentDownload->requestOpen())
        out.push_back(m_currentDownload);
    for (const auto& job : m_jobs) {
        if (job->requestOpen() && job != m_currentDownload)
            out.push_back(job);
    }
    return out;
}

// Works only while the start has not been sent. The job is cancelled locally and flagged, so run()
// drops it instead of sending it. After the start goes out this returns false, and the caller must
// cancel through the engine.
bool DownloadQueue::cancelBeforeStart(const std::shared_ptr<Job>& job) {
    if (!m_startsNotSent.contains(job.get()))
        return false;
    m_cancelledBeforeStart.insert(job.get());
    job->cancel();
    return true;
}

// Always clears the not-sent mark, since it is called just before the request is built. It returns
// true, and closes the run, only if a cancel arrived in the meantime.
bool DownloadQueue::dropCancelledStart(const std::shared_ptr<Job>& job) {
    m_startsNotSent.remove(job.get());
    if (!m_cancelledBeforeStart.remove(job.get()))
        return false;
    job->closeRun();
    return true;
}

// The job's request is marked open by startRun() before this runs.
QCoro::Task<void> DownloadQueue::run(std::shared_ptr<Job> job) {
    QPointer<DownloadQueue> self(this);
    // The job was cancelled before its run even began, so no cookies are fetched and nothing is
    // sent.
    if (m_cancelledBeforeStart.contains(job.get()) && dropCancelledStart(job)) {
        endUnsentRun(job);
        co_return;
    }
    job->start();
    Notifications::requestPermission();
    // A queued job starting means the batch is not drained, so the next drain may be announced
    // again.
    if (job != m_currentDownload)
        m_queueDrainAnnounced = false;

    const QString url = job->url();
    const Session::CookiePair cookies =
        co_await m_app.sessionPart().cookieParams(url, job->lendsBrowserCookies());
    // The queue was destroyed while cookies were being fetched; only the job's open request is
    // closed.
    if (!self) {
        job->closeRun();
        co_return;
    }
    // Second check, after the cookie wait: from here on the start counts as sent, and
    // cancelBeforeStart() returns false for this job.
    if (dropCancelledStart(job)) {
        endUnsentRun(job);
        co_return;
    }
    if (m_quitting) {
        // The application is quitting: the start is never sent, the job waits for the next launch.
        job->closeRun();
        job->backToWaiting();
        co_return;
    }
    const FormatChoice& f = job->format();
    DownloadRequest request;
    request.url = job->url();
    request.quality = f.quality;
    request.container = f.container;
    request.audioOnly = f.audioOnly;
    request.videoCodec = f.videoCodec;
    request.subtitleMode = f.subtitleMode;
    request.saveThumbnail = f.saveThumbnail;
    request.embedCover = f.embedCover;
    const std::optional<EngineSettings>& settings = m_app.sessionPart().settings();
    // The job's own destination wins over the output-folder setting.
    request.outputDir = job->destination().value_or(Setting::outputDir.read(settings));
    request.singleVideo = true;
    request.allowListing = job->allowsListing();
    request.jobId = job->id();
    request.cookieSource = cookies.source;
    request.cookiesFile = cookies.file;
    request.forceGeneric = Setting::forceGeneric.read(settings);
    request.fileName = job->fileName().value_or(QString());

    std::optional<DownloadResult> result;
    std::exception_ptr failure;
    try {
        result = co_await EngineMethods::send<EngineMethods::DownloadStart>(&m_app.engine(), request);
    } catch (...) {
        failure = std::current_exception();
    }
    // The request is closed before any state change, so engine events arriving late are ignored by
    // the job's apply() overloads and cannot revive it.
    job->closeRun();
    if (!self)
        co_return;

    // A transport failure means the engine stopped, and is handled the same way as
    // failActiveJobs() handles it.
    if (!result && Session::isTransportFailure(failure)) {
        settleStoppedRun(job, Session::describe(failure), Session::phraseOf(failure));
    } else if (result) {
        job->finish(result->path);
        if (!result->title.isEmpty())
            job->setTitle(result->title);
        // m_afterSave is awaited, and the queue may be destroyed during it, so the guard is
        // checked before persisting.
        if (m_afterSave) {
            co_await m_afterSave();
            if (!self)
                co_return;
        }
    } else {
        endRunWithError(job, failure);
    }

    // However the run ended, the saved queue follows: a done or cancelled job leaves it, a paused or
    // failed one is written as such.
    persistQueue();
    // A queued job may have been the last of its batch. Only the current download posts a
    // completion notice of its own, and only when done.
    if (job != m_currentDownload) {
        announceQueueDrained();
    } else if (job->state().kind == Job::State::Done) {
        Notifications::post(Strings::text(QStringLiteral("notify_download_done")), job->title());
    }
}

// Ends a run whose start was never sent: the cancelled job leaves the saved queue, and a queued
// one may complete the batch.
void DownloadQueue::endUnsentRun(const std::shared_ptr<Job>& job) {
    // Cancelled before its start went out: it may have been the last of its batch.
    persistQueue();
    if (job != m_currentDownload)
        announceQueueDrained();
}

// Maps an engine error through Job::runEndOf() to pause, cancel, fail or fail keeping the part.
// Cancellations are not reported. Any other exception fails the job with its described text and is
// reported with the job's title.
void DownloadQueue::endRunWithError(const std::shared_ptr<Job>& job, std::exception_ptr failure) {
    const QString separator = QStringLiteral(" \u2014 ");
    try {
        std::rethrow_exception(failure);
    } catch (const EngineError& e) {
        const Job::RunEnd end = Job::runEndOf(e);
        switch (end.kind) {
        case Job::RunEnd::Paused:
            job->pause();
            break;
        case Job::RunEnd::Cancelled:
            job->cancel();
            break;
        case Job::RunEnd::Failed:
            job->fail(end.text);
            break;
        case Job::RunEnd::FailedKeepingPart:
            job->failKeepingPart(end.text);
            break;
        }
        if (!e.isCancelled())
            m_app.sessionPart().reportForJob(job->id(), job->title() + separator + end.text, e.detail());
    } catch (...) {
        const QString text = Session::describe(failure);
        job->fail(text);
        m_app.sessionPart().reportForJob(job->id(), job->title() + separator + text);
    }
}

// Ignores a null job, one with an open request, and any call while quitting. requeue() sets the
// job to Queued with zero progress before the run opens.
void DownloadQueue::retry(std::shared_ptr<Job> job) {
    if (!job || job->requestOpen() || m_quitting)
        return;
    job->requeue();
    startRun(std::move(job));
    persistQueue();
}

// Announces at most once until a queued run resets the flag. It returns as soon as any listed job
// is unfinished, and stays silent when none is done. Example: two Done and one Cancelled posts a
// count of 2; an empty list posts nothing.
void DownloadQueue::announceQueueDrained() {
    if (m_queueDrainAnnounced)
        return;
    qint64 done = 0;
    for (const auto& job : m_jobs) {
        if (!job->state().isFinished())
            return;
        if (job->state().kind == Job::State::Done)
            ++done;
    }
    if (done == 0)
        return;
    m_queueDrainAnnounced = true;
    const QMap<QString, QString> values{{QStringLiteral("count"), QString::number(done)}};
    Notifications::post(Strings::text(QStringLiteral("notify_queue_done")),
                        Strings::text(QStringLiteral("notify_queue_done_body"), values));
}

void DownloadQueue::failActiveJobs(const QString& message, const std::optional<Phrase>& said) {
    // Waiting and paused jobs keep their state: the engine keeps paused downloads across restarts, and
    // the saved queue must still hold them after the restart's save. Open requests have mostly been
    // settled by their own run already; these are the ones whose failure has not arrived yet.
    std::vector<std::shared_ptr<Job>> open;
    if (m_currentDownload && m_currentDownload->requestOpen())
        open.push_back(m_currentDownload);
    for (const auto& job : m_jobs) {
        if (job->requestOpen())
            open.push_back(job);
    }
    // The open jobs are gathered first and only then settled, each settle persisting the queue.
    for (const auto& job : open)
        settleStoppedRun(job, message, said);
}

// Three cases. A job still Analyzing or Queued goes back to Waiting and is kept for
// rerunReturnedJobs(). Any other unfinished, non-waiting job fails keeping its part, so it is
// saved as waiting. A finished or waiting job is left alone, and no save happens.
void DownloadQueue::settleStoppedRun(const std::shared_ptr<Job>& job, const QString& message,
                                     const std::optional<Phrase>& said) {
    const Job::State::Kind kind = job->state().kind;
    if (kind == Job::State::Analyzing || kind == Job::State::Queued) {
        // Still waiting for its turn at the engine: nothing was fetched, it simply runs again.
        job->backToWaiting();
        m_returnedJobs.push_back(job);
    } else if (!job->state().isFinished() && kind != Job::State::Waiting) {
        job->failKeepingPart(message, said);
        const QString lead = job->title() + QStringLiteral(" \u2014 ");
        // A phrase, when given, is reported in place of the message text.
        if (said)
            m_app.sessionPart().reportForJob(job->id(), lead, *said);
        else
            m_app.sessionPart().reportForJob(job->id(), lead + message);
    } else {
        return;
    }
    persistQueue();
}

void DownloadQueue::rerunReturnedJobs() {
    // The list is emptied before the loop, so jobs returned again during this pass are kept for a
    // later call.
    for (const std::weak_ptr<Job>& weak : std::exchange(m_returnedJobs, {})) {
        const std::shared_ptr<Job> job = weak.lock();
        // Only what is still waiting and still listed: the user may have cancelled or removed it.
        if (!job || job->state().kind != Job::State::Waiting)
            continue;
        // Only the current download or a job still listed is restarted.
        if (job == m_currentDownload || jobRow(job.get()) >= 0)
            startRun(job);
    }
}
