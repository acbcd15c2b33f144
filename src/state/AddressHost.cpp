#include "AddressHost.h"

#include "PublicSuffixes.h"

#include <QRegularExpression>
#include <QUrl>

namespace AddressHost {

QString of(const QString& address) {
    const QUrl url(address.trimmed());
    if (!url.isValid())
        return {};
    QString host = url.host(QUrl::EncodeUnicode).toLower();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return host;
}

QString siteOf(const QString& address) {
    // Trailing dots name the same host ("example.com." is "example.com").
    QString host = of(address);
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host.isEmpty() || host.startsWith(QLatin1Char('[')))
        return host;
    // The URL parser writes every IPv4 form ("127.1", "0x7f.0.0.1") as four decimal numbers.
    static const QRegularExpression ipv4(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"));
    if (ipv4.match(host).hasMatch())
        return host;
    return PublicSuffixes::system().registrableDomain(host);
}

bool sameSite(const QString& a, const QString& b) {
    const QString site = siteOf(a);
    return !site.isEmpty() && site == siteOf(b);
}

} // namespace AddressHost
