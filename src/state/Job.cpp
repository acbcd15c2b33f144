/*
 * Holds one download's identity, format, metadata, state and progress, and turns them into
 * interface text. A run is opened with openRun() and then started. Engine events are applied while
 * the request is open: progress and intermediate states are ignored once it closes, while terminal
 * states always apply. The run ends in finish, fail, cancel, pause or a return to waiting.
 * restore() and restoreFailed() rebuild saved jobs. The byte, rate and duration helpers format
 * numbers through Strings for the status line.
 */
#include "Job.h"

#include "EngineError.h"
#include "Strings.h"
#include "VisibleText.h"

#include <QLocale>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <cmath>
#include <limits>

namespace {

// Whole-number conversions need finite values inside the 64-bit range; anything else counts as zero.
qint64 wholeOrZero(double v) {
    // Example: NaN, infinity or 1e19 give 0; the bounds stay just inside the qint64 range, so the
    // cast cannot overflow.
    if (!std::isfinite(v) || v >= 9.2e18 || v <= -9.2e18)
        return 0;
    return static_cast<qint64>(v);
}

qint64 roundedOrZero(double v) {
    if (!std::isfinite(v) || std::abs(v) >= 9.2e18)
        return 0;
    // llround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
    return static_cast<qint64>(std::llround(v));
}

// Decimal units, 1000 bytes to the kilobyte, as file sizes are shown on the desktop.
// A size in the unit of `key` ("v2_size_mb": "{n} MB", "{n} Mo" in French), in the interface's numbers.
QString inUnit(const QString& key, double value, int decimals) {
    return Strings::text(key, {{QStringLiteral("n"), Strings::locale().toString(value, 'f', decimals)}});
}

// Whether `value` written with `decimals` decimals reaches the next unit (999.96 reads "1000.0").
bool roundsToThousand(double value, int decimals) {
    // Example: 999.96 with one decimal scales to 9999.6, rounds to 10000 and divides back to 1000,
    // so it counts as reaching the next unit.
    const double scale = std::pow(10.0, decimals);
    return std::abs(std::round(value * scale) / scale) >= 1000;
}

// Example: 999,999 bytes would round to 1000 KB, so megabytes are used instead and show "1.0 MB".
// At 999,600,000 bytes the value 999.6 rounds to 1000 MB, so it shows as "1.00 GB".
QString formatBytes(qint64 bytes, bool allowKilobytes) {
    // The unit is chosen after rounding: 999,999 bytes are a megabyte, never "1,000 KB".
    const double b = static_cast<double>(bytes);
    if (allowKilobytes && !roundsToThousand(b / 1e3, 0))
        return inUnit(QStringLiteral("v2_size_kb"), std::round(b / 1e3), 0);
    const double mb = b / 1e6;
    // Above 99.95 one decimal would print "100.0" or more, so whole megabytes are used: 99,960,000
    // bytes reads "100 MB".
    const int decimals = std::abs(mb) >= 99.95 ? 0 : 1;
    if (!roundsToThousand(mb, decimals))
        return inUnit(QStringLiteral("v2_size_mb"), mb, decimals);
    return inUnit(QStringLiteral("v2_size_gb"), b / 1e9, 2);
}

} // namespace

Job::Job(QString url, FormatChoice format, QString title, bool allowsListing, QObject* parent)
    : Job(QString(), std::move(url), std::move(format), std::move(title), allowsListing, parent) {}

// An empty id gets a fresh uppercase UUID without braces; restoreQueue() relies on this to give a
// duplicate saved id a new one.
Job::Job(QString id, QString url, FormatChoice format, QString title, bool allowsListing, QObject* parent)
    : QObject(parent),
      m_id(id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() : std::move(id)),
      m_url(std::move(url)), m_format(std::move(format)), m_allowsListing(allowsListing),
      m_title(visibleTitle(title)) {}

// Opening clears the kept-for-resume mark and any retry notice, so a resumed job is no longer
// saved as interrupted unless it fails again that way.
bool Job::openRun() {
    // One run per job at a time: a second "download.start" for the same id would be refused by the
    // engine, and its failure would land on the job while the first run still goes on.
    if (m_requestOpen)
        return false;
    m_requestOpen = true;
    m_keptForResume = false;
    m_retry.reset();
    return true;
}

void Job::restore(bool paused) {
    m_restored = true;
    setState({paused ? State::Paused : State::Waiting, {}});
}

void Job::restoreFailed(const QString& reason) {
    m_restored = true;
    setState(State::failed(reason));
}

