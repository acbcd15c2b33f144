#include "WebEngineCheck.h"

#include <QCoreApplication>
#include <QDir>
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

} // namespace

std::optional<BrowserFailure> missing() {
    QStringList resources;
    if (const QString chosen = overridden("QTWEBENGINE_RESOURCES_PATH"); !chosen.isEmpty())
        resources << chosen;
    else
        // The web engine tries one more folder in the home folder, named after the application as it is
        // named while the web engine starts (the browser's profile renames it then): not counted on here.
        resources << library(QLibraryInfo::DataPath) + QStringLiteral("/resources")
                  << library(QLibraryInfo::DataPath) << QCoreApplication::applicationDirPath();
    const bool haveResources = std::any_of(resources.begin(), resources.end(), [](const QString& folder) {
        return QFileInfo::exists(folder + QStringLiteral("/qtwebengine_resources.pak"));
    });
    if (!haveResources)
        return BrowserFailure{
            BrowserFailure::Kind::Resources, resources, {}, QStringLiteral("libqt6webengine6-data")};

    QStringList helpers;
    const QString helper = QStringLiteral("/QtWebEngineProcess");
    if (const QString chosen = overridden("QTWEBENGINEPROCESS_PATH"); !chosen.isEmpty())
        helpers << chosen;
    else
        helpers << library(QLibraryInfo::LibraryExecutablesPath) + helper
                << library(QLibraryInfo::BinariesPath) + helper
                << QCoreApplication::applicationDirPath() + helper;
    const bool haveHelper = std::any_of(helpers.begin(), helpers.end(), [](const QString& path) {
        const QFileInfo file(path);
        return file.isFile() && file.isExecutable();
    });
    if (!haveHelper)
        return BrowserFailure{
            BrowserFailure::Kind::Process, helpers, {}, QStringLiteral("libqt6webenginecore6-bin")};
    return std::nullopt;
}

std::optional<QString> missingLanguageFiles() {
    QString folder = overridden("QTWEBENGINE_LOCALES_PATH");
    if (folder.isEmpty())
        folder = library(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtwebengine_locales");
    if (QFileInfo::exists(folder + QStringLiteral("/en-US.pak")))
        return std::nullopt;
    return folder;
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
