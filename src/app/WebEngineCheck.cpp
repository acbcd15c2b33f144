#include "WebEngineCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>

#include <algorithm>

namespace WebEngineCheck {

namespace {

// A variable the web engine reads: when set, it looks there and nowhere else.
QString overridden(const char* name) {
    return qEnvironmentVariable(name);
}

QString library(QLibraryInfo::LibraryPath path) {
    return QDir::cleanPath(QLibraryInfo::path(path));
}

// The first of `places` that `holds`, or "".
template <typename Holds> QString firstHolding(const QStringList& places, Holds holds) {
    const auto found = std::find_if(places.begin(), places.end(), holds);
    return found == places.end() ? QString() : *found;
}

// Where the web engine looks for one of its parts: the place its variable names, and nowhere else, or
// else Qt's own places in the web engine's order. A failure when none holds it; it names the variable, and
// Qt's own copy if there is one, when the variable sent the web engine away from it.
template <typename Holds>
std::optional<BrowserFailure> lookFor(BrowserFailure::Kind kind, const char* variable, const QStringList& own,
                                      const QString& package, Holds holds) {
    const QString chosen = overridden(variable);
    const QStringList places = chosen.isEmpty() ? own : QStringList{chosen};
    if (!firstHolding(places, holds).isEmpty())
        return std::nullopt;
    if (chosen.isEmpty())
        return BrowserFailure{kind, places, {}, package, {}, {}};
    return BrowserFailure{kind, places, {}, package, QString::fromLatin1(variable), firstHolding(own, holds)};
}

} // namespace

std::optional<BrowserFailure> missing() {
    // The web engine tries one more folder in the home folder, named after the application as it is
    // named while the web engine starts (the browser's profile renames it then): not counted on here.
    const QStringList resources{library(QLibraryInfo::DataPath) + QStringLiteral("/resources"),
                                library(QLibraryInfo::DataPath), QCoreApplication::applicationDirPath()};
    if (auto failure =
            lookFor(BrowserFailure::Kind::Resources, "QTWEBENGINE_RESOURCES_PATH", resources,
                    QStringLiteral("libqt6webengine6-data"), [](const QString& folder) {
                        return QFileInfo::exists(folder + QStringLiteral("/qtwebengine_resources.pak"));
                    }))
        return failure;

    const QString helper = QStringLiteral("/QtWebEngineProcess");
    const QStringList helpers{library(QLibraryInfo::LibraryExecutablesPath) + helper,
                              library(QLibraryInfo::BinariesPath) + helper,
                              QCoreApplication::applicationDirPath() + helper};
    return lookFor(BrowserFailure::Kind::Process, "QTWEBENGINEPROCESS_PATH", helpers,
                   QStringLiteral("libqt6webenginecore6-bin"), [](const QString& path) {
                       const QFileInfo file(path);
                       return file.isFile() && file.isExecutable();
                   });
}

namespace {

QString ownLanguageFiles() {
    return library(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtwebengine_locales");
}

bool holdsLanguageFiles(const QString& folder) {
    return QFileInfo::exists(folder + QStringLiteral("/en-US.pak"));
}

} // namespace

std::optional<QString> missingLanguageFiles() {
    QString folder = overridden("QTWEBENGINE_LOCALES_PATH");
    if (folder.isEmpty())
        folder = ownLanguageFiles();
    if (holdsLanguageFiles(folder))
        return std::nullopt;
    return folder;
}

QString settleLanguageFiles() {
    const std::optional<QString> folder = missingLanguageFiles();
    if (!folder)
        return {};
    const QString own = ownLanguageFiles();
    if (!overridden("QTWEBENGINE_LOCALES_PATH").isEmpty() && holdsLanguageFiles(own)) {
        qputenv("QTWEBENGINE_LOCALES_PATH", QFile::encodeName(own));
        return QStringLiteral(
                   "QTWEBENGINE_LOCALES_PATH names %1, which holds none of the web engine's language "
                   "files: the installed ones in %2 are used instead, so its own pages (a site that "
                   "cannot be reached) keep their words")
            .arg(*folder, own);
    }
    return QStringLiteral(
               "the web engine's language files are not in %1: its own pages (a site that cannot be "
               "reached) will show without words, an empty heading and a button without a label "
               "(install the package libqt6webengine6-data)")
        .arg(*folder);
}

QString packageNamedIn(const QString& loaderMessage) {
    // Debian names the package of Qt's libQt6<Name>.so.6 libqt6<name>6.
    static const QRegularExpression named(
        QStringLiteral("\\blibQt6(\\w+)\\.so\\.6: cannot open shared object file"));
    const QRegularExpressionMatch match = named.match(loaderMessage);
    return match.hasMatch() ? QStringLiteral("libqt6") + match.captured(1).toLower() + QStringLiteral("6")
                            : QString();
}

} // namespace WebEngineCheck
