#pragma once

#include <QString>
#include <QStringList>

// Why the built-in browser cannot start in this run: what is missing or broken, and the Debian package
// that brings it back.
struct BrowserFailure {
    enum class Kind {
        Resources, // the web engine's resources (qtwebengine_resources.pak)
        Process,   // the web engine's helper program (QtWebEngineProcess)
        NoLibrary, // the browser's library is not there
        Library,   // the browser's library, or a library it needs, cannot be loaded
    };
    Kind kind = Kind::Library;
    // Where it was looked for, in the order the web engine looks (the library's own path for the library).
    QStringList places;
    // The loader's own words (Library only).
    QString reason;
    // The package that holds it; empty when none is known (the browser's own library: Vamber itself).
    QString package;
    // The environment variable that sent the web engine to `places` instead of Qt's own folders; empty
    // when it looked in its own. Then the package is most likely installed, and the variable is the cause.
    QString variable;
    // Where Qt's own copy is, when the variable sent the web engine elsewhere and there is one.
    QString installed;

    // One line for the log, in English.
    QString logLine() const;
};
