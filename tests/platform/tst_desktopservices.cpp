#include "FusionAppearance.h"
#include "QtClipboardSource.h"
#include "QtFileDialogs.h"
#include "SessionBusAddress.h"
#include "SettingsLanguageStore.h"
#include "XdgEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocalServer>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

using Answer = std::optional<std::optional<QString>>; // outer: finished at all

class TestDesktopServices : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    static QFileDialog* openDialog(int waitMs = 5000) {
        QDeadlineTimer deadline(waitMs);
        do {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                    return d;
            QTest::qWait(10);
        } while (!deadline.hasExpired());
        return nullptr;
    }
    static void accept(QFileDialog* dialog) { static_cast<QDialog*>(dialog)->accept(); }

    template <typename TaskT> static void collect(TaskT&& task, QObject* context, Answer* answer) {
        QCoro::connect(std::move(task), context, [answer](std::optional<QString> path) { *answer = path; });
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void folderChooserAnswersTheChosenFolder() {
        QDir(dir.path()).mkpath(QStringLiteral("downloads/clips"));
        const QString start = dir.filePath(QStringLiteral("downloads"));
        QtFileDialogs dialogs(nullptr, QFileDialog::DontUseNativeDialog);
        Answer answer;
        collect(dialogs.chooseFolder(QStringLiteral("Download folder"), start), this, &answer);
        QVERIFY(!answer); // returned at once, before the user answered

        QFileDialog* dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Download folder"));
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(start).canonicalPath());
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        dialog->selectFile(dir.filePath(QStringLiteral("downloads/clips")));
        accept(dialog);
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(QDir(answer->value_or(QString())).canonicalPath(),
                 QDir(dir.filePath(QStringLiteral("downloads/clips"))).canonicalPath());
    }

    void cancelledChooserAnswersNothing() {
        QtFileDialogs dialogs(nullptr, QFileDialog::DontUseNativeDialog);
        Answer answer;
        collect(dialogs.chooseFolder(QStringLiteral("Pick"), dir.path()), this, &answer);
        QFileDialog* dialog = openDialog();
        QVERIFY(dialog);
        dialog->reject();
        QTRY_VERIFY(answer.has_value());
        QVERIFY(!answer->has_value());
    }

    void dialogDestroyedUnderneathAnswersNothing() {
        auto* window = new QWidget;
        QtFileDialogs dialogs(window, QFileDialog::DontUseNativeDialog);
        Answer answer;
        collect(dialogs.saveFile(QStringLiteral("Save"), dir.path(), QStringLiteral("a.mp4")), this, &answer);
        delete window; // takes its dialog along
        QTRY_VERIFY(answer.has_value());
        QVERIFY(!answer->has_value());
    }

    void filesChooserAnswersEveryChosenFile() {
        QDir(dir.path()).mkpath(QStringLiteral("media"));
        const QStringList names{QStringLiteral("one.mp4"), QStringLiteral("two.mp4")};
        for (const QString& name : names) {
            QFile file(dir.filePath(QStringLiteral("media/") + name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QtFileDialogs dialogs(nullptr, QFileDialog::DontUseNativeDialog);
        std::optional<std::optional<QStringList>> answer;
        const QStringList filters{QStringLiteral("Audio and video (*.mp4 *.mp3)"),
                                  QStringLiteral("Audio (*.mp3)"), QStringLiteral("Video (*.mp4)")};
        QCoro::connect(
            dialogs.chooseFiles(QStringLiteral("Pick media"), QStringLiteral("Transcribe"), filters), this,
            [&answer](std::optional<QStringList> files) { answer = files; });
        QFileDialog* dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("Transcribe"));
        // The filters as given, in their order, and it starts on the first.
        QCOMPARE(dialog->nameFilters(), filters);
        QCOMPARE(dialog->selectedNameFilter(), filters.first());
        dialog->setDirectory(dir.filePath(QStringLiteral("media")));
        dialog->selectFile(QStringLiteral("\"one.mp4\" \"two.mp4\""));
        accept(dialog);
        QTRY_VERIFY(answer.has_value());
        QVERIFY(answer->has_value());
        QStringList chosen;
        for (const QString& path : **answer)
            chosen << QFileInfo(path).fileName();
        chosen.sort();
        QCOMPARE(chosen, names);
    }

    void filesChooserWithoutTypesTakesAnyFile() {
        QtFileDialogs dialogs(nullptr, QFileDialog::DontUseNativeDialog);
        std::optional<std::optional<QStringList>> answer;
        QCoro::connect(dialogs.chooseFiles(QStringLiteral("Pick"), QStringLiteral("Go"), {}), this,
                       [&answer](std::optional<QStringList> files) { answer = files; });
        QFileDialog* dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("All Files (*)")});
        dialog->reject();
        QTRY_VERIFY(answer.has_value());
        QVERIFY(!answer->has_value());
    }

    // A dialog given no folder opens in the home folder, never the program's working folder, and the
    // next one where the last accepted one was left.
    void dialogsWithoutAFolderStartAtHomeThenTheLastOne() {
        QDir(dir.path()).mkpath(QStringLiteral("work"));
        QDir(dir.path()).mkpath(QStringLiteral("home/media"));
        QFile file(dir.filePath(QStringLiteral("home/media/one.mp4")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString home = dir.filePath(QStringLiteral("home"));
        const QByteArray oldHome = qgetenv("HOME");
        const QString oldWork = QDir::currentPath();
        qputenv("HOME", home.toLocal8Bit());
        QDir::setCurrent(dir.filePath(QStringLiteral("work")));
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            QDir::setCurrent(oldWork);
        });
        QtFileDialogs dialogs(nullptr, QFileDialog::DontUseNativeDialog);
        std::optional<std::optional<QStringList>> files;
        QCoro::connect(dialogs.chooseFiles(QStringLiteral("Pick"), QStringLiteral("Go"), {}), this,
                       [&files](std::optional<QStringList> chosen) { files = chosen; });
        QFileDialog* dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->directory().canonicalPath(), QDir(home).canonicalPath());
        dialog->setDirectory(dir.filePath(QStringLiteral("home/media")));
        dialog->selectFile(QStringLiteral("one.mp4"));
        accept(dialog);
        QTRY_VERIFY(files.has_value());
        QVERIFY(files->has_value());
        QTRY_VERIFY(!openDialog(0));

        Answer folder;
        collect(dialogs.chooseFolder(QStringLiteral("Folder"), QString()), this, &folder);
        dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->directory().canonicalPath(), QDir(dir.filePath("home/media")).canonicalPath());
        dialog->reject();
        QTRY_VERIFY(folder.has_value());
    }

    void saveDialogProposesTheName() {
        QtFileDialogs dialogs(nullptr, QFileDialog::DontUseNativeDialog);
        Answer answer;
        collect(dialogs.saveFile(QStringLiteral("Save the video"), dir.path(), QStringLiteral("My clip.mp4")),
                this, &answer);
        QFileDialog* dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QVERIFY(!dialog->testOption(QFileDialog::ReadOnly)); // folders may be created
        accept(dialog);
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(answer->value_or(QString()), QDir(dir.path()).filePath(QStringLiteral("My clip.mp4")));
    }

    void appearanceSwitchesPalettesAndBack() {
        const QString styleBefore = FusionAppearance::styleName(QApplication::style());
        const QPalette paletteBefore = QApplication::palette();
        FusionAppearance appearance;

        appearance.apply(QStringLiteral("dark"));
        QCOMPARE(FusionAppearance::styleName(QApplication::style()), QStringLiteral("fusion"));
        QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 80);
        QVERIFY(QApplication::palette().color(QPalette::WindowText).lightness() > 180);
        QCOMPARE(appearance.current(), QStringLiteral("dark"));

        appearance.apply(QStringLiteral("light"));
        QVERIFY(QApplication::palette().color(QPalette::Window).lightness() > 180);
        QVERIFY(QApplication::palette().color(QPalette::WindowText).lightness() < 80);

        appearance.apply(QStringLiteral("auto"));
        QCOMPARE(FusionAppearance::styleName(QApplication::style()), styleBefore);
        QCOMPARE(QApplication::palette().color(QPalette::Window), paletteBefore.color(QPalette::Window));
        QCOMPARE(appearance.current(), QStringLiteral("auto"));

        appearance.apply(QStringLiteral("dark"));
        appearance.apply(QStringLiteral("system")); // any other value: back to the default
        QCOMPARE(QApplication::palette().color(QPalette::Window), paletteBefore.color(QPalette::Window));
    }

    // Qt's icons take the theme drawn for the look: Breeze Dark in dark, Breeze in light, and with the
    // system's look, the desktop's own theme, or (when it names none, or Breeze) the Breeze that reads on
    // the desktop's palette.
    void iconThemeFollowsTheLook_data() {
        QTest::addColumn<QString>("desktopTheme");
        QTest::addColumn<bool>("desktopDark");
        QTest::addColumn<QString>("systemTheme");
        QTest::newRow("no theme, dark desktop") << "" << true << "breeze-dark";
        QTest::newRow("hicolor, light desktop") << "hicolor" << false << "breeze";
        QTest::newRow("breeze, dark desktop") << "breeze" << true << "breeze-dark";
        QTest::newRow("a desktop's own theme") << "Adwaita" << true << "Adwaita";
    }
    void iconThemeFollowsTheLook() {
        QFETCH(QString, desktopTheme);
        QFETCH(bool, desktopDark);
        QFETCH(QString, systemTheme);
        const QPalette paletteBefore = QApplication::palette();
        const QString themeBefore = QIcon::themeName();
        const auto restore = qScopeGuard([&] {
            QApplication::setPalette(paletteBefore);
            QIcon::setThemeName(themeBefore);
        });
        QApplication::setPalette(desktopDark ? FusionAppearance::darkPalette()
                                             : FusionAppearance::lightPalette());
        QIcon::setThemeName(desktopTheme);
        FusionAppearance appearance; // the desktop's look is the one in place now
        QCOMPARE(QIcon::themeName(), systemTheme);
        for (const QString look : {"dark", "light", "auto", "light", "dark", "auto"}) {
            appearance.apply(look);
            QCOMPARE(QIcon::themeName(), look == "dark"    ? QStringLiteral("breeze-dark")
                                         : look == "light" ? QStringLiteral("breeze")
                                                           : systemTheme);
        }
    }

    void languagesAreStoredAndApplied() {
        const QString ini = dir.filePath(QStringLiteral("languages.ini"));
        const QLocale before;
        {
            SettingsLanguageStore store(ini);
            QVERIFY(!store.languages().has_value());
            store.apply(); // nothing stored: the locale stays
            QCOMPARE(QLocale(), before);
            store.setLanguages({QStringLiteral("fr"), QStringLiteral("en")});
        }
        SettingsLanguageStore store(ini);
        QCOMPARE(store.languages(), std::optional<QStringList>({QStringLiteral("fr"), QStringLiteral("en")}));
        QVERIFY(!store.systemLanguages().isEmpty());
        store.apply();
        QCOMPARE(QLocale().language(), QLocale::French);
        // The text lookup stores a single language; an INI file must give back a list of one, not a text.
        store.setLanguages({QStringLiteral("de")});
        QCOMPARE(SettingsLanguageStore(ini).languages(),
                 std::optional<QStringList>(QStringList{QStringLiteral("de")}));
        if (QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                          QStringLiteral("/qtbase_fr.qm")))
            QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
        QLocale::setDefault(before);
    }

    // By default the list lives in Vamber's own folder; one left by an earlier version where Qt puts the
    // settings of an application without an organisation is moved there, and that file removed.
    void languagesLiveInVambersFolder() {
        QStandardPaths::setTestModeEnabled(true);
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QVERIFY(config.contains(QStringLiteral("qttest")));
        QCOMPARE(SettingsLanguageStore::defaultFile(), config + "/vamber/vamber.conf");
        QFile::remove(SettingsLanguageStore::defaultFile());
        QVERIFY(QDir().mkpath(QFileInfo(SettingsLanguageStore::legacyFile()).path()));
        {
            QSettings legacy(SettingsLanguageStore::legacyFile(), QSettings::IniFormat);
            legacy.setValue(QStringLiteral("languages"), QStringList{QStringLiteral("fr")});
        }
        SettingsLanguageStore store;
        QCOMPARE(store.languages(), std::optional<QStringList>(QStringList{QStringLiteral("fr")}));
        QVERIFY(!QFile::exists(SettingsLanguageStore::legacyFile()));
        QVERIFY(!QDir(QFileInfo(SettingsLanguageStore::legacyFile()).path()).exists());
        store.setLanguages({QStringLiteral("de")});
        QCOMPARE(QSettings(SettingsLanguageStore::defaultFile(), QSettings::IniFormat)
                     .value(QStringLiteral("languages"))
                     .toStringList(),
                 QStringList{QStringLiteral("de")});
        // A list in the new place wins over a stale one in the old.
        {
            QDir().mkpath(QFileInfo(SettingsLanguageStore::legacyFile()).path());
            QSettings legacy(SettingsLanguageStore::legacyFile(), QSettings::IniFormat);
            legacy.setValue(QStringLiteral("languages"), QStringList{QStringLiteral("fr")});
        }
        QCOMPARE(SettingsLanguageStore().languages(),
                 std::optional<QStringList>(QStringList{QStringLiteral("de")}));
        QVERIFY(!QFile::exists(SettingsLanguageStore::legacyFile()));
        QFile::remove(SettingsLanguageStore::defaultFile());
        QStandardPaths::setTestModeEnabled(false);
    }

    // Without a bus address the user's bus socket is used, else none: never one autolaunched.
    void sessionBusIsNeverAutolaunched() {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const QString bus = runtime.filePath(QStringLiteral("bus"));
        QCOMPARE(SessionBusAddress::settled(QStringLiteral("unix:path=/run/x"), runtime.path()),
                 QStringLiteral("unix:path=/run/x"));
        QCOMPARE(SessionBusAddress::settled(QString(), runtime.path()), QStringLiteral("disabled:"));
        QCOMPARE(SessionBusAddress::settled(QStringLiteral(" "), QString()), QStringLiteral("disabled:"));
        {
            QFile plain(bus);
            QVERIFY(plain.open(QIODevice::WriteOnly));
        }
        QCOMPARE(SessionBusAddress::settled(QString(), runtime.path()), QStringLiteral("disabled:"));
        QFile::remove(bus);
        QLocalServer server;
        server.setSocketOptions(QLocalServer::UserAccessOption);
        QVERIFY(server.listen(bus));
        QCOMPARE(SessionBusAddress::settled(QString(), runtime.path()), "unix:path=" + bus);

        // Settled to none, the bus library does not start one: the connection simply fails.
        const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
        QTemporaryDir empty;
        qputenv("XDG_RUNTIME_DIR", empty.path().toLocal8Bit());
        SessionBusAddress::settle();
        QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray("disabled:"));
        QVERIFY(!QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("settled"))
                     .isConnected());
        QDBusConnection::disconnectFromBus(QStringLiteral("settled"));
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
        if (before.isNull())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", before);
    }

    // A relative path in an XDG variable is invalid and ignored: the variable goes (the readers fall back
    // to the defaults), and a list keeps only its absolute entries.
    void relativeXdgPathsAreIgnored_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("kept"); // a null array: unset
        for (const char* name :
             {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            QTest::addRow("%s relative", name) << QByteArray(name) << QByteArray("run") << QByteArray();
            QTest::addRow("%s dot", name) << QByteArray(name) << QByteArray("./x/../y") << QByteArray();
            QTest::addRow("%s empty", name) << QByteArray(name) << QByteArray("") << QByteArray();
            QTest::addRow("%s absolute", name)
                << QByteArray(name) << QByteArray("/srv/u") << QByteArray("/srv/u");
        }
        for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
            QTest::addRow("%s mixed", name) << QByteArray(name) << QByteArray("share:/usr/share::./x:/opt/s")
                                            << QByteArray("/usr/share:/opt/s");
            QTest::addRow("%s only relative", name) << QByteArray(name) << QByteArray("a:b") << QByteArray();
            QTest::addRow("%s absolute", name)
                << QByteArray(name) << QByteArray("/usr/share:/opt/s") << QByteArray("/usr/share:/opt/s");
        }
    }
    void relativeXdgPathsAreIgnored() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, kept);
        const QByteArray before = qgetenv(name.constData());
        const bool wasSet = qEnvironmentVariableIsSet(name.constData());
        qputenv(name.constData(), value);
        XdgEnvironment::dropRelativePaths();
        const bool isSet = qEnvironmentVariableIsSet(name.constData());
        const QByteArray now = qgetenv(name.constData());
        if (wasSet)
            qputenv(name.constData(), before);
        else
            qunsetenv(name.constData());
        QCOMPARE(isSet, !kept.isNull());
        if (!kept.isNull())
            QCOMPARE(now, kept);
    }

    void clipboardCountsChanges() {
        QtClipboardSource source;
        const qint64 start = source.changeCount();
        QApplication::clipboard()->setText(QStringLiteral("https://a.example/x"));
        QTRY_VERIFY(source.changeCount() > start);
        QCOMPARE(source.text(), std::optional<QString>(QStringLiteral("https://a.example/x")));
        const qint64 afterCopy = source.changeCount();
        QCOMPARE(source.text(), std::optional<QString>(QStringLiteral("https://a.example/x")));
        QCOMPARE(source.changeCount(), afterCopy); // reading changes nothing
        QApplication::clipboard()->clear();
        QTRY_VERIFY(source.changeCount() > afterCopy);
        QVERIFY(!source.text().has_value() || source.text()->isEmpty());
    }
};

QTEST_MAIN(TestDesktopServices)
#include "tst_desktopservices.moc"