// Ignored without an open request. Example: params with attempt 2 and attempts 3, but no next or
// tries, give next 3 and tries 4. A negative or non-finite wait becomes 0 seconds.
void Job::noteRetry(const EngineEvent::JobLog& line) {
    if (!m_requestOpen)
        return;
    const auto number = [&line](const char* name) {
        return line.params.value(QLatin1String(name)).toDouble();
    };
    Retry retry;
    // An engine that names only the failed try and the retries it allows: the next is one more of one more.
    retry.next = int(line.params.contains(QStringLiteral("next")) ? number("next") : number("attempt") + 1);
    retry.tries =
        int(line.params.contains(QStringLiteral("tries")) ? number("tries") : number("attempts") + 1);
    retry.seconds = std::isfinite(number("seconds")) ? std::max(0.0, number("seconds")) : 0.0;
    retry.reason = line.params.value(QStringLiteral("message")).trimmed();
    m_retry = retry;
    // The wait is rounded up to whole milliseconds: 1.0004 s becomes 1001 ms.
    m_retryWait.setRemainingTime(qint64(std::ceil(retry.seconds * 1000)));
    Q_EMIT stateChanged();
    Q_EMIT changed();
    // The wait's end changes what the row says.
    QTimer::singleShot(m_retryWait.remainingTime() + 1, this, [this] {
        if (m_retry && m_retryWait.hasExpired()) {
            Q_EMIT stateChanged();
            Q_EMIT changed();
        }
    });
}

void Job::start() {
    setState({State::Analyzing, {}});
}

void Job::requeue() {
    setState({State::Queued, {}});
    setFraction(0);
}

void Job::apply(const EngineEvent::JobStarted&) {
    // Progress after the request ended would bring a finished job back to life.
    if (m_requestOpen)
        setState({State::Downloading, {}});
}

// Metadata applies even after the request closed; empty fields never overwrite known ones.
void Job::apply(const EngineEvent::JobMeta& e) {
    if (!e.title.isEmpty())
        setTitle(e.title);
    if (!e.thumbnail.isEmpty())
        setThumbnailURL(e.thumbnail);
    if (!e.channel.isEmpty())
        setChannel(e.channel);
}

void Job::apply(const EngineEvent::JobProgress& e) {
    if (!m_requestOpen)
        return;
    setState({State::Downloading, {}});
    setFraction(e.fraction);
    setBytesDone(e.downloaded);
    setBytesTotal(e.total);
    setSpeedBytesPerSecond(e.speed);
    setEtaSeconds(e.eta);
    setFragment(e.fragment);
    setFragmentCount(e.fragmentCount);
    setSpeedEngine(e.speedEngine);
}

// Returns true only for the terminal states, which apply whether or not the request is open.
// Processing, Converting and Queued apply only while it is open, and a missing conversion fraction
// counts as 0.
bool Job::apply(const EngineEvent::JobState& e) {
    using Kind = EngineEvent::JobState::Kind;
    switch (e.state) {
    case Kind::Processing:
        if (m_requestOpen)
            setState({State::Processing, {}});
        return false;
    case Kind::Converting:
        if (m_requestOpen) {
            setState({State::Converting, {}});
            setFraction(e.fraction.value_or(0));
        }
        return false;
    case Kind::Queued:
        if (m_requestOpen)
            setState({State::Queued, {}});
        return false;
    case Kind::Done:
        finish(e.filename);
        return true;
    case Kind::Failed:
        fail(e.message.value_or(Strings::text(QStringLiteral("queue_status_error"))));
        return true;
    case Kind::Cancelled:
        cancel();
        return true;
    case Kind::Other:
        break;
    }
    return false;
}

// Done always shows full progress, whatever the last progress event said.
void Job::finish(const std::optional<QString>& path) {
    setState({State::Done, {}});
    setFraction(1);
    setOutputPath(path);
}

void Job::pause() {
    setState({State::Paused, {}});
}

void Job::cancel() {
    setState({State::Cancelled, {}});
}

void Job::fail(const QString& message, const std::optional<Phrase>& said) {
    setState(State::failed(message, said));
}

// The kept mark makes the saved queue write this failure as waiting, so the next launch resumes
// from the partial file.
void Job::failKeepingPart(const QString& message, const std::optional<Phrase>& said) {
    setState(State::failed(message, said));
    m_keptForResume = true;
}

void Job::backToWaiting() {
    setState({State::Waiting, {}});
}

// The order of checks matters: a "paused" detail wins over a cancellation. Any detail starting
// with "listing" replaces the engine's message with the interface's own text, while the kind is
// still chosen by the other checks.
Job::RunEnd Job::runEndOf(const EngineError& error) {
    const QString detail = error.detail().value_or(QString());
    const QString text = detail.startsWith(QLatin1String("listing"))
                             ? Strings::text(QStringLiteral("status_listing_url"))
                             : error.message();
    if (detail == QLatin1String("paused"))
        return {RunEnd::Paused, text};
    if (error.isCancelled())
        return {RunEnd::Cancelled, text};
    // A write that failed (a full disk) leaves the part fetched so far: a retry goes on from it.
    if (detail == QLatin1String("io"))
        return {RunEnd::FailedKeepingPart, text};
    return {RunEnd::Failed, text};
}

