// Qt's own texts (key names in the menus, standard buttons, file dialogs) in the language the window
// shows, with the desktop's language store: from a first start in the system's language, and after a
// switch made while the program runs.
#include "StateFixture.h"

#include "Commands.h"

#include "SettingsLanguageStore.h"
#include "Strings.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// The shortcut of the menu entry whose keys are `keys`, as the menu shows it.
QString shownShortcut(QMenuBar& bar, const QKeySequence& keys) {
    for (QAction* menu : bar.actions()) {
        if (!menu->menu())
            continue;
        for (QAction* entry : menu->menu()->actions()) {
            if (entry->shortcut() == keys)
                return entry->shortcut().toString(QKeySequence::NativeText);
        }
    }
    return QString();
}

} // namespace

class TestQtTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void followTheWindowsLanguage() {
        QTemporaryDir dir;
        SettingsLanguageStore store(dir.filePath(QStringLiteral("vamber.conf")));
        // A fresh home: nothing stored, the system speaks German.
        StateFixture f({{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANGUAGE", ""}},
                       nullptr, &store);
        QMenuBar bar;
        Commands commands(*f.model, &bar);
        QDialogButtonBox early(QDialogButtonBox::Cancel);
        QCOMPARE(early.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
        store.apply();
        f.boot();
        QCOMPARE(Strings::language(), QStringLiteral("de"));

        QCOMPARE(shownShortcut(bar, QKeySequence(Qt::CTRL | Qt::Key_Q)), QStringLiteral("Strg+Q"));
        QCOMPARE(shownShortcut(bar, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)),
                 QStringLiteral("Strg+Umschalt+V"));
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
        QFileDialog dialog(nullptr, QString(), QString(), QString());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QCOMPARE(dialog.labelText(QFileDialog::Reject), QStringLiteral("Abbrechen"));
        // A button made before the language arrived is told too.
        QTRY_COMPARE(early.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));

        QCoro::waitFor(f.model->sessionPart().applyLanguage(QStringLiteral("es")));
        QCOMPARE(Strings::language(), QStringLiteral("es"));
        QCOMPARE(shownShortcut(bar, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)),
                 QStringLiteral("Control+Mayúsculas+V"));
        QTRY_COMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancelar"));
    }
};

QTEST_MAIN(TestQtTexts)
#include "tst_qttexts.moc"
