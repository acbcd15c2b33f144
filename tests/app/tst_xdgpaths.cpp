// The program started with relative paths in the XDG variables, from a folder of its own: a relative
// path there is invalid and ignored, so nothing is made in the folder it was started from and what it
// keeps goes where the defaults say.
#include "VamberProgram.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class TestXdgPaths : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void relativeXdgPathsLeaveTheStartFolderEmpty() {
        QTemporaryDir home;
        QTemporaryDir started;
        QVERIFY(home.isValid() && started.isValid());
        VamberProgram vamber(home);
        QProcessEnvironment env = vamber.environment();
        for (const char* name :
             {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            env.insert(QString::fromLatin1(name), QStringLiteral("relative-") + QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("relative-share:/usr/share"));
        vamber.setEnvironment(env);
        vamber.process().setWorkingDirectory(started.path());
        vamber.start();
        QVERIFY(vamber.waitForRoot());
        vamber.process().terminate();
        QVERIFY(vamber.process().waitForFinished(15000));

        const QStringList made =
            QDir(started.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QVERIFY2(made.isEmpty(), qPrintable(made.join(u' ')));
        // What it keeps went where the defaults say: its settings in the configuration folder.
        QVERIFY(QFile::exists(home.filePath(QStringLiteral(".config/vamber/vamber.conf"))));
    }
};

QTEST_MAIN(TestXdgPaths)
#include "tst_xdgpaths.moc"
