#include "SettingsLanguageStore.h"

#include "Bootstrap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>

namespace {

const QString key = QStringLiteral("languages");

std::unique_ptr<QSettings> open(const QString& iniFile) {
    return std::make_unique<QSettings>(iniFile, QSettings::IniFormat);
}

// Moves the list from the earlier file into `file`, unless `file` has one already; the earlier file and
// its folder go when nothing else is left in them.
void adoptLegacy(const QString& file) {
    const QString legacy = SettingsLanguageStore::legacyFile();
    if (!QFile::exists(legacy))
        return;
    {
        QSettings old(legacy, QSettings::IniFormat);
        QSettings now(file, QSettings::IniFormat);
        if (old.contains(key) && !now.contains(key)) {
            now.setValue(key, old.value(key).toStringList());
            now.sync();
            if (now.status() != QSettings::NoError)
                return;
        }
        old.remove(key);
        old.sync();
        if (!old.allKeys().isEmpty())
            return;
    }
    QFile::remove(legacy);
    QDir().rmdir(QFileInfo(legacy).path());
}

} // namespace

QString SettingsLanguageStore::defaultFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/vamber/vamber.conf");
}

QString SettingsLanguageStore::legacyFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Unknown Organization/vamber.conf");
}

SettingsLanguageStore::SettingsLanguageStore(QString iniFile)
    : m_iniFile(iniFile.isEmpty() ? defaultFile() : std::move(iniFile)) {
    if (m_iniFile == defaultFile())
        adoptLegacy(m_iniFile);
}

SettingsLanguageStore::~SettingsLanguageStore() {
    removeTranslators();
}

void SettingsLanguageStore::removeTranslators() {
    for (const auto& translator : m_translators)
        QCoreApplication::removeTranslator(translator.get());
    m_translators.clear();
}

std::optional<QStringList> SettingsLanguageStore::languages() const {
    const auto settings = open(m_iniFile);
    if (!settings->contains(key))
        return std::nullopt;
    return settings->value(key).toStringList();
}

void SettingsLanguageStore::setLanguages(const QStringList& languages) {
    auto settings = open(m_iniFile);
    settings->setValue(key, languages);
    settings->sync();
}

QStringList SettingsLanguageStore::systemLanguages() const {
    return Bootstrap::systemPreferredLanguages();
}

void SettingsLanguageStore::apply() {
    const QStringList stored = languages().value_or(QStringList());
    if (stored.isEmpty() || stored.first().isEmpty() || stored.first() == m_applied)
        return;
    m_applied = stored.first();
    const QLocale locale(m_applied);
    QLocale::setDefault(locale);
    // The previous language's texts go first: a translator installed later is asked first, and one left
    // behind would answer for every text the new one lacks.
    removeTranslators();
    // "qt" holds the widgets' and the media player's texts; the web engine's menus have their own.
    for (const QString& catalogue : {QStringLiteral("qt"), QStringLiteral("qtwebengine")}) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(locale, catalogue, QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
            QCoreApplication::installTranslator(translator.get()))
            m_translators.push_back(std::move(translator));
    }
}
