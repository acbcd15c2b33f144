#pragma once

#include "LanguageStore.h"

#include <QString>

#include <memory>
#include <vector>

class QTranslator;

// The language list under the key "languages" of the application's settings (or of an INI file).
// apply() sets the default locale and installs Qt's own translations of the first stored language,
// replacing those of the language applied before; applying the same language again changes nothing.
class SettingsLanguageStore : public LanguageStore {
public:
    // `iniFile` empty: the application's settings file, defaultFile().
    explicit SettingsLanguageStore(QString iniFile = {});

    // "<config>/vamber/vamber.conf", in Vamber's own folder.
    static QString defaultFile();
    // Where earlier versions kept it (Qt's place for an application without an organisation name); a
    // list found there is moved to defaultFile() and the file removed.
    static QString legacyFile();
    ~SettingsLanguageStore() override;

    std::optional<QStringList> languages() const override;
    void setLanguages(const QStringList& languages) override;
    QStringList systemLanguages() const override;
    void apply() override;

private:
    void removeTranslators();

    QString m_iniFile;
    QString m_applied;
    std::vector<std::unique_ptr<QTranslator>> m_translators;
};
