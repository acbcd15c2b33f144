// Speech-recognition models: the engine's list, offers, downloads, cancels and deletions, and the
// per-model progress and notices the engine's events keep current.
#include "SpeechModels.h"

#include "AppModel.h"
#include "Assign.h"
#include "Fraction.h"
#include "Session.h"
#include "SettingFields.h"
#include "Spawn.h"
#include "Strings.h"

SpeechModels::SpeechModels(AppModel& app) : m_app(app) {}

bool SpeechModels::canTranscribe() const {
    return m_modelsInfo && m_modelsInfo->supported && m_modelsInfo->helperAvailable;
}

QString SpeechModels::modelInUse() const {
    // Without the settings, what is chosen is not known.
    const std::optional<EngineSettings>& settings = m_app.sessionPart().settings();
    if (!settings)
        return {};
    if (!settings->transcriptionModel.isEmpty())
        return settings->transcriptionModel;
    return m_modelsInfo ? m_modelsInfo->defaultModel : QString();
}

QString SpeechModels::modelName(const QString& key) {
    const QString textKey = QStringLiteral("transcription_model_") + QString(key).replace(u'-', u'_');
    const QString name = Strings::text(textKey);
    // A model the text table does not know is named by its key rather than by a lookup key.
    return name == textKey ? key : name;
}

QCoro::Task<void> SpeechModels::reloadModels() {
    QPointer<SpeechModels> self(this);
    const auto info =
        co_await m_app.sessionPart().ask<EngineMethods::ModelsList>(EngineMethods::NoParams{}, true);
    if (!self)
        co_return;
    setModelsInfo(info);
    giveWayToRunnableModel();
}

void SpeechModels::giveWayToRunnableModel() {
    const std::optional<EngineSettings>& settings = m_app.sessionPart().settings();
    if (!m_modelsInfo || !settings || settings->transcriptionModel.isEmpty())
        return;
    const QString chosen = settings->transcriptionModel;
    const auto listed = [this](const QString& key) -> const WhisperModel* {
        for (const WhisperModel& model : m_modelsInfo->models) {
            if (model.key == key)
                return &model;
        }
        return nullptr;
    };
    const WhisperModel* model = listed(chosen);
    if (!model || model->runnable || m_gaveWay.contains(chosen))
        return;
    // The engine's default is the best model that runs here (the built-in one when nothing else does).
    const WhisperModel* runs = listed(m_modelsInfo->defaultModel);
    if (!runs || !runs->runnable || !runs->installed) {
        runs = nullptr;
        for (const WhisperModel& other : m_modelsInfo->models) {
            if (other.runnable && other.installed && (!runs || (other.builtIn && !runs->builtIn)))
                runs = &other;
        }
    }
    if (!runs)
        return;
    m_gaveWay.insert(chosen);
    const QString replacement = runs->key;
    m_app.sessionPart().reportNotice(Strings::text(QStringLiteral("notice_model_replaced"),
                                                   {{QStringLiteral("old"), modelName(chosen)},
                                                    {QStringLiteral("new"), modelName(replacement)}}),
                                     model->unavailableReason);
    m_app.sessionPart().saveSetting(Setting::transcriptionModel.with(replacement));
}

QCoro::Task<std::optional<ModelOffer>> SpeechModels::fetchModelOffer(QString key) {
    // Named, not a temporary in the co_await: g++ 12 would destroy a braced temporary twice.
    const EngineMethods::ModelParams params{key};
    try {
        co_return co_await EngineMethods::send<EngineMethods::ModelsOffer>(&m_app.engine(), params);
    } catch (...) {
    }
    co_return std::nullopt;
}

