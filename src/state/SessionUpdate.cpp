// The update check and the problem report, both through the engine.
#include "Session.h"

#include "AppModel.h"
#include "Assign.h"

QCoro::Task<void> Session::checkForUpdate(bool manual) {
    QPointer<Session> self(this);
    std::optional<UpdateInfo> info;
    std::exception_ptr failure;
    try {
        info = co_await EngineMethods::send<EngineMethods::UpdateCheck>(m_engine);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // An automatic check fails silently. A manual one answers where the user is, in the window's
        // alert, and the log keeps it; it is no failure of a download, so no banner is raised.
        if (manual && !isCancellation(failure)) {
            const QString text = describe(failure);
            appendLog(LogLine::error(text));
            setUpdateCheckFailure(text);
        }
        co_return;
    }
    if (info->available) {
        setUpdate(info);
        if (manual)
            setUpdateOffered(true);
    } else if (manual) {
        setUpToDate(true);
    }
}

QString Session::reportLog() const {
    const qsizetype first = std::max<qsizetype>(0, m_log.size() - 200);
    return m_log.mid(first).join(u'\n');
}

QCoro::Task<std::optional<QString>> Session::reportLogAsSent() {
    EngineMethods::ReportPreview::Params params;
    params.log = reportLog();
    // Never reported: a failure logged here would change the log it previews.
    const auto reply = co_await ask<EngineMethods::ReportPreview>(params, false);
    co_return reply ? std::optional<QString>(reply->log) : std::nullopt;
}

QCoro::Task<bool> Session::sendReport(QString what, QString email) {
    QPointer<Session> self(this);
    EngineMethods::ReportSend::Params params;
    params.what = what;
    params.email = email;
    params.log = reportLog();
    const auto reply = co_await ask<EngineMethods::ReportSend>(params, true);
    if (!self)
        co_return false;
    m_reportSavedTo = reply && !reply->sent ? reply->savedTo : std::nullopt;
    co_return reply && reply->sent;
}

void Session::setUpdate(const std::optional<UpdateInfo>& update) {
    assign(this, m_update, update, &Session::updateChanged);
}

void Session::setUpdateOffered(bool offered) {
    assign(this, m_updateOffered, offered, &Session::updateOfferedChanged);
}

void Session::setUpdateCheckFailure(const std::optional<QString>& failure) {
    assign(this, m_updateCheckFailure, failure, &Session::updateCheckFailureChanged);
}

void Session::setUpToDate(bool upToDate) {
    assign(this, m_upToDate, upToDate, &Session::upToDateChanged);
}
