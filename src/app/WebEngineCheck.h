#pragma once

#include "BrowserFailure.h"

#include <QString>

#include <optional>

// What the web engine needs on disk, looked for before it is started, where Qt 6.4's web engine looks for
// it. Without its resources or its helper program the web engine ends the whole program as it starts;
// without its language files it starts, but its own pages (a site that cannot be reached) lose their words.
// Debian's build takes ICU from the system, so there is no icudtl.dat to look for.
namespace WebEngineCheck {

// The first thing missing that would end the program, or nothing.
std::optional<BrowserFailure> missing();

// The folder of the web engine's language files when it lacks them (the English one stands for all), or
// nothing.
std::optional<QString> missingLanguageFiles();

// The Debian package of the Qt library a loader's message names as missing ("libQt6WebEngineCore.so.6:
// cannot open shared object file" gives libqt6webenginecore6); empty when it names none.
QString packageNamedIn(const QString& loaderMessage);

} // namespace WebEngineCheck
