/*
 * Turns a tab's failure into a title and a detail in the installed language, through Strings::text
 * keys with named values, and into one log line in English. The kind chooses the branch in each;
 * each branch reads only the fields its kind fills. The static helpers find the web engine's
 * helper program: the environment variable when set and not empty, otherwise Qt's
 * library-executables folder, then its binaries folder.
 */
#include "PageFailure.h"

#include "Strings.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>

namespace {

// Read by both helperVariable and helperProgram, so the name shown always matches the path used.
const char* const helperVariableName = "QTWEBENGINEPROCESS_PATH";

QString text(const char* key, const QMap<QString, QString>& values = {}) {
    return Strings::text(QString::fromLatin1(key), values);
}

// Why the web engine refused a certificate, in the installed language.
QString certificateReason(int type, const QString& description) {
    using E = QWebEngineCertificateError;
    // Several engine error types share one sentence; any type not listed falls back to a sentence
    // carrying the engine's own English description as "reason".
    switch (type) {
    case E::CertificateAuthorityInvalid:
        return text("browser_certificate_authority");
    case E::CertificateCommonNameInvalid:
    case E::CertificateNonUniqueName:
    case E::CertificateNameConstraintViolation:
        return text("browser_certificate_name");
    case E::CertificateDateInvalid:
    case E::CertificateValidityTooLong:
        return text("browser_certificate_date");
    case E::CertificateRevoked:
        return text("browser_certificate_revoked");
    default:
        break;
    }
    return text("browser_certificate_other", {{QStringLiteral("reason"), description}});
}

} // namespace

QString PageFailure::helperVariable() {
    // Empty when the variable is unset or empty, so detail and logLine advise reinstalling the
    // package instead of naming a variable the user never set.
    return qEnvironmentVariableIsEmpty(helperVariableName) ? QString()
                                                           : QString::fromLatin1(helperVariableName);
}

QString PageFailure::helperProgram() {
    if (const QString chosen = qEnvironmentVariable(helperVariableName); !chosen.isEmpty())
        return chosen;
    // Where Qt's web engine looks for it, in its order.
    const QString name = QStringLiteral("/QtWebEngineProcess");
    const QString first = QDir::cleanPath(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath)) + name;
    for (const QString& path :
         {first, QDir::cleanPath(QLibraryInfo::path(QLibraryInfo::BinariesPath)) + name}) {
        if (QFileInfo(path).isExecutable())
            return path;
    }
    // Neither place holds an executable: the first is still named, so the message gives a path.
    return first;
}

QString PageFailure::helperPackage() {
    return QStringLiteral("libqt6webenginecore6-bin");
}

QString PageFailure::host() const {
    return url.port() == -1 ? url.host() : url.host() + QLatin1Char(':') + QString::number(url.port());
}

QString PageFailure::title() const {
    switch (kind) {
    case Kind::HelperCannotStart:
        return text("browser_page_helper_title");
    case Kind::ProcessEnded:
        return text("browser_page_ended_title");
    case Kind::Certificate:
        return text("browser_certificate_title", {{QStringLiteral("host"), host()}});
    }
    return {};
}

QString PageFailure::detail() const {
    switch (kind) {
    case Kind::HelperCannotStart: {
        const QString what = text("browser_page_helper", {{QStringLiteral("helper"), helper}});
        // The variable is what the user can change; without one, the program itself is missing or broken.
        const QString remedy =
            variable.isEmpty()
                ? text("browser_page_helper_install", {{QStringLiteral("package"), helperPackage()}})
                : text("browser_page_helper_variable", {{QStringLiteral("variable"), variable}});
        return what + QStringLiteral("\n\n") + remedy;
    }
    case Kind::ProcessEnded:
        switch (status) {
        case QWebEnginePage::CrashedTerminationStatus:
            return text("browser_page_crashed");
        case QWebEnginePage::KilledTerminationStatus:
            return text("browser_page_killed");
        default:
            // Normal and abnormal ends, and any other status, show the exit code.
            return text("browser_page_ended", {{QStringLiteral("code"), QString::number(exitCode)}});
        }
    case Kind::Certificate:
        return certificateReason(certificateError, description) + QStringLiteral("\n\n") +
               text("browser_certificate_nothing_loaded", {{QStringLiteral("host"), host()}});
    }
    return {};
}

QString PageFailure::logLine() const {
    // The helper can fail before any address was asked for.
    const QString address = url.isEmpty() ? QStringLiteral("(no address yet)") : url.toDisplayString();
    switch (kind) {
    case Kind::HelperCannotStart:
        // With a variable, %2 reads " (chosen by NAME)" and the tail says to unset it; without
        // one, %2 is empty and the tail names the package to install again.
        return QStringLiteral(
                   "the web engine's helper program %1%2 did not start, so no page can be shown: the "
                   "tab of %3 says so with a way to try again")
                   .arg(helper,
                        variable.isEmpty() ? QString() : QStringLiteral(" (chosen by %1)").arg(variable),
                        address) +
               (variable.isEmpty() ? QStringLiteral("; install the package %1 again").arg(helperPackage())
                                   : QStringLiteral("; unset %1 and start again").arg(variable));
    case Kind::ProcessEnded:
        return QStringLiteral(
                   "the process that showed %1 ended (%2, exit code %3): the tab says so with a way "
                   "to try again")
            .arg(address, status == QWebEnginePage::CrashedTerminationStatus ? QStringLiteral("crashed")
                          : status == QWebEnginePage::KilledTerminationStatus
                              ? QStringLiteral("killed")
                              : QStringLiteral("abnormal end"))
            .arg(exitCode);
    case Kind::Certificate:
        // The first arg fills %1 and %2 together; each later arg fills the lowest marker left, %3
        // then %4.
        return QStringLiteral(
                   "the certificate of %1 was refused (%2, error %3): nothing was loaded from %4, and "
                   "the tab says so")
            .arg(host(), description)
            .arg(certificateError)
            .arg(address);
    }
    return {};
}
