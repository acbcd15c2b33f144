// What the web engine needs is looked for where the web engine looks (a variable it reads, else Qt's own
// folders), and a loader's message about a missing Qt library names the Debian package that brings it.
// A variable that sent the web engine elsewhere is named as the cause, with Qt's own copy.
#include "../support/EngineTexts.h"
#include "BrowserUnavailable.h"
#include "SourceDir.h"
#include "StringTable.h"
#include "Strings.h"
#include "WebEngineCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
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
        QTest::addColumn<QString>(
            "installed"); // Qt's own copy, which the variable sent the web engine away from
        const auto own = [](QLibraryInfo::LibraryPath path, const char* name) {
            return QDir::cleanPath(QLibraryInfo::path(path)) + QLatin1String(name);
        };
        QTest::newRow("resources") << QByteArray("QTWEBENGINE_RESOURCES_PATH") << "qtwebengine_resources.pak"
                                   << int(BrowserFailure::Kind::Resources) << "libqt6webengine6-data"
                                   << own(QLibraryInfo::DataPath, "/resources");
        QTest::newRow("helper program")
            << QByteArray("QTWEBENGINEPROCESS_PATH") << "" << int(BrowserFailure::Kind::Process)
            << "libqt6webenginecore6-bin" << own(QLibraryInfo::LibraryExecutablesPath, "/QtWebEngineProcess");
    }
    void variablesAreTheOnlyPlace() {
        QFETCH(QByteArray, variable);
        QFETCH(QString, file);
        QFETCH(int, kind);
        QFETCH(QString, package);
        QFETCH(QString, installed);
        QTemporaryDir folder;
        const QString place = file.isEmpty() ? folder.filePath("QtWebEngineProcess") : folder.path();
        qputenv(variable.constData(), QFile::encodeName(place));
        const auto restore = qScopeGuard([&variable] { qunsetenv(variable.constData()); });
        std::optional<BrowserFailure> missing = WebEngineCheck::missing();
        QVERIFY(missing.has_value());
        QCOMPARE(int(missing->kind), kind);
        QCOMPARE(missing->places, QStringList{place});
        QCOMPARE(missing->package, package);
        QCOMPARE(missing->variable, QString::fromLatin1(variable));
        QCOMPARE(missing->installed, installed);
        QVERIFY2(missing->logLine().contains(QStringLiteral("; unset %1 (the installed ones are in %2)")
                                                 .arg(QString::fromLatin1(variable), installed)),
                 qPrintable(missing->logLine()));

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

    // A variable that names a folder without the language files would leave the web engine's own pages
    // without words: it is sent to Qt's own folder instead, and the log says so.
    void languageFilesFallBackToQtsOwn() {
        QTemporaryDir folder;
        qputenv("QTWEBENGINE_LOCALES_PATH", QFile::encodeName(folder.path()));
        const auto restore = qScopeGuard([] { qunsetenv("QTWEBENGINE_LOCALES_PATH"); });
        const QString own =
            QDir::cleanPath(QLibraryInfo::path(QLibraryInfo::TranslationsPath)) + "/qtwebengine_locales";
        const QString note = WebEngineCheck::settleLanguageFiles();
        QCOMPARE(note,
                 QStringLiteral("QTWEBENGINE_LOCALES_PATH names %1, which holds none of the web engine's "
                                "language files: the installed ones in %2 are used instead, so its own pages "
                                "(a site that cannot be reached) keep their words")
                     .arg(folder.path(), own));
        QCOMPARE(qEnvironmentVariable("QTWEBENGINE_LOCALES_PATH"), own);
        QCOMPARE(WebEngineCheck::missingLanguageFiles(), std::nullopt);
        QCOMPARE(WebEngineCheck::settleLanguageFiles(), QString());
    }

    // What the Browser place tells the user to do names what they can change: the variable when one sent
    // the web engine elsewhere (the package is most likely installed then), else the package, else Vamber.
    void remedyNamesTheCause_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("said");
        QTest::newRow("variable, installed copy")
            << "en"
            << "QTWEBENGINE_RESOURCES_PATH"
            << "/usr/share/qt6/resources"
            << "libqt6webengine6-data"
            << "The environment variable QTWEBENGINE_RESOURCES_PATH sends the web engine there instead of to "
               "its "
               "installed files, which are in:\n/usr/share/qt6/resources\nUnset it, then start Vamber again.";
        QTest::newRow("variable, no installed copy")
            << "en"
            << "QTWEBENGINEPROCESS_PATH"
            << ""
            << "libqt6webenginecore6-bin"
            << "The environment variable QTWEBENGINEPROCESS_PATH sends the web engine there, and there is no "
               "installed copy either. Point it to where they are, or unset it and install the package "
               "libqt6webenginecore6-bin (sudo apt install libqt6webenginecore6-bin), then start Vamber "
               "again.";
        QTest::newRow("variable, in French")
            << "fr"
            << "QTWEBENGINE_RESOURCES_PATH"
            << "/usr/share/qt6/resources"
            << "libqt6webengine6-data"
            << "La variable d'environnement QTWEBENGINE_RESOURCES_PATH envoie le moteur web à cet endroit au "
               "lieu de ses fichiers installés, qui sont dans :\n/usr/share/qt6/resources\nSupprimez-la, "
               "puis "
               "relancez Vamber.";
        QTest::newRow("package") << "en"
                                 << ""
                                 << ""
                                 << "libqt6webengine6-data"
                                 << "Install the package libqt6webengine6-data (sudo apt install "
                                    "libqt6webengine6-data), then start Vamber again.";
        QTest::newRow("Vamber's own library")
            << "en"
            << ""
            << ""
            << ""
            << "Install Vamber again to bring the browser's library back, then start it again.";
    }
    void remedyNamesTheCause() {
        QFETCH(QString, language);
        QFETCH(QString, variable);
        QFETCH(QString, installed);
        QFETCH(QString, package);
        QFETCH(QString, said);
        QVERIFY(installEngineTexts(language));
        const auto restore = qScopeGuard([] { Strings::reset(); });
        const BrowserFailure failure{BrowserFailure::Kind::Resources,
                                     {QStringLiteral("/elsewhere")},
                                     {},
                                     package,
                                     variable,
                                     installed};
        QCOMPARE(BrowserUnavailable::remedy(failure), said);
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
