#include "rows/JobRowContent.h"

#include "AppModel.h"
#include "DownloadQueue.h"
#include "Fraction.h"
#include "Job.h"
#include "Library.h"
#include "Strings.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace {

using Kind = Job::State::Kind;

// Running states offer pause; parked ones resume; finished ones retry (done offers nothing).
bool showsPause(Kind kind) {
    return kind == Kind::Queued || kind == Kind::Analyzing || kind == Kind::Downloading ||
           kind == Kind::Processing || kind == Kind::Converting;
}

QString statusKeyOf(Kind kind) {
    switch (kind) {
    case Kind::Waiting:
    case Kind::Queued:
        return QStringLiteral("queue_status_waiting");
    case Kind::Analyzing:
        return QStringLiteral("status_resolving");
    case Kind::Downloading:
        return QStringLiteral("queue_status_downloading");
    case Kind::Paused:
        return QStringLiteral("queue_status_paused");
    case Kind::Processing:
        return QStringLiteral("status_processing");
    case Kind::Converting:
        return QStringLiteral("v2_status_converting");
    case Kind::Done:
        return QStringLiteral("queue_status_done");
    case Kind::Cancelled:
        return QStringLiteral("queue_status_cancelled");
    case Kind::Failed:
        return QStringLiteral("queue_status_error");
    }
    return {};
}

// A finished job names the file it made, which is not always what was asked for: an audio quality, or a
// source with sound alone, makes an audio file.
QString formatOf(const Job& job) {
    const QString path = job.outputPath().value_or(QString());
    const QString made = QFileInfo(path).suffix();
    if (job.state().kind != Kind::Done || made.isEmpty())
        return job.format().summary();
    FormatChoice format = job.format();
    format.container = made.toUpper();
    if (QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().startsWith(u"audio/"))
        format.quality = QStringLiteral("audio");
    return format.summary();
}

} // namespace

JobRowContent JobRowContent::of(const Job& job) {
    const Job::State& state = job.state();
    const Kind kind = state.kind;
    JobRowContent c;
    c.statusKey = statusKeyOf(kind);
    c.failed = kind == Kind::Failed;
    if (kind == Kind::Failed)
        c.detail = state.reason();
    else if (kind == Kind::Downloading)
        c.detail = job.statusLine();
    else
        c.detail = formatOf(job);
    if (const auto& retry = job.retry();
        retry && (kind == Kind::Downloading || kind == Kind::Analyzing || kind == Kind::Queued)) {
        // A new try is coming or under way: the row says which, and while it waits, for what and why.
        const QMap<QString, QString> values{
            {QStringLiteral("next"), QString::number(retry->next)},
            {QStringLiteral("tries"), QString::number(retry->tries)},
            {QStringLiteral("seconds"), Strings::locale().toString(retry->seconds, 'g', 3)}};
        const auto joined = [](const QStringList& parts) {
            QStringList shown;
            for (const QString& part : parts) {
                if (!part.isEmpty())
                    shown << part;
            }
            return shown.join(QStringLiteral(" \u00B7 "));
        };
        if (job.waitsToRetry()) {
            c.statusKey = QStringLiteral("row_status_retry_wait");
            c.detail = joined({Strings::text(QStringLiteral("row_retry_in"), values), retry->reason});
        } else if (kind == Kind::Queued) {
            c.statusKey = QStringLiteral("row_status_waiting_slot");
            c.detail = Strings::text(QStringLiteral("row_retry_try"), values);
        } else {
            c.detail = joined({Strings::text(QStringLiteral("row_retry_try"), values),
                               kind == Kind::Downloading ? c.detail : QString()});
        }
    }
    if (kind == Kind::Downloading) {
        c.progress = job.bytesTotal() < 1 ? Progress::Indeterminate : Progress::Determinate;
        c.fraction = unitFraction(job.fraction());
    }
    const bool pause = showsPause(kind);
    c.icons[int(Action::Primary)] = {pause ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                                     pause ? QStringLiteral("button_pause") : QStringLiteral("button_resume"),
                                     kind != Kind::Done};
    c.icons[int(Action::Reveal)] = {QStringLiteral("folder"), QStringLiteral("button_finder"),
                                    kind == Kind::Done};
    c.icons[int(Action::Cancel)] = {QStringLiteral("xmark"), QStringLiteral("button_cancel"),
                                    !state.isFinished()};
    c.icons[int(Action::Remove)] = {QStringLiteral("trash"),
                                    kind == Kind::Done ? QStringLiteral("button_remove_from_list")
                                                       : QStringLiteral("button_remove"),
                                    true};
    return c;
}

QString JobRowContent::caption() const {
    const QString status = Strings::text(statusKey);
    if (detail.isEmpty())
        return status;
    return status + QStringLiteral(" \u00B7 ") + detail;
}

void JobRowContent::trigger(AppModel& model, const std::shared_ptr<Job>& job, Action action) {
    if (!job)
        return;
    const JobRowContent now = of(*job);
    if (!now.icons[int(action)].enabled)
        return;
    const Kind kind = job->state().kind;
    switch (action) {
    case Action::Primary:
        if (kind == Kind::Waiting || kind == Kind::Paused)
            model.queuePart().resume(job);
        else if (kind == Kind::Cancelled || kind == Kind::Failed)
            model.queuePart().retry(job);
        else
            model.queuePart().pause(job);
        break;
    case Action::Reveal:
        model.libraryPart().revealJob(*job);
        break;
    case Action::Cancel:
        model.queuePart().cancel(job);
        break;
    case Action::Remove:
        model.queuePart().remove(job);
        break;
    }
}