void SpeechModels::downloadModel(const QString& key) {
    m_modelCancelsAsked.remove(key);
    m_modelTransfers.remove(key);
    setModelDownload(key, 0.0);
    setModelNotice(key, std::nullopt);
    spawn(this, [this, key]() -> QCoro::Task<void> {
        QPointer<SpeechModels> self(this);
        std::exception_ptr failure;
        try {
            const QString method = QString::fromLatin1(EngineMethods::ModelsDownload::name);
            const QJsonObject params = EngineMethods::ModelParams{key}.toJson();
            co_await m_app.engine().call(method, params);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        // A refused download would otherwise show as running until an event that may never come. The
        // engine's own "failed" event usually came first and already ended it with its message.
        if (failure) {
            if (!Session::isCancellation(failure))
                m_app.sessionPart().report(failure);
            if (m_modelDownloads.contains(key)) {
                setModelDownload(key, std::nullopt);
                if (Session::isCancellation(failure))
                    setModelNotice(
                        key, ModelNotice{Strings::text(QStringLiteral("status_model_cancelled")), false});
                else
                    setModelNotice(key, ModelNotice{Session::describe(failure), true});
            }
        }
        co_await reloadModels();
    });
}

void SpeechModels::cancelModelDownload(const QString& key) {
    if (m_modelDownloads.contains(key))
        m_modelCancelsAsked.insert(key);
    const EngineMethods::ModelParams params{key};
    spawn(this, [this, params]() -> QCoro::Task<void> {
        co_await m_app.sessionPart().ping<EngineMethods::ModelsCancel>(params, false);
    });
}

void SpeechModels::deleteModel(const QString& key) {
    const EngineMethods::ModelParams params{key};
    spawn(this, [this, params]() -> QCoro::Task<void> {
        QPointer<SpeechModels> self(this);
        co_await m_app.sessionPart().ping<EngineMethods::ModelsDelete>(params, true);
        if (self)
            co_await reloadModels();
    });
}

qint64 SpeechModels::modelBytesOnDisk(const WhisperModel& model) const {
    if (m_modelsInfo) {
        const qint64 onDisk = m_modelsInfo->diskUsage.value(model.key, 0);
        if (onDisk > 0)
            return onDisk;
    }
    return model.downloadBytes;
}

void SpeechModels::setModelsInfo(const std::optional<ModelsInfo>& info) {
    assign(this, m_modelsInfo, info, &SpeechModels::modelsInfoChanged);
}

std::optional<SpeechModels::ModelTransfer> SpeechModels::modelTransfer(const QString& key) const {
    const auto it = m_modelTransfers.constFind(key);
    if (it == m_modelTransfers.constEnd())
        return std::nullopt;
    return *it;
}

void SpeechModels::setModelDownload(const QString& key, std::optional<double> fraction) {
    if (!fraction) {
        const bool hadTransfer = m_modelTransfers.remove(key) > 0;
        if (m_modelDownloads.remove(key) || hadTransfer)
            Q_EMIT modelDownloadsChanged();
        return;
    }
    const double value = unitFraction(*fraction);
    const auto it = m_modelDownloads.constFind(key);
    if (it != m_modelDownloads.constEnd() && *it == value)
        return;
    m_modelDownloads.insert(key, value);
    Q_EMIT modelDownloadsChanged();
}

void SpeechModels::setModelNotice(const QString& key, std::optional<ModelNotice> notice) {
    if (!notice) {
        if (m_modelNotices.remove(key))
            Q_EMIT modelNoticesChanged();
        return;
    }
    const auto it = m_modelNotices.constFind(key);
    if (it != m_modelNotices.constEnd() && *it == *notice)
        return;
    m_modelNotices.insert(key, *notice);
    Q_EMIT modelNoticesChanged();
}

void SpeechModels::spawnModelReload() {
    spawn(this, [this]() -> QCoro::Task<void> { co_await reloadModels(); });
}

void SpeechModels::endModelDownloads(const QString& message) {
    // The engine's downloads went with it and no event will end them: without this they would show as
    // running for ever, with no way to download again.
    const QStringList keys = m_modelDownloads.keys();
    for (const QString& key : keys) {
        const bool cancelled = m_modelCancelsAsked.contains(key);
        setModelDownload(key, std::nullopt);
        setModelNotice(key, cancelled
                                ? ModelNotice{Strings::text(QStringLiteral("status_model_cancelled")), false}
                                : ModelNotice{message, true});
    }
    m_modelCancelsAsked.clear();
}

void SpeechModels::apply(const EngineEvent::ModelState& event) {
    m_modelCancelsAsked.remove(event.key);
    setModelDownload(event.key, std::nullopt);
    switch (event.state) {
    case ModelStatus::Installed:
        setModelNotice(event.key, std::nullopt);
        spawnModelReload();
        break;
    case ModelStatus::Deleted:
        setModelNotice(event.key, ModelNotice{Strings::text(QStringLiteral("status_model_deleted")), false});
        spawnModelReload();
        break;
    case ModelStatus::Cancelled:
        setModelNotice(event.key,
                       ModelNotice{Strings::text(QStringLiteral("status_model_cancelled")), false});
        break;
    case ModelStatus::Failed: {
        QString text;
        if (event.message)
            text = *event.message;
        else
            text = Strings::text(
                QStringLiteral("status_model_failed"),
                {{QStringLiteral("reason"), Strings::text(QStringLiteral("model_error_network"))}});
        setModelNotice(event.key, ModelNotice{text, true});
        break;
    }
    case ModelStatus::Other:
        break;
    }
}

void SpeechModels::apply(const EngineEvent::ModelProgress& event) {
    // Only bytes that arrived are worth telling; before them the download is still starting.
    bool transferChanged = false;
    if (event.downloaded > 0) {
        const ModelTransfer transfer{event.downloaded, std::max<qint64>(event.total, 0)};
        transferChanged = modelTransfer(event.key) != transfer;
        m_modelTransfers.insert(event.key, transfer);
    }
    const auto shown = m_modelDownloads.constFind(event.key);
    const bool fractionChanged =
        shown == m_modelDownloads.constEnd() || *shown != unitFraction(event.fraction);
    setModelDownload(event.key, event.fraction);
    // The bytes are news even when the fraction shown did not move.
    if (transferChanged && !fractionChanged)
        Q_EMIT modelDownloadsChanged();
}
