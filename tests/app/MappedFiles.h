#pragma once

// The files a process has mapped into its memory (/proc/<pid>/maps), to tell which libraries it has
// loaded.

#include <QFile>
#include <QSet>
#include <QString>

inline QSet<QString> mappedFiles(const QString& pid = QStringLiteral("self")) {
    QSet<QString> files;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return files;
    // address perms offset device inode path
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0)
            files.insert(QString::fromLocal8Bit(line.mid(slash)));
    }
    return files;
}

// The mapped file whose name starts with `name` ("libQt6WebEngineCore"), or "".
inline QString mappedLibrary(const QString& name, const QString& pid = QStringLiteral("self")) {
    for (const QString& file : mappedFiles(pid)) {
        if (file.section(QLatin1Char('/'), -1).startsWith(name))
            return file;
    }
    return {};
}
