#pragma once

#include "Strings.h"

#include <QMap>
#include <QString>

// Words kept as their text key and values rather than as text: read, they are said in the language of the
// moment, so what was said before a change of language reads in the new one.
struct Phrase {
    QString key;
    QMap<QString, QString> params;

    QString text() const { return Strings::text(key, params); }
    bool operator==(const Phrase&) const = default;
};
