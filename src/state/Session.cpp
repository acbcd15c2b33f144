// The start of an engine session: the engine, its texts and settings, then what each part loads.
#include "Session.h"

#include "AppModel.h"
#include "Assign.h"
#include "EngineLaunchError.h"
#include "InstanceGuard.h"
#include "LanguageStore.h"
#include "SignalWait.h"
#include "Strings.h"

// Both watch timers are single-shot, so each arming gives at most one timeout. The hang check
// leads to checkForHang and the probe deadline to probeUnanswered.
Session::Session(AppModel& app) : m_app(app), m_engine(&app.engine()) {
    m_hangCheck = new QTimer(this);
    m_hangCheck->setSingleShot(true);
    connect(m_hangCheck, &QTimer::timeout, this, &Session::checkForHang);
    m_probeDeadline = new QTimer(this);
    m_probeDeadline->setSingleShot(true);
    connect(m_probeDeadline, &QTimer::timeout, this, &Session::probeUnanswered);
}

// The session is marked ready whether or not the start worked, so callers parked in waitUntilReady
// are released after a failure too. The update check runs only after a start that worked.
QCoro::Task<void> Session::boot() {
    QPointer<Session> self(this);
    // The Session may be destroyed while this awaits; self turns null then and no member is
    // touched.
    const bool started = co_await startSessionOrShowFailure();
    if (!self)
        co_return;
    markReady();
    if (started)
        co_await checkForUpdate(false);
}

// Any exception from the start is caught and becomes the failure alert. A start that works clears
// a previous error about the start.
QCoro::Task<bool> Session::startSessionOrShowFailure() {
    QPointer<Session> self(this);
    std::exception_ptr failure;
    try {
        co_await startSession();
    } catch (...) {
        failure = std::current_exception();
    }
    // A destroyed Session reports the start as not started.
    if (!self)
        co_return false;
    if (failure)
        showEngineFailure(describe(failure), phraseOf(failure));
    else if (m_lastError && m_lastError->aboutStart)
        setLastError(std::nullopt); // the start works now: what kept it from working is mended
    co_return !failure;
}

// The error is marked aboutStart, so the next start that works removes it in
// startSessionOrShowFailure.
void Session::showEngineFailure(const QString& text, const std::optional<Phrase>& said) {
    setEngineFailure(text);
    AppError error;
    error.message = text;
    error.said = said;
    error.aboutStart = true;
    setError(std::move(error));
}

QCoro::Task<void> Session::startFinished() {
    QPointer<Session> self(this);
    // The run is copied because m_startInFlight is reset when the start ends, and the loop must
    // still see that run's finished flag. With no start in flight it is null and this returns at
    // once.
    const std::shared_ptr<StartRun> run = m_startInFlight;
    while (self && run && !run->finished)
        co_await nextSignal(this, &Session::sessionStartFinished);
}

QCoro::Task<void> Session::startSession() {
    QPointer<Session> self(this);
    if (m_startInFlight) {
        // Overlapping starts share one run, so nothing of the start is sent twice.
        const std::shared_ptr<StartRun> run = m_startInFlight;
        co_await startFinished();
        if (!self)
            co_return;
        if (run->error)
            std::rethrow_exception(run->error);
        co_return;
    }
    const auto run = std::make_shared<StartRun>();
    m_startInFlight = run;
    // boundStart(true) here is paired with boundStart(false) once the run is over, while the
    // Session still exists.
    boundStart(true);
    try {
        co_await runSessionStart();
    } catch (...) {
        run->error = std::current_exception();
    }
    // A start whose engine fell silent failed for that reason, whatever its later steps made of the stop.
    if (run->unanswered)
        run->error = std::make_exception_ptr(EngineLaunchError::startUnanswered());
    // The flag is set before the signal, so every waiter in startFinished sees it and leaves its
    // loop.
    run->finished = true;
    if (self) {
        boundStart(false);
        m_startInFlight.reset();
        // The hang watch is armed only after a start that worked.
        if (!run->error)
            watchForHang(m_hangOpenLimit);
        Q_EMIT sessionStartFinished();
    }
    // The error is rethrown even when the Session is gone, so every caller sharing the run gets
    // the same outcome.
    if (run->error)
        std::rethrow_exception(run->error);
}

QCoro::Task<void> Session::runSessionStart() {
    QPointer<Session> self(this);
    // This check comes before the engine is started, so a refused start launches nothing.
    refuseOtherCopyIfNeeded();
    m_engine->start();

    const EngineHello hello = co_await EngineMethods::send<EngineMethods::Hello>(m_engine);
    if (!self)
        co_return;
    m_hello = hello;
    Q_EMIT helloChanged();
    // The session goes live once the hello is answered, so only from here does a stop of the
    // engine lead to a restart.
    setSessionLive(true);

    // The text table is fetched once per Session, so a restart after a stop skips it.
    if (!m_stringsReady) {
        const StringTable table = co_await EngineMethods::send<EngineMethods::I18nTable>(m_engine);
        if (!self)
            co_return;
        installStrings(table);
        m_stringsReady = true;
        Q_EMIT stringsReadyChanged();
    }
    // This comes after the texts are installed, because reportSetAside builds its notice from
    // them.
    if (hello.setAside)
        reportSetAside(*hello.setAside);

    const EngineSettings settings = co_await EngineMethods::send<EngineMethods::SettingsGet>(m_engine);
    if (!self)
        co_return;
    // The settings are stored before the parts load, so the parts can read them from the session
    // too.
    setSettings(settings);
    applyAppearance(settings.appearance);
    co_await m_app.loadParts(settings);
}

// Repeated calls emit isReadyChanged only once.
void Session::markReady() {
    if (m_isReady)
        return;
    m_isReady = true;
    Q_EMIT isReadyChanged();
}

QCoro::Task<void> Session::waitUntilReady() {
    QPointer<Session> self(this);
    while (self && !m_isReady)
        co_await nextSignal(this, &Session::isReadyChanged);
}

// The engine counts as sandboxed when its environment has a non-empty VAMBER_ENGINE_SERVER; then
// the other-copy check is skipped.
bool Session::isSandboxedEngine() const {
    return !m_engine->locations().environment.value(QStringLiteral("VAMBER_ENGINE_SERVER")).isEmpty();
}

void Session::refuseOtherCopyIfNeeded() {
    if (isSandboxedEngine())
        return;
    // Without an instance guard there is nothing to check and the start goes on.
    if (m_app.services().instanceGuard && m_app.services().instanceGuard->otherCopyRunning())
        throw EngineLaunchError::otherCopyRunning();
}

void Session::installStrings(const StringTable& table) {
    Strings::install(table);
    // The toolkit's own texts (key names in the menus, standard buttons, file dialogs) follow the
    // language just installed, before the views take up the new texts.
    if (LanguageStore* languages = m_app.services().languages)
        languages->apply();
    // The counter goes up on each install, for example from 0 to 1 on the first, so views can tell
    // that new texts arrived.
    ++m_stringsGeneration;
    Q_EMIT stringsGenerationChanged();
}

void Session::setSettings(const std::optional<EngineSettings>& settings) {
    assign(this, m_settings, settings, &Session::settingsChanged);
}

void Session::setSessionLive(bool live) {
    assign(this, m_sessionLive, live, &Session::sessionLiveChanged);
}

void Session::setEngineFailure(const std::optional<QString>& failure) {
    assign(this, m_engineFailure, failure, &Session::engineFailureChanged);
}
