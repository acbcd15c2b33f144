// What the browser's runtime settles before the application exists: the GL driver's shader cache goes
// into the browser's private folder, which is made first, so that the driver can use it at once.
#include "BrowserRuntime.h"
#include "BrowserStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

class TestBrowserRuntime : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The engine's switches carry the interface's language, unless the user gave one.
    void languageSwitch_data() {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("result");
        QTest::newRow("none yet") << ""
                                  << "fr"
                                  << "--lang=fr";
        QTest::newRow("after others") << "--proxy-server=127.0.0.1:9"
                                      << "fr"
                                      << "--proxy-server=127.0.0.1:9 --lang=fr";
        QTest::newRow("the user's own") << "--lang=de"
                                        << "fr"
                                        << "--lang=de";
        QTest::newRow("no language") << "--x"
                                     << ""
                                     << "--x";
    }
    void languageSwitch() {
        QFETCH(QString, flags);
        QFETCH(QString, language);
        QFETCH(QString, result);
        QCOMPARE(BrowserRuntime::withLanguage(flags, language), result);
    }

    void acceptLanguage() {
        QCOMPARE(BrowserRuntime::acceptLanguage("fr"), QString("fr,en;q=0.8"));
        QCOMPARE(BrowserRuntime::acceptLanguage("en"), QString("en"));
    }

    void shaderCacheFolderIsMadeFirst() {
        QStandardPaths::setTestModeEnabled(true);
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        QVERIFY(data.contains(QStringLiteral("qttest")));
        QDir(data + QStringLiteral("/browser")).removeRecursively();
        qunsetenv("MESA_SHADER_CACHE_DIR");
        BrowserStart::keepShaderCachesInside();
        const QString cache = qEnvironmentVariable("MESA_SHADER_CACHE_DIR");
        QCOMPARE(cache, data + QStringLiteral("/browser/shader-cache"));
        const QFileInfo info(cache);
        QVERIFY(info.isDir());
        // Private, as the rest of the browser's folder.
        QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
                 QFile::Permissions());
        QCOMPARE(QFileInfo(info.path()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
        // A place the user chose stays.
        qputenv("MESA_SHADER_CACHE_DIR", "/elsewhere");
        BrowserStart::keepShaderCachesInside();
        QCOMPARE(qEnvironmentVariable("MESA_SHADER_CACHE_DIR"), QStringLiteral("/elsewhere"));
        QDir(data + QStringLiteral("/browser")).removeRecursively();
    }
};

QTEST_GUILESS_MAIN(TestBrowserRuntime)
#include "tst_browserruntime.moc"
