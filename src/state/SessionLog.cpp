// What a failed request or start says, and the log the user reads and sends with a report.
#include "Session.h"

#include "Assign.h"
#include "EngineFailure.h"
#include "EngineLaunchError.h"
#include "EngineProcessError.h"
#include "Strings.h"

#include <QFileInfo>

// Engine failures and decode errors give their own text(); any other std::exception gives its
// what(). Anything else gives the engine's unknown-error text.
QString Session::describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const EngineFailure& e) {
        return e.text();
    } catch (const DecodeError& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return EngineError::unknownErrorText();
}

// Only an EngineLaunchError carries a text key, so only its words can be said again in another
// language.
std::optional<Phrase> Session::phraseOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const EngineLaunchError& e) {
        return e.phrase();
    } catch (...) {
    }
    return std::nullopt;
}

// A launch error or an engine process error means the request never reached an answering engine.
bool Session::isTransportFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const EngineLaunchError&) {
        return true;
    } catch (const EngineProcessError&) {
        return true;
    } catch (...) {
    }
    return false;
}

// Only an EngineError can be a cancellation; any other exception counts as a real failure.
bool Session::isCancellation(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const EngineError& e) {
        return e.isCancelled();
    } catch (...) {
    }
    return false;
}

void Session::appendLog(const QString& line) {
    m_log.append(line);
    // The oldest lines go, so only the last logLimit lines stay; with logLimit lines already
    // there, one more line drops the first.
    if (m_log.size() > logLimit)
        m_log.remove(0, m_log.size() - logLimit);
    Q_EMIT logChanged();
}

void Session::clearLog() {
    // The log signal fires only when there was something to clear; the last error is forgotten
    // either way.
    if (!m_log.isEmpty()) {
        m_log.clear();
        Q_EMIT logChanged();
    }
    setLastError(std::nullopt);
}

void Session::note(const QString& text) {
    appendLog(LogLine::note(text));
}

void Session::note(const EngineEvent::JobLog& line) {
    const QString text = LogLine::withoutMarks(Strings::text(line.key, line.params));
    // A line whose text is empty, or is only the key itself, has nothing to show and is left out
    // of the log.
    if (text.isEmpty() || text == line.key)
        return;
    appendLog(LogLine::engine(line.level, text));
}

void Session::report(const QString& message, const std::optional<QString>& detail) {
    AppError error;
    error.message = message;
    error.detail = detail;
    setError(std::move(error));
}

// The phrase, when there is one, lets text() say the failure again in the language of the moment;
// message keeps the words as they were.
void Session::report(std::exception_ptr failure) {
    AppError error;
    error.message = describe(failure);
    error.said = phraseOf(failure);
    setError(std::move(error));
}

void Session::reportForJob(const QString& jobId, const QString& message,
                           const std::optional<QString>& detail) {
    AppError error;
    error.message = message;
    error.detail = detail;
    error.jobId = jobId;
    setError(std::move(error));
}

void Session::reportForJob(const QString& jobId, const QString& lead, const Phrase& said) {
    AppError error;
    // The message is built at report time for the log; said and lead let text() rebuild it after a
    // change of language.
    error.message = lead + said.text();
    error.jobId = jobId;
    error.said = said;
    error.lead = lead;
    setError(std::move(error));
}

void Session::setError(AppError error) {
    appendLog(LogLine::error(error.message));
    // The detail is logged only when it is non-empty and adds something beyond the message.
    if (error.detail && !error.detail->isEmpty() && *error.detail != error.message) {
        for (const QString& line : LogLine::details(*error.detail))
            appendLog(line);
    }
    // The detail "no-js-runtime" is logged like any other, then shown as the missing script
    // runtime instead of as an error.
    if (error.detail && *error.detail == QLatin1String("no-js-runtime")) {
        applyJSRuntime(false, true);
        return;
    }
    // Each error gets a fresh id and time, so two reports with the same words are still different
    // values.
    error.id = QUuid::createUuid();
    error.at = QDateTime::currentDateTime();
    setLastError(error);
}

void Session::reportNotice(const QString& message, const std::optional<QString>& detail) {
    AppError notice;
    notice.message = message;
    notice.detail = detail;
    notice.notice = true;
    setError(std::move(notice));
}

void Session::settleJobError(const QString& jobId) {
    // Only an error about that same job is cleared; an error about anything else stays.
    if (m_lastError && m_lastError->jobId == jobId)
        setLastError(std::nullopt);
}

void Session::reportSetAside(const std::vector<SetAsideFile>& files) {
    QStringList names;
    QStringList lines;
    for (const SetAsideFile& file : files) {
        // Each "savedAs" path is told once per run, so a file set aside earlier is not announced
        // again after a restart.
        if (m_toldSetAside.contains(file.savedAs))
            continue;
        m_toldSetAside.insert(file.savedAs);
        names << QFileInfo(file.file).fileName();
        const QMap<QString, QString> values{{QStringLiteral("file"), file.file},
                                            {QStringLiteral("savedAs"), file.savedAs}};
        lines << Strings::text(QStringLiteral("log_file_set_aside"), values);
    }
    // When every file was already told, no notice is made.
    if (names.isEmpty())
        return;
    const QMap<QString, QString> values{{QStringLiteral("files"), names.join(QStringLiteral(", "))}};
    // The notice names the files, while each file's own line, with where it was kept, goes into
    // the detail and so into the log.
    reportNotice(Strings::text(QStringLiteral("notice_files_set_aside"), values), lines.join(u'\n'));
}

void Session::setLastError(const std::optional<AppError>& error) {
    assign(this, m_lastError, error, &Session::lastErrorChanged);
}
