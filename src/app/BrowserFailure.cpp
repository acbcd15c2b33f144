#include "BrowserFailure.h"

QString BrowserFailure::logLine() const {
    QString line;
    switch (kind) {
    case Kind::Resources:
        line = QStringLiteral("the web engine's resources (qtwebengine_resources.pak) are in none of: ") +
               places.join(QStringLiteral(", "));
        break;
    case Kind::Process:
        line = QStringLiteral("the web engine's helper program is in none of: ") +
               places.join(QStringLiteral(", "));
        break;
    case Kind::NoLibrary:
        line = QStringLiteral("its library is missing: ") + places.join(QStringLiteral(", "));
        break;
    case Kind::Library:
        line = QStringLiteral("its library cannot be loaded: ") + reason;
        break;
    }
    if (!package.isEmpty())
        line += QStringLiteral("; install the package ") + package;
    return line;
}
