#include "OutsideEntries.h"

#include "DownloadQueue.h"
#include "shell/StartNow.h"

#include "AppModel.h"
#include "ClipboardWatcher.h"
#include "Composition.h"
#include "Job.h"
#include "Session.h"
#include "SignalWait.h"
#include "Strings.h"
#include "VamberURL.h"

#include <QPointer>
#include <QUrl>

using namespace std::chrono_literals;

OutsideEntries::OutsideEntries(AppModel& model, QObject* parent) : QObject(parent), m_model(model) {}

void OutsideEntries::serve(InstanceGuard& guard) {
    QPointer<OutsideEntries> self(this);
    guard.setAnswerHandler([self](QStringList arguments, InstanceResponder respond, InstanceOutput output) {
        if (!self) {
            respond({1, {}, QStringLiteral("Vamber is quitting.\n")});
            return;
        }
        const LaunchRequest request = LaunchRequest::parse(arguments);
        startNow([self, request, respond, output]() -> QCoro::Task<void> {
            const InstanceAnswer answer = co_await self->handle(request, output);
            respond(answer);
        });
    });
}

QCoro::Task<InstanceAnswer> OutsideEntries::handle(LaunchRequest request, InstanceOutput output) {
    switch (request.verb) {
    case LaunchRequest::Verb::Reopen:
        Q_EMIT reopenRequested();
        co_return InstanceAnswer();
    case LaunchRequest::Verb::Open: {
        // Taken at once; the downloads follow one after the other once the application is ready.
        QPointer<OutsideEntries> self(this);
        startNow([self, links = request.links]() -> QCoro::Task<void> {
            if (self)
                co_await self->openLinks(links);
        });
        co_return InstanceAnswer();
    }
    case LaunchRequest::Verb::DownloadText: {
        const QString text = request.text.trimmed();
        if (text.isEmpty())
            co_return co_await refuseText(&m_model);
        QPointer<OutsideEntries> self(this);
        startNow([self, text]() -> QCoro::Task<void> {
            if (self)
                co_await self->downloadText(text);
        });
        co_return InstanceAnswer();
    }
    case LaunchRequest::Verb::Download:
        co_return co_await download(request.text, request.quality, output);
    case LaunchRequest::Verb::DownloadClipboard:
        co_return co_await downloadClipboard(request.quality);
    case LaunchRequest::Verb::Help:
        co_return InstanceAnswer{0, LaunchRequest::helpText(), {}};
    case LaunchRequest::Verb::Version:
        co_return InstanceAnswer{0, QStringLiteral("vamber %1\n").arg(QStringLiteral(VAMBER_VERSION)), {}};
    case LaunchRequest::Verb::Invalid:
        break;
    }
    co_return InstanceAnswer{2, {}, request.error + QLatin1Char('\n')};
}

// The state object outlives this one, so the steps after a wait use it, never members of this object;
// a wait also ends when the state object goes away (the application quits), so each is followed by a check.

QCoro::Task<void> OutsideEntries::openLinks(QStringList links) {
    const QPointer<AppModel> model(&m_model);
    // Each link follows the one before it, so the queue and the saved queue keep them in the order given.
    std::shared_ptr<Job> previous;
    for (const QString& link : links) {
        const std::optional<VamberURL::Target> target = VamberURL::parse(link);
        if (!target || !VamberURL::isWebAddress(target->address.trimmed()))
            continue;
        co_await model->sessionPart().waitUntilReady();
        if (!model)
            co_return;
        // The link's quality is for its own download; one that is no quality leaves the tab's choice.
        std::optional<FormatChoice> format;
        if (!target->quality.isNull() &&
            (target->quality.isEmpty() || LaunchRequest::qualities().contains(target->quality)))
            format = model->compositionPart().formatWithQuality(target->quality);
        std::shared_ptr<Job> job =
            co_await model->queuePart().enqueue(target->address, true, format, previous);
        if (job)
            previous = std::move(job);
    }
}

QCoro::Task<void> OutsideEntries::downloadText(QString text) {
    const QPointer<AppModel> model(&m_model);
    co_await model->sessionPart().waitUntilReady();
    if (model)
        co_await model->queuePart().enqueue(text, true);
}

QCoro::Task<InstanceAnswer> OutsideEntries::download(QString address, QString quality,
                                                     InstanceOutput output) {
    const QPointer<AppModel> model(&m_model);
    co_await model->sessionPart().waitUntilReady();
    if (!model)
        co_return goneAway();
    const QString trimmed = address.trimmed();
    // Only a web address is downloaded from the command line: never an option, a path or another scheme.
    if (!VamberURL::isWebAddress(trimmed))
        co_return noAddress();
    const FormatChoice format = model->compositionPart().formatWithQuality(quality);
    const std::shared_ptr<Job> job = co_await model->queuePart().enqueue(trimmed, false, format);
    if (!model)
        co_return goneAway();
    if (!job)
        co_return noAddress();
    co_return co_await outcomeOf(model, job, output);
}

QCoro::Task<InstanceAnswer> OutsideEntries::outcomeOf(QPointer<AppModel> model, std::shared_ptr<Job> job,
                                                      InstanceOutput output) {
    // The job is named after its address until the engine has found its title; that title is said as
    // soon as it is known, the end of the download later. A paused download is waited for too: it may
    // still be resumed from the window.
    const QString address = job->url();
    bool titleSaid = false;
    for (;;) {
        if (!titleSaid && job->title() != address) {
            titleSaid = true;
            if (output)
                output(job->title() + QLatin1Char('\n'));
        }
        if (job->state().isFinished())
            break;
        co_await nextSignal(job.get(), &Job::changed, 1s);
        if (!model)
            co_return goneAway();
    }
    // When no title was found, the address names the download.
    const QString title = titleSaid ? QString() : job->title() + QLatin1Char('\n');
    switch (job->state().kind) {
    case Job::State::Done:
        co_return InstanceAnswer{0, title, {}};
    case Job::State::Failed:
        co_return InstanceAnswer{1, title, job->state().message + QLatin1Char('\n')};
    default:
        co_return InstanceAnswer{1, title,
                                 Strings::text(QStringLiteral("status_cancelled")) + QLatin1Char('\n')};
    }
}

QCoro::Task<InstanceAnswer> OutsideEntries::downloadClipboard(QString quality) {
    const QPointer<AppModel> model(&m_model);
    co_await model->sessionPart().waitUntilReady();
    if (!model)
        co_return goneAway();
    const std::optional<QString> link = ClipboardWatcher::currentLink();
    if (!link)
        co_return noAddress();
    const FormatChoice format = model->compositionPart().formatWithQuality(quality);
    co_await model->queuePart().enqueue(*link, false, format);
    co_return InstanceAnswer();
}

QCoro::Task<InstanceAnswer> OutsideEntries::refuseText(AppModel* model) {
    // Said in the interface's language, so after the texts have come.
    co_await model->sessionPart().waitUntilReady();
    co_return noAddress();
}

InstanceAnswer OutsideEntries::goneAway() {
    return InstanceAnswer{1, {}, {}};
}

InstanceAnswer OutsideEntries::noAddress() {
    return InstanceAnswer{1, {}, Strings::text(QStringLiteral("status_enter_url")) + QLatin1Char('\n')};
}
