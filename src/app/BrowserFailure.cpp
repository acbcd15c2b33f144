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
    if (!variable.isEmpty()) {
        line += QStringLiteral(", the place %1 names").arg(variable);
        line += installed.isEmpty()
                    ? QStringLiteral("; point %1 to where they are, or unset it and install the "
                                     "package %2")
                          .arg(variable, package)
                    : QStringLiteral("; unset %1 (the installed ones are in %2)").arg(variable, installed);
    } else if (!package.isEmpty()) {
        line += QStringLiteral("; install the package ") + package;
    }
    return line + QStringLiteral(": the Browser place says so");
}
