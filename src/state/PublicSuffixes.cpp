#include "PublicSuffixes.h"

#include <QFile>
#include <QUrl>

PublicSuffixes PublicSuffixes::fromText(const QByteArray& text) {
    PublicSuffixes list;
    for (const QByteArray& raw : text.split('\n')) {
        // A rule ends at the first white space; the rest of the line is ignored.
        const QByteArray line = raw.trimmed();
        const qsizetype space = line.indexOf(' ');
        const QString rule = QString::fromUtf8(space < 0 ? line : line.left(space)).toLower();
        if (rule.isEmpty() || rule.startsWith(QLatin1String("//")))
            continue;
        QSet<QString>* target = &list.m_plain;
        QString name = rule;
        if (rule.startsWith(QLatin1Char('!'))) {
            target = &list.m_exceptions;
            name = rule.mid(1);
        } else if (rule.startsWith(QLatin1String("*."))) {
            target = &list.m_wildcardParents;
            name = rule.mid(2);
        }
        // Hosts are compared in their "xn--" form.
        const QString ace = QString::fromLatin1(QUrl::toAce(name));
        target->insert(ace.isEmpty() ? name : ace);
    }
    return list;
}

const PublicSuffixes& PublicSuffixes::system() {
    static const PublicSuffixes list = [] {
        QFile file(QString::fromLatin1(systemList));
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("The public suffix list %s cannot be read: only a name of one label counts as one.",
                     systemList);
            return PublicSuffixes();
        }
        return fromText(file.readAll());
    }();
    return list;
}

bool PublicSuffixes::isPublicSuffix(const QString& host) const {
    if (host.isEmpty())
        return true;
    if (m_exceptions.contains(host))
        return false;
    if (m_plain.contains(host))
        return true;
    const qsizetype dot = host.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return true;
    return m_wildcardParents.contains(host.mid(dot + 1));
}

QString PublicSuffixes::registrableDomain(const QString& host) const {
    // The longest public suffix decides: the first from the left.
    qsizetype previous = -1;
    qsizetype start = 0;
    while (true) {
        // An exception to a wildcard is a site of its own: its parent is the public suffix.
        if (m_exceptions.contains(host.mid(start)))
            return host.mid(start);
        if (isPublicSuffix(host.mid(start)))
            return previous < 0 ? host : host.mid(previous);
        const qsizetype dot = host.indexOf(QLatin1Char('.'), start);
        if (dot < 0)
            return host;
        previous = start;
        start = dot + 1;
    }
}
