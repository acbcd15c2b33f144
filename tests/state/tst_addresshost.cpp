// The host of an address, spelled one way for hand-overs and cookie files, and the site it belongs to.
#include "AddressHost.h"
#include "PublicSuffixes.h"

#include <QTest>

class TestAddressHost : public QObject {
    Q_OBJECT
private slots:
    void host_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::newRow("plain") << "https://Video.Example.ORG/a?b"
                               << "video.example.org";
        QTest::newRow("port and case") << "https://WWW.Example.COM:8443/watch?v=1"
                                       << "www.example.com";
        QTest::newRow("blanks around") << "  https://A.example/x \n"
                                       << "a.example";
        QTest::newRow("no host") << "not a link"
                                 << "";
        QTest::newRow("bare word") << "example"
                                   << "";
        QTest::newRow("mail address") << "mailto:someone@example.com"
                                      << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("does not parse") << "http://exa mple.com/"
                                        << "";
        // One spelling whatever the address shows: the hand-over and the cookie file agree.
        QTest::newRow("international name") << "https://bücher.de/x"
                                            << "xn--bcher-kva.de";
        QTest::newRow("international name, already encoded") << "https://XN--BCHER-KVA.de/x"
                                                             << "xn--bcher-kva.de";
        QTest::newRow("ipv6 in brackets") << "http://[::1]:8080/"
                                          << "[::1]";
        QTest::newRow("ipv4 short form") << "http://127.1:80/"
                                         << "127.0.0.1";
    }
    void host() {
        QFETCH(QString, address);
        QFETCH(QString, host);
        QCOMPARE(AddressHost::of(address), host);
    }

    // The rules of the list's format, on a list of the test's own.
    void publicSuffixRules_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("isSuffix");
        QTest::addColumn<QString>("registrable");
        QTest::newRow("one label") << "test" << true << "test";
        QTest::newRow("below one label") << "a.b.test" << false << "b.test";
        QTest::newRow("plain rule") << "x.co.test" << false << "x.co.test";
        QTest::newRow("the rule itself") << "co.test" << true << "co.test";
        QTest::newRow("wildcard") << "a.b.wild.test" << false << "a.b.wild.test";
        QTest::newRow("under the wildcard") << "b.wild.test" << true << "b.wild.test";
        QTest::newRow("exception to the wildcard") << "a.city.wild.test" << false << "city.wild.test";
        QTest::newRow("text after the rule ignored") << "a.b.spaced.test" << false << "b.spaced.test";
        QTest::newRow("commented rule ignored") << "a.gone.test" << false << "gone.test";
        QTest::newRow("international rule") << "a.xn--b-0fa.test" << false << "a.xn--b-0fa.test";
    }
    void publicSuffixRules() {
        QFETCH(QString, host);
        QFETCH(bool, isSuffix);
        QFETCH(QString, registrable);
        const PublicSuffixes list = PublicSuffixes::fromText("// a list of the test's own\n"
                                                             "co.test\n"
                                                             "*.wild.test\n"
                                                             "!city.wild.test\n"
                                                             "spaced.test   // text after a rule\n"
                                                             "// gone.test\n"
                                                             "\n"
                                                             "bä.test\n");
        QCOMPARE(list.isPublicSuffix(host), isSuffix);
        QCOMPARE(list.registrableDomain(host), registrable);
    }

    // Which site an address belongs to, and whether two are of the same: the system's list.
    void sites_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("siteOfA");
        QTest::addColumn<bool>("same");
        QTest::newRow("same host, other port and scheme") << "http://127.0.0.1:8712/x"
                                                          << "https://127.0.0.1/y"
                                                          << "127.0.0.1" << true;
        QTest::newRow("another IP address") << "http://127.0.0.1:8712/x"
                                            << "http://127.0.0.2:8712/x"
                                            << "127.0.0.1" << false;
        QTest::newRow("an IP is not a name") << "http://127.0.0.1/"
                                             << "http://localhost/"
                                             << "127.0.0.1" << false;
        QTest::newRow("IP address sharing its last numbers") << "http://10.0.0.1/"
                                                             << "http://11.0.0.1/"
                                                             << "10.0.0.1" << false;
        QTest::newRow("ipv6") << "http://[::1]:80/"
                              << "http://[0:0::1]/"
                              << "[::1]" << true;
        QTest::newRow("subdomains of one site") << "https://www.example.com/"
                                                << "https://media.cdn.example.com/v"
                                                << "example.com" << true;
        QTest::newRow("two sites under co.uk") << "https://a.example.co.uk/"
                                               << "https://b.other.co.uk/"
                                               << "example.co.uk" << false;
        QTest::newRow("two sites under one hosting suffix") << "https://alice.github.io/"
                                                            << "https://bob.github.io/"
                                                            << "alice.github.io" << false;
        QTest::newRow("a look-alike suffix") << "https://example.com/"
                                             << "https://example.com.evil.test/"
                                             << "example.com" << false;
        QTest::newRow("trailing dot") << "https://www.example.com./"
                                      << "https://example.com/"
                                      << "example.com" << true;
        QTest::newRow("international name either way") << "https://www.bücher.de/"
                                                       << "https://xn--bcher-kva.de/"
                                                       << "xn--bcher-kva.de" << true;
        QTest::newRow("a public suffix alone") << "https://co.uk/"
                                               << "https://example.co.uk/"
                                               << "co.uk" << false;
        QTest::newRow("no host") << "vamber://"
                                 << "vamber://"
                                 << "" << false;
        QTest::newRow("one without a host") << "https://example.com/"
                                            << "about:blank"
                                            << "example.com" << false;
    }
    void sites() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, siteOfA);
        QFETCH(bool, same);
        QCOMPARE(AddressHost::siteOf(a), siteOfA);
        QCOMPARE(AddressHost::sameSite(a, b), same);
        QCOMPARE(AddressHost::sameSite(b, a), same);
    }
};

QTEST_GUILESS_MAIN(TestAddressHost)
#include "tst_addresshost.moc"
