/*
 * Checks how the browser exports cookies as Netscape cookie-jar text: which hosts a cookie domain
 * covers, how a host becomes a file name, how one cookie becomes one tab-separated line, and how a
 * list becomes a whole file. It also checks PrivateFolder, which opens or makes an owner-only
 * folder, refuses symbolic links, plain files and folders of other users, and writes a file in
 * place of whatever link stands at its name. It checks that BrowserCookies discards only its own
 * exports and puts its default folder in the runtime directory. Tests that change the umask or
 * XDG_RUNTIME_DIR put them back before they end.
 */
#include "BrowserCookies.h"
#include "NetscapeCookieFile.h"
#include "PrivateFolder.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include "WebFileHelpers.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A failed QVERIFY here records the failure and returns from this helper only, so the calling test
// goes on; the file is closed when f goes out of scope.
void writeText(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The expiry defaults to an invalid date, which is never set on the cookie, so the cookie stays a
// session cookie; the "session cookie" row relies on this to get 0 in the expiry field.
QNetworkCookie cookie(const QByteArray& name, const QByteArray& value, const QString& domain,
                      const QString& path, const QDateTime& expiry = {}, bool secure = false) {
    QNetworkCookie c(name, value);
    c.setDomain(domain);
    c.setPath(path);
    if (expiry.isValid())
        c.setExpirationDate(expiry);
    c.setSecure(secure);
    return c;
}

// Restores the process umask when a test ends, whatever it checked.
struct UmaskGuard {
    // umask() returns the mask it replaces, so the old mask is kept as the guard is built and put
    // back by the destructor.
    explicit UmaskGuard(mode_t m) : old(::umask(m)) {}
    ~UmaskGuard() { ::umask(old); }
    // The process umask in force before the guard, restored when the guard is destroyed.
    mode_t old;
};

} // namespace

class TestCookieFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A leading dot covers the domain itself and all its sub-domains. Without a dot, only that
    // exact host matches. Letter case never counts, and an empty domain or a lone dot matches
    // nothing. For example, ".example.com" does not match "badexample.com", even though that host
    // ends in "example.com".
    void domainMatchesHost_data() {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("matches");
        QTest::newRow("dot, the domain itself") << ".example.com"
                                                << "example.com" << true;
        QTest::newRow("dot, sub-domain") << ".example.com"
                                         << "www.example.com" << true;
        QTest::newRow("dot, deep sub-domain") << ".example.com"
                                              << "a.b.example.com" << true;
        QTest::newRow("dot, same ending without dot") << ".example.com"
                                                      << "badexample.com" << false;
        QTest::newRow("dot, parent of the domain") << ".www.example.com"
                                                   << "example.com" << false;
        QTest::newRow("dot, other host") << ".example.com"
                                         << "example.org" << false;
        QTest::newRow("host-only, same host") << "www.example.com"
                                              << "www.example.com" << true;
        QTest::newRow("host-only, sub-domain") << "example.com"
                                               << "www.example.com" << false;
        QTest::newRow("host-only, parent") << "www.example.com"
                                           << "example.com" << false;
        QTest::newRow("letter case ignored") << ".Example.COM"
                                             << "WWW.example.com" << true;
        QTest::newRow("host-only letter case") << "WWW.Example.com"
                                               << "www.example.com" << true;
        QTest::newRow("ip address") << "127.0.0.1"
                                    << "127.0.0.1" << true;
        QTest::newRow("empty domain") << ""
                                      << "example.com" << false;
        QTest::newRow("lone dot") << "."
                                  << "example.com" << false;
    }
    void domainMatchesHost() {
        QFETCH(QString, domain);
        QFETCH(QString, host);
        QFETCH(bool, matches);
        QCOMPARE(NetscapeCookieFile::domainMatchesHost(domain, host), matches);
    }

    // The host is lower-cased, and letters and digits of any script, dots and dashes stay. Each
    // other character becomes "_", so "::1" gives "__1". The emoji row shows the count is per
    // character, not per UTF-16 unit: the emoji is two units but gives one "_".
    void fileNameForHost_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "www.example.com"
                               << "vamber-browser-cookies-www.example.com.txt";
        QTest::newRow("upper case") << "WWW.Example.com"
                                    << "vamber-browser-cookies-www.example.com.txt";
        QTest::newRow("dash kept") << "my-site.org"
                                   << "vamber-browser-cookies-my-site.org.txt";
        QTest::newRow("unicode letters kept") << "bücher.de"
                                              << "vamber-browser-cookies-bücher.de.txt";
        QTest::newRow("other numbers kept") << "x²y.de"
                                            << "vamber-browser-cookies-x²y.de.txt";
        QTest::newRow("ipv6") << "::1"
                              << "vamber-browser-cookies-__1.txt";
        QTest::newRow("underscore and slash") << "a_b/c"
                                              << "vamber-browser-cookies-a_b_c.txt";
        QTest::newRow("one _ per character beyond the BMP")
            << QString::fromUtf8("a\U0001F600b") << "vamber-browser-cookies-a_b.txt";
    }
    void fileNameForHost() {
        QFETCH(QString, host);
        QFETCH(QString, name);
        QCOMPARE(NetscapeCookieFile::fileNameForHost(host), name);
    }

    // The fields are domain, TRUE when the domain starts with a dot, path (an empty path is
    // written as "/"), TRUE when secure, expiry in whole seconds (0 for a session cookie), name
    // and value. The domain keeps its letter case, and the value is written as it is, spaces,
    // semicolons and quotes included.
    void line_data() {
        QTest::addColumn<QNetworkCookie>("cookie");
        QTest::addColumn<QByteArray>("line");
        const QDateTime whole = QDateTime::fromSecsSinceEpoch(1798761600, QTimeZone::utc());
        QTest::newRow("domain cookie") << cookie("sid", "abc", ".example.com", "/", whole)
                                       << QByteArray(".example.com\tTRUE\t/\tFALSE\t1798761600\tsid\tabc");
        QTest::newRow("host-only, secure")
            << cookie("k", "v", "www.example.com", "/a", whole, true)
            << QByteArray("www.example.com\tFALSE\t/a\tTRUE\t1798761600\tk\tv");
        QTest::newRow("session cookie")
            << cookie("s", "1", "example.com", "/") << QByteArray("example.com\tFALSE\t/\tFALSE\t0\ts\t1");
        QTest::newRow("empty path") << cookie("p", "1", "example.com", "")
                                    << QByteArray("example.com\tFALSE\t/\tFALSE\t0\tp\t1");
        // 1798761600999 ms truncates to 1798761600 s; the extra 999 ms are dropped, not rounded
        // up.
        QTest::newRow("fraction cut, not rounded")
            << cookie("f", "1", "example.com", "/",
                      QDateTime::fromMSecsSinceEpoch(1798761600999, QTimeZone::utc()))
            << QByteArray("example.com\tFALSE\t/\tFALSE\t1798761600\tf\t1");
        // -1500 ms gives -1, not -2: the division truncates toward zero instead of taking the
        // floor.
        QTest::newRow("before 1970 cut toward zero")
            << cookie("b", "1", "example.com", "/", QDateTime::fromMSecsSinceEpoch(-1500, QTimeZone::utc()))
            << QByteArray("example.com\tFALSE\t/\tFALSE\t-1\tb\t1");
        QTest::newRow("domain letters as stored, value unescaped")
            << cookie("n", "a b;c=\"d\"", ".Example.COM", "/", whole)
            << QByteArray(".Example.COM\tTRUE\t/\tFALSE\t1798761600\tn\ta b;c=\"d\"");
    }
    void line() {
        QFETCH(QNetworkCookie, cookie);
        QFETCH(QByteArray, line);
        QCOMPARE(NetscapeCookieFile::line(cookie), line);
    }

    // Two header lines come first, then one newline-ended line per cookie in list order. Both
    // cookies named "a" are kept because their domains differ.
    void wholeFile() {
        const QList<QNetworkCookie> cookies{cookie("a", "1", ".example.com", "/"),
                                            cookie("a", "2", "www.example.com", "/")};
        QCOMPARE(NetscapeCookieFile::text(cookies),
                 QByteArray("# Netscape HTTP Cookie File\n"
                            "# Ecrit par le navigateur integre. Local a cet ordinateur.\n"
                            ".example.com\tTRUE\t/\tFALSE\t0\ta\t1\n"
                            "www.example.com\tFALSE\t/\tFALSE\t0\ta\t2\n"));
    }

    // With umask 0, a default mkdir or open would leave the folder and file readable by everyone,
    // so 0700 and 0600 show that PrivateFolder sets these modes itself. It also makes the missing
    // parents a/b.
    void folderAndFileAreOwnerOnlyWhateverTheUmask() {
        UmaskGuard guard(0);
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("a/b/private"));
        const std::optional<PrivateFolder> folder = PrivateFolder::open(path);
        QVERIFY(folder);
        QCOMPARE(modeOf(path), mode_t(0700));
        QVERIFY(folder->writeFile(QStringLiteral("f.txt"), "one"));
        QCOMPARE(modeOf(folder->filePath(QStringLiteral("f.txt"))), mode_t(0600));
        // A second write replaces the content and keeps mode 0600.
        QVERIFY(folder->writeFile(QStringLiteral("f.txt"), "two"));
        QCOMPARE(readAll(folder->filePath(QStringLiteral("f.txt"))), QByteArray("two"));
        QCOMPARE(modeOf(folder->filePath(QStringLiteral("f.txt"))), mode_t(0600));
        // No temporary file is left behind.
        QCOMPARE(folder->entries(), QStringList{QStringLiteral("f.txt")});
        // A name that climbs out of the folder is rejected, and nothing is created beside it.
        QVERIFY(!folder->writeFile(QStringLiteral("../escape"), "x"));
        QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("a/b/escape"))));
    }

    // An existing folder of the same owner that anyone may enter is accepted, and its mode is
    // tightened to 0700 rather than refused.
    void openFolderOfOursThatOthersCanEnterIsClosed() {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("open"));
        QVERIFY(QDir().mkpath(path));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0777) == 0);
        QVERIFY(PrivateFolder::open(path));
        QCOMPARE(modeOf(path), mode_t(0700));
    }

    // A link to a folder, a plain file and a link reached through subFolder are all refused. The
    // error text names the reason, which the QVERIFY2 calls match on.
    void refusedFolders() {
        QTemporaryDir tmp;
        const QString real = tmp.filePath(QStringLiteral("real"));
        QVERIFY(QDir().mkpath(real));
        const QString link = tmp.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(real, link));
        QString error;
        QVERIFY(!PrivateFolder::open(link, &error));
        QVERIFY2(error.contains(QStringLiteral("refused")), qPrintable(error));

        const QString file = tmp.filePath(QStringLiteral("file"));
        writeText(file, "x");
        QVERIFY(!PrivateFolder::open(file));

        const std::optional<PrivateFolder> parent = PrivateFolder::open(real);
        QVERIFY(parent);
        QVERIFY(QFile::link(real, tmp.filePath(QStringLiteral("real/sublink"))));
        QVERIFY(!parent->subFolder(QStringLiteral("sublink")));

        if (::geteuid() != 0)
            return; // handing a folder to another user needs root
        // A folder whose owner is another user is refused even though its path is otherwise fine.
        const QString foreign = tmp.filePath(QStringLiteral("foreign"));
        QVERIFY(QDir().mkpath(foreign));
        QVERIFY(::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0);
        QVERIFY(!PrivateFolder::open(foreign, &error));
        QVERIFY2(error.contains(QStringLiteral("another user")), qPrintable(error));
    }

    // A link planted at the file's name and pointing outside the folder is replaced by a regular
    // file, and the file it pointed to keeps "keep".
    void writingOverASymbolicLinkReplacesTheLinkNotItsTarget() {
        QTemporaryDir tmp;
        const std::optional<PrivateFolder> folder = PrivateFolder::open(tmp.filePath(QStringLiteral("p")));
        QVERIFY(folder);
        const QString victim = tmp.filePath(QStringLiteral("victim"));
        writeText(victim, "keep");
        QVERIFY(QFile::link(victim, folder->filePath(QStringLiteral("f.txt"))));
        QVERIFY(folder->writeFile(QStringLiteral("f.txt"), "new"));
        QCOMPARE(readAll(victim), QByteArray("keep"));
        QCOMPARE(readAll(folder->filePath(QStringLiteral("f.txt"))), QByteArray("new"));
        QVERIFY(!QFileInfo(folder->filePath(QStringLiteral("f.txt"))).isSymLink());
    }

    // Only entries that are not folders and whose names begin exactly with
    // "vamber-browser-cookies-" are removed, leftover ".tmp-" files included. A leading dot, a
    // near-miss prefix, a folder with the prefix and notes.txt all stay. The link with the prefix
    // is removed without following it, and the same-named file outside the folder is untouched.
    void discardExportsRemovesOnlyOurFiles() {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("exports"));
        QVERIFY(PrivateFolder::open(dir));
        const QString outside = tmp.filePath(QStringLiteral("vamber-browser-cookies-outside.txt"));
        writeText(outside, "x");
        writeText(dir + QStringLiteral("/vamber-browser-cookies-a.txt"), "x");
        writeText(dir + QStringLiteral("/.vamber-browser-cookies-hidden.txt"), "x");
        writeText(dir + QStringLiteral("/vamber-browser-cookies-b.txt.tmp-12ab"), "x");
        writeText(dir + QStringLiteral("/notes.txt"), "x");
        writeText(dir + QStringLiteral("/vamber-browser-cookie.txt"), "x");
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/vamber-browser-cookies-folder")));
        QVERIFY(QFile::link(outside, dir + QStringLiteral("/vamber-browser-cookies-link.txt")));

        BrowserCookies cookies(nullptr, dir);
        cookies.discardExports();
        QStringList left =
            QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        left.sort();
        QCOMPARE(left, (QStringList{QStringLiteral(".vamber-browser-cookies-hidden.txt"),
                                    QStringLiteral("notes.txt"), QStringLiteral("vamber-browser-cookie.txt"),
                                    QStringLiteral("vamber-browser-cookies-folder")}));
        QVERIFY(QFile::exists(outside)); // the link went, not what it pointed to
    }

    // When the exports folder is itself a link, discarding touches neither the link nor anything
    // in its target.
    void discardExportsLeavesAPlantedLinkAndItsTargetAlone() {
        QTemporaryDir tmp;
        const QString target = tmp.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(target));
        writeText(target + QStringLiteral("/vamber-browser-cookies-x.txt"), "x");
        const QString link = tmp.filePath(QStringLiteral("exports"));
        QVERIFY(QFile::link(target, link));
        BrowserCookies cookies(nullptr, link);
        cookies.discardExports();
        QVERIFY(QFile::exists(target + QStringLiteral("/vamber-browser-cookies-x.txt")));
        QVERIFY(QFileInfo(link).isSymLink());
        // A missing folder is not created just to be emptied.
        BrowserCookies missing(nullptr, tmp.filePath(QStringLiteral("missing")));
        missing.discardExports();
        QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("missing"))));
    }

    // An address with no host yields an empty path, and the exports folder is not created for it.
    void exportWithoutHostReturnsEmpty() {
        QTemporaryDir tmp;
        BrowserCookies cookies(nullptr, tmp.filePath(QStringLiteral("exports")));
        QCOMPARE(QCoro::waitFor(cookies.exportFor(QStringLiteral("no host here"))), QString());
        QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("exports"))));
    }

    // The runtime folder is made owner-only before it is handed over through XDG_RUNTIME_DIR.
    void defaultExportFolderIsInTheRuntimeFolder() {
        QTemporaryDir runtime;
        QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0700) == 0);
        const bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const QString folder = BrowserCookies::defaultExportFolder();
        // The variable is restored before the comparison: a failing QCOMPARE returns at once and
        // would otherwise leave it changed for later tests.
        if (wasSet)
            qputenv("XDG_RUNTIME_DIR", old);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(folder, runtime.path() + QStringLiteral("/vamber-browser-cookies"));
    }
};

// A QCoreApplication without a GUI is enough here; QCoro::waitFor runs its event loop while the
// export tasks finish.
QTEST_GUILESS_MAIN(TestCookieFile)
#include "tst_cookiefile.moc"
