#pragma once

#include "BrowserFailure.h"

#include <QString>

#include <optional>

// What the web engine needs on disk, looked for before it is started, where Qt 6.4's web engine looks for
// it. Without its resources or its helper program the web engine ends the whole program as it starts;
// without its language files it starts, but its own pages (a site that cannot be reached) lose their words.
// Debian's build takes ICU from the system, so there is no icudtl.dat to look for.
namespace WebEngineCheck {

// The first thing missing that would end the program, or nothing. When a variable of the web engine's
// sent it elsewhere, the failure names the variable and Qt's own copy.
std::optional<BrowserFailure> missing();

// The folder of the web engine's language files when it lacks them (the English one stands for all), or
// nothing.
std::optional<QString> missingLanguageFiles();

// Before the web engine starts: when its variable names a folder without the language files and Qt's own
// folder has them, the web engine is sent to Qt's own instead (its pages would otherwise have no words).
// The line for the log that says what was done and what the user will see; "" when nothing is missing.
QString settleLanguageFiles();

// The Debian package of the Qt library a loader's message names as missing ("libQt6WebEngineCore.so.6:
// cannot open shared object file" gives libqt6webenginecore6); empty when it names none.
QString packageNamedIn(const QString& loaderMessage);

} // namespace WebEngineCheck
