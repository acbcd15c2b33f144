#pragma once

#include "FileDialogs.h"

#include <QFileDialog>
#include <QPointer>

#include <memory>

// QFileDialog, opened window-modal with open() (never exec(): no nested event loop) and awaited. A
// dialog given no folder opens where the last accepted one was left, at first the home folder.
class QtFileDialogs : public FileDialogs {
public:
    // `options` are added to every dialog (tests pass QFileDialog::DontUseNativeDialog).
    explicit QtFileDialogs(QWidget* parentWindow = nullptr, QFileDialog::Options options = {});

    void setParentWindow(QWidget* window) { m_parent = window; }

    QCoro::Task<std::optional<QString>> chooseFolder(QString message, QString startFolder) override;
    QCoro::Task<std::optional<QStringList>> chooseFiles(QString message, QString confirmTitle,
                                                        QStringList nameFilters) override;
    QCoro::Task<std::optional<QString>> saveFile(QString message, QString startFolder,
                                                 QString proposedName) override;

private:
    QFileDialog* make(const QString& message, const QString& startFolder);

    QPointer<QWidget> m_parent;
    QFileDialog::Options m_options;
    // Shared with the open dialogs, which may outlive this object.
    std::shared_ptr<QString> m_lastFolder;
};
