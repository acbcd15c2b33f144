// The program starts without the web engine, and so without the OpenGL driver the web engine brings: it
// loads the browser's library, from beside itself, only when the browser is first needed; here, for a
// download that takes the built-in browser's cookies. When the web engine cannot start, the program goes on.
#include "MappedFiles.h"
#include "VamberProgram.h"

#include <QFileInfo>

class TestBrowserLibrary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void webEngineWaitsForTheFirstCookieExport() {
        QTemporaryDir home;
        QVERIFY(VamberProgram::writeSettings(home, R"({"cookieSource": "Built-in Browser"})"));
        VamberProgram app(home);
        app.start();
        QVERIFY(app.waitForRoot());
        // The start is over (the saved queue is loaded, after the texts): nothing of it needed the browser.
        QTRY_VERIFY_WITH_TIMEOUT(app.methods().contains("queue.load"), 15000);
        const QString pid = QString::number(app.process().processId());
        QVERIFY(mappedLibrary("libQt6Widgets", pid).size() > 0); // the maps are readable
        QCOMPARE(mappedLibrary("libQt6WebEngineCore", pid), QString());
        QCOMPARE(mappedLibrary("libvamber-browser", pid), QString());
        QVERIFY(!QFileInfo::exists(home.filePath("data/vamber/browser/profile-1")));

        // A download handed to the running copy takes the browser's cookies: now the library is loaded.
        QProcess second;
        second.setProcessEnvironment(app.environment());
        second.start(VamberProgram::binary(), {"https://lazy.invalid/video"});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(app.urlsOfDownloads(1, 30000), QStringList{"https://lazy.invalid/video"});
        QCOMPARE(mappedLibrary("libvamber-browser", pid),
                 QFileInfo(VamberProgram::binary()).absolutePath() + "/libvamber-browser.so");
        QVERIFY(!mappedLibrary("libQt6WebEngineCore", pid).isEmpty());
        QVERIFY(QFileInfo(home.filePath("data/vamber/browser/profile-1")).isDir());
        QCOMPARE(app.process().state(), QProcess::Running);
    }

    // Without the web engine's resources (which the web engine would end the whole program for), the
    // program goes on: the download that wants the browser's cookies goes without them, the web engine is
    // never started, and the log says why.
    void missingWebEngineResourcesEndNothing() {
        QTemporaryDir home;
        QVERIFY(VamberProgram::writeSettings(home, R"({"cookieSource": "Built-in Browser"})"));
        VamberProgram app(home);
        QProcessEnvironment env = app.environment();
        env.insert("QTWEBENGINE_RESOURCES_PATH", home.filePath("nowhere"));
        app.setEnvironment(env);
        app.start();
        QVERIFY(app.waitForRoot());
        QTRY_VERIFY_WITH_TIMEOUT(app.methods().contains("queue.load"), 15000);

        QProcess second;
        second.setProcessEnvironment(app.environment());
        second.start(VamberProgram::binary(), {"https://lazy.invalid/video"});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(app.urlsOfDownloads(1, 30000), QStringList{"https://lazy.invalid/video"});
        const QString pid = QString::number(app.process().processId());
        QCOMPARE(mappedLibrary("libQt6WebEngineCore", pid), QString());
        QCOMPARE(app.process().state(), QProcess::Running);
        QByteArray said;
        QTRY_VERIFY2((said += app.process().readAllStandardError())
                         .contains("the built-in browser cannot start: the web engine's resources"),
                     said.constData());
        QVERIFY2(said.contains(QFile::encodeName(home.filePath("nowhere"))), said.constData());
    }
};

QTEST_GUILESS_MAIN(TestBrowserLibrary)
#include "tst_browserlibrary.moc"
