#pragma once

#include <QString>

// The host of an address, spelled one way everywhere: the browser's hand-overs, the cookie files
// handed to the engine (whose lines and names follow it) and the question of which site an address
// belongs to.
namespace AddressHost {

// The host as cookie domains spell it: lower case, an international name in its IDNA "xn--" form, an
// IPv6 address in brackets, no port; "" when the address (white space around it ignored) does not
// parse or has no host.
QString of(const QString& address);

// The site an address belongs to, as a browser decides which requests are of the same site: the
// registrable domain (the public suffix and the one label before it: "a.b.example.co.uk" is
// "example.co.uk"); an IP address is a site of its own; a host that is itself a public suffix is its
// own site. The scheme and the port do not count. "" when the address has no host.
QString siteOf(const QString& address);

// Both addresses have a host and belong to the same site.
bool sameSite(const QString& a, const QString& b);

} // namespace AddressHost