QString Job::byteCount(qint64 bytes) {
    return formatBytes(bytes, false);
}

QString Job::fileSize(qint64 bytes) {
    return formatBytes(bytes, true);
}

// Example: 999,499 bytes reads "999 KB", but 999,500 rounds to 1000 KB and reads "1.0 MB". 2.5 GB
// reads "2500 MB", since transfers never switch to gigabytes.
QString Job::byteAmount(qint64 bytes) {
    // Below a megabyte in kilobytes, so a slow or small transfer never reads "0.0 MB"; above it in
    // megabytes however large, as transfers are counted.
    const double b = static_cast<double>(bytes);
    const double kb = std::round(b / 1e3);
    if (std::abs(kb) < 1000)
        return inUnit(QStringLiteral("v2_size_kb"), kb, 0);
    const double mb = b / 1e6;
    return inUnit(QStringLiteral("v2_size_mb"), mb, std::abs(mb) >= 99.95 ? 0 : 1);
}

QString Job::byteRate(double bytesPerSecond) {
    // A NaN or out-of-range speed is shown as 0 KB/s.
    return byteAmount(wholeOrZero(bytesPerSecond)) + QStringLiteral("/s");
}

// Example: 3725 s reads "1 h 02 min" and 125 s reads "2 min 05 s". 59.6 s rounds to 60 and reads
// "1 min 00 s".
QString Job::duration(double seconds) {
    const qint64 n = roundedOrZero(seconds);
    if (n >= 3600) {
        const qint64 hours = n / 3600;
        return QStringLiteral("%1 h %2 min").arg(hours).arg((n - hours * 3600) / 60, 2, 10, QLatin1Char('0'));
    }
    if (n < 60)
        return QStringLiteral("%1 s").arg(n);
    return QStringLiteral("%1 min %2 s").arg(n / 60).arg(n % 60, 2, 10, QLatin1Char('0'));
}

// Example: 89.4 s reads "89 s", and 90 s is 1.5 minutes, which rounds to "2 min". 5400 s reaches
// 90 minutes and reads "1.5 h". Infinity reads "0 s", and the group separator is left out, so
// large hour counts are not split.
QString Job::roughDuration(double seconds) {
    if (std::isnan(seconds) || seconds < 0)
        return QStringLiteral("0 s");
    if (seconds < 90)
        return QStringLiteral("%1 s").arg(roundedOrZero(seconds));
    const double minutes = seconds / 60;
    if (minutes < 90)
        return QStringLiteral("%1 min").arg(roundedOrZero(minutes));
    const double hours = minutes / 60;
    if (!std::isfinite(hours))
        return QStringLiteral("0 s");
    QLocale locale = Strings::locale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(hours, 'f', 1) + QStringLiteral(" h");
}

// Each non-downloading state gives its fixed text, and a failure gives its own message. While
// downloading, the speed, the time left and one progress figure are joined with a middle dot; with
// none of them known, the starting text is shown.
QString Job::statusLine() const {
    switch (m_state.kind) {
    case State::Waiting:
        return Strings::text(QStringLiteral("queue_status_waiting"));
    case State::Queued:
        return Strings::text(QStringLiteral("status_starting"));
    case State::Analyzing:
        return Strings::text(QStringLiteral("status_resolving"));
    case State::Paused:
        return Strings::text(QStringLiteral("queue_status_paused"));
    case State::Processing:
        return Strings::text(QStringLiteral("status_processing"));
    case State::Converting: {
        const QMap<QString, QString> values{
            {QStringLiteral("percent"), QString::number(percentOf(m_fraction))}};
        return Strings::text(QStringLiteral("v2_status_converting_mp4"), values);
    }
    case State::Done:
        return Strings::text(QStringLiteral("status_done"));
    case State::Cancelled:
        return Strings::text(QStringLiteral("status_cancelled"));
    case State::Failed:
        return m_state.message;
    case State::Downloading:
        break;
    }
    QStringList pieces;
    if (m_speed > 0)
        pieces << byteRate(m_speed);
    if (m_eta > 0)
        pieces << Strings::text(QStringLiteral("speed_row_eta")) + u' ' + duration(m_eta);
    // A known total wins over fragment counts, which win over bytes alone.
    if (m_bytesTotal >= 1) {
        pieces << byteAmount(m_bytesDone) + QStringLiteral(" / ") + byteAmount(m_bytesTotal);
    } else if (m_fragmentCount >= 1) {
        const QMap<QString, QString> values{{QStringLiteral("n"), QString::number(m_fragment)},
                                            {QStringLiteral("total"), QString::number(m_fragmentCount)}};
        pieces << Strings::text(QStringLiteral("v2_progress_fragment"), values);
    } else if (m_bytesDone >= 1) {
        pieces << byteAmount(m_bytesDone);
    }
    if (pieces.isEmpty())
        return Strings::text(QStringLiteral("status_starting"));
    return pieces.join(QStringLiteral(" \u00B7 "));
}
