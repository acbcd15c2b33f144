// Qt's own dialogs and menus as the application shows them, for their icons in both looks: the file
// dialog on a folder of folders, and a text field's menu.
#include "Shots.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

const ShotRegistration fileDialog("qt-file-dialog",
                                  [](ShotContext&) -> QWidget* {
                                      static QTemporaryDir folder;
                                      for (const char* name : {"Music", "Podcasts", "Videos"})
                                          QDir(folder.path()).mkdir(QString::fromLatin1(name));
                                      QFile clip(folder.filePath(QStringLiteral("clip.mp4")));
                                      clip.open(QIODevice::WriteOnly);
                                      auto* dialog = new QFileDialog(
                                          nullptr, QStringLiteral("Choose a Folder"), folder.path());
                                      dialog->setOption(QFileDialog::DontUseNativeDialog);
                                      return dialog;
                                  },
                                  {.size = {900, 620}, .boot = false});

// The menu is opened once the field is on screen, where a right click would open it.
class FieldWithMenu : public QWidget {
public:
    FieldWithMenu() : m_field(new QLineEdit(QStringLiteral("https://video.example/watch?v=1"), this)) {
        auto* column = new QVBoxLayout(this);
        column->addWidget(m_field);
        column->addStretch(1);
        m_field->selectAll();
    }

protected:
    void showEvent(QShowEvent*) override {
        if (m_menu)
            return;
        m_menu.reset(m_field->createStandardContextMenu());
        m_menu->popup(m_field->mapToGlobal(QPoint(40, m_field->height())));
    }

private:
    QLineEdit* m_field;
    std::unique_ptr<QMenu> m_menu;
};

const ShotRegistration fieldMenu("qt-field-menu", [](ShotContext&) -> QWidget* { return new FieldWithMenu; },
                                 {.size = {420, 300}, .boot = false});

} // namespace
