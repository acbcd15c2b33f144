// What the web engine needs is looked for where the web engine looks (a variable it reads, else Qt's own
// folders), and a loader's message about a missing Qt library names the Debian package that brings it.
#include "WebEngineCheck.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

class TestWebEngineCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // As installed (the build machine has the web engine), nothing is missing.
    void installedWebEngineLacksNothing() {
        QCOMPARE(WebEngineCheck::missing().has_value(), false);
        QCOMPARE(WebEngineCheck::missingLanguageFiles(), std::nullopt);
    }

    // A variable the web engine reads is the only place it looks: pointed at a folder without the file,
    // that is missing, and pointed at one with it, nothing is.
    void variablesAreTheOnlyPlace_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QString>("file"); // what makes the place hold it
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("package");
        QTest::newRow("resources") << QByteArray("QTWEBENGINE_RESOURCES_PATH") << "qtwebengine_resources.pak"
                                   << int(BrowserFailure::Kind::Resources) << "libqt6webengine6-data";
        QTest::newRow("helper program") << QByteArray("QTWEBENGINEPROCESS_PATH") << ""
                                        << int(BrowserFailure::Kind::Process) << "libqt6webenginecore6-bin";
    }
    void variablesAreTheOnlyPlace() {
        QFETCH(QByteArray, variable);
        QFETCH(QString, file);
        QFETCH(int, kind);
        QFETCH(QString, package);
        QTemporaryDir folder;
        const QString place = file.isEmpty() ? folder.filePath("QtWebEngineProcess") : folder.path();
        qputenv(variable.constData(), QFile::encodeName(place));
        const auto restore = qScopeGuard([&variable] { qunsetenv(variable.constData()); });
        std::optional<BrowserFailure> missing = WebEngineCheck::missing();
        QVERIFY(missing.has_value());
        QCOMPARE(int(missing->kind), kind);
        QCOMPARE(missing->places, QStringList{place});
        QCOMPARE(missing->package, package);

        QFile made(file.isEmpty() ? place : folder.filePath(file));
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.close();
        // A helper program must be one that can run.
        if (file.isEmpty()) {
            QVERIFY(WebEngineCheck::missing().has_value());
            QVERIFY(made.setPermissions(made.permissions() | QFile::ExeOwner));
        }
        QCOMPARE(WebEngineCheck::missing().has_value(), false);
    }

    void languageFilesByTheirVariable() {
        QTemporaryDir folder;
        qputenv("QTWEBENGINE_LOCALES_PATH", QFile::encodeName(folder.path()));
        const auto restore = qScopeGuard([] { qunsetenv("QTWEBENGINE_LOCALES_PATH"); });
        QCOMPARE(WebEngineCheck::missingLanguageFiles(), std::optional<QString>(folder.path()));
        QFile english(folder.filePath("en-US.pak"));
        QVERIFY(english.open(QIODevice::WriteOnly));
        english.close();
        QCOMPARE(WebEngineCheck::missingLanguageFiles(), std::nullopt);
    }

    void packageOfAMissingQtLibrary_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("package");
        QTest::newRow("web engine widgets") << "Cannot load library /usr/lib/vamber/libvamber-browser.so: "
                                               "(libQt6WebEngineWidgets.so.6: cannot "
                                               "open shared object file: No such file or directory)"
                                            << "libqt6webenginewidgets6";
        QTest::newRow("web engine core")
            << "libQt6WebEngineCore.so.6: cannot open shared object file: No such "
               "file or directory"
            << "libqt6webenginecore6";
        QTest::newRow("a symbol, no library")
            << "Cannot load library x.so: (x.so: undefined symbol: _ZN10QWebEngine4pageEv)"
            << "";
        QTest::newRow("not a library") << "Cannot load library x.so: (x.so: file too short)"
                                       << "";
        QTest::newRow("another library") << "libavformat.so.59: cannot open shared object file"
                                         << "";
    }
    void packageOfAMissingQtLibrary() {
        QFETCH(QString, message);
        QFETCH(QString, package);
        QCOMPARE(WebEngineCheck::packageNamedIn(message), package);
    }
};

QTEST_GUILESS_MAIN(TestWebEngineCheck)
#include "tst_webenginecheck.moc"
