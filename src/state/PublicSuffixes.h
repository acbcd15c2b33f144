#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

// The public suffixes (com, co.uk, github.io, ...): names under which anyone may register a site. Read
// from the list the system ships (Debian's publicsuffix package), the one the engine reads. Without it
// only the rule every list starts from holds: a name of one label is a public suffix.
class PublicSuffixes {
public:
    static constexpr char systemList[] = "/usr/share/publicsuffix/public_suffix_list.dat";

    // The rules of a list in the list's own format (comments "//", wildcards "*.", exceptions "!").
    static PublicSuffixes fromText(const QByteArray& text);
    // The system's list, read once.
    static const PublicSuffixes& system();

    // Whether host (lower case, IDNA "xn--" form, no trailing dot) is a public suffix.
    bool isPublicSuffix(const QString& host) const;
    // The public suffix of host and the label before it; host itself when host is a public suffix.
    QString registrableDomain(const QString& host) const;

private:
    QSet<QString> m_plain;
    QSet<QString> m_wildcardParents;
    QSet<QString> m_exceptions;
};
