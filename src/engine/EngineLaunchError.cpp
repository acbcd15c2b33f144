/*
 * Holds why the engine could not be used and turns that into a text key and a Phrase. The private
 * constructor sets only the kind, so the named factories are the only way to build one.
 * pythonNotFound and serverNotFound also store the one detail their kind uses, and phrase() passes
 * that detail on as a named value.
 */
#include "EngineLaunchError.h"

#include "Strings.h"

#include <QMap>

EngineLaunchError EngineLaunchError::pythonNotFound(QStringList triedPaths) {
    EngineLaunchError e(Kind::PythonNotFound);
    e.m_triedPaths = std::move(triedPaths);
    return e;
}

EngineLaunchError EngineLaunchError::serverNotFound(QString path) {
    EngineLaunchError e(Kind::ServerNotFound);
    e.m_path = std::move(path);
    return e;
}

QString EngineLaunchError::textKey() const {
    switch (m_kind) {
    case Kind::PythonNotFound:
        return QStringLiteral("v2_engine_python_not_found");
    case Kind::ServerNotFound:
        return QStringLiteral("v2_engine_server_not_found");
    case Kind::NotRunning:
        return QStringLiteral("v2_engine_not_running");
    case Kind::SupportBusy:
        return QStringLiteral("v2_engine_support_busy");
    case Kind::OtherCopyRunning:
        return QStringLiteral("v2_engine_other_copy");
    case Kind::Stopped:
        return QStringLiteral("v2_engine_stopped");
    case Kind::StartUnanswered:
        return QStringLiteral("v2_engine_start_unanswered");
    }
    // Reached only for a Kind value outside the enumerators, and gives an empty key.
    return {};
}

Phrase EngineLaunchError::phrase() const {
    switch (m_kind) {
    case Kind::PythonNotFound:
        // The tried paths are joined one per line, so ["/a", "/b"] becomes "/a\n/b" under "paths".
        return {textKey(), {{QStringLiteral("paths"), m_triedPaths.join(u'\n')}}};
    case Kind::ServerNotFound:
        return {textKey(), {{QStringLiteral("path"), m_path}}};
    default:
        // Every other kind has no stored detail, so its phrase has no values.
        return {textKey(), {}};
    }
}

QString EngineLaunchError::text() const {
    return phrase().text();
}
