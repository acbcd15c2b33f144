#include "BrowserStart.h"

#include "PrivateFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

namespace BrowserStart {

bool turnSandboxOffForRoot() {
    if (geteuid() != 0)
        return false;
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
        qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox")))
        return false;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}

QString sandboxOffNote() {
    return QStringLiteral("Running as root: the built-in browser runs without its sandbox.");
}

void keepShaderCachesInside() {
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    if (qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DIR"))
        return;
    // The driver makes no folder above its own, and at the first start there is none: made here first.
    // Should that fail, the driver goes without a cache rather than write anywhere else.
    const QString root = rootFolder();
    if (std::optional<PrivateFolder> folder = PrivateFolder::open(root))
        folder->subFolder(QStringLiteral("shader-cache"));
    qputenv("MESA_SHADER_CACHE_DIR", QFile::encodeName(root + QStringLiteral("/shader-cache")));
}

QString rootFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/browser");
}

} // namespace BrowserStart
