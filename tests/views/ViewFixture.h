#pragma once

// The state fixture for view tests: a state object against the real stand-in engine (with its test
// controls, see tests/state/StateFixture.h) and fake desktop services, plus what views need on top:
// booting in a language and switching the appearance.

#include "FusionAppearance.h"
#include "SettingFields.h"
#include "StateFixture.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTest>

class ViewFixture : public StateFixture {
public:
    explicit ViewFixture(QMap<QString, QString> environment = {},
                         BrowserCookiesService* browserCookies = nullptr)
        : StateFixture(std::move(environment), browserCookies) {}

    // Boots, then loads the text table of `language` when it is not English.
    void bootIn(const QString& language) {
        boot();
        if (language == QLatin1String("en"))
            return;
        // The engine writes its own texts (a model's missing tool, a failure) in the language it was told.
        QCoro::waitFor(
            model->sessionPart().ask<EngineMethods::SettingsSet>(Setting::language.with(language), true));
        QCoro::waitFor(model->sessionPart().applyLanguage(language));
    }

    // The Fusion look with the light or dark palette and its icon theme, as the running application
    // applies it.
    static void useAppearance(bool dark) {
        FusionAppearance::useLook(dark);
        // Widgets hear of a new application palette through posted events.
        QCoreApplication::processEvents();
    }

    // Lets queued signals and posted events run.
    static void settle(int ms = 50) { QTest::qWait(ms); }
};
