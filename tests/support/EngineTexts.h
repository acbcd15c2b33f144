#pragma once

#include "SourceDir.h"
#include "StringTable.h"
#include "Strings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

// The engine's texts of one language installed as the application installs them, so a test reads the
// words a user sees. False when the language's table cannot be read.
inline bool installEngineTexts(const QString& language) {
    QFile file(QStringLiteral(VAMBER_SOURCE_DIR "/Engine/texts/%1.json").arg(language));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    StringTable table;
    table.language = language;
    const QJsonObject texts = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = texts.begin(); it != texts.end(); ++it)
        table.strings.insert(it.key(), it.value().toString());
    Strings::install(table);
    return true;
}
