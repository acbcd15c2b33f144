#include "XdgEnvironment.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace XdgEnvironment {

void dropRelativePaths() {
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        if (qEnvironmentVariableIsSet(name) && !QDir::isAbsolutePath(qEnvironmentVariable(name)))
            qunsetenv(name);
    }
    for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
        if (!qEnvironmentVariableIsSet(name))
            continue;
        const QStringList entries = qEnvironmentVariable(name).split(u':');
        QStringList kept;
        for (const QString& entry : entries) {
            if (QDir::isAbsolutePath(entry))
                kept << entry;
        }
        if (kept == entries)
            continue;
        if (kept.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, QFile::encodeName(kept.join(u':')));
    }
}

} // namespace XdgEnvironment
