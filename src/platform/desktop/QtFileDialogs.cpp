#include "QtFileDialogs.h"

#include "SignalWait.h"

#include <QDir>

namespace {

QCoro::Task<std::optional<QStringList>> runMany(QFileDialog* created) {
    QPointer<QFileDialog> dialog = created;
    dialog->open();
    // Ends when the dialog finishes or is destroyed first; resumed from the event loop, never inside the
    // dialog's own destruction.
    co_await nextSignal(created, &QDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    const int result = dialog->result();
    dialog->deleteLater();
    QStringList chosen;
    for (const QString& path : dialog->selectedFiles()) {
        if (!path.isEmpty())
            chosen << QDir::cleanPath(path);
    }
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen;
}

QCoro::Task<std::optional<QString>> run(QFileDialog* created) {
    const std::optional<QStringList> chosen = co_await runMany(created);
    if (!chosen)
        co_return std::nullopt;
    co_return chosen->first();
}

} // namespace

QtFileDialogs::QtFileDialogs(QWidget* parentWindow, QFileDialog::Options options)
    : m_parent(parentWindow), m_options(options), m_lastFolder(std::make_shared<QString>(QDir::homePath())) {}

QFileDialog* QtFileDialogs::make(const QString& message, const QString& startFolder) {
    // Never the program's working folder, which means nothing to the user.
    auto* dialog = new QFileDialog(m_parent, message, startFolder.isEmpty() ? *m_lastFolder : startFolder);
    dialog->setOptions(m_options);
    std::shared_ptr<QString> last = m_lastFolder;
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, last] {
        if (const QString folder = dialog->directory().absolutePath(); QDir(folder).exists())
            *last = folder;
    });
    return dialog;
}

QCoro::Task<std::optional<QStringList>> QtFileDialogs::chooseFiles(QString message, QString confirmTitle,
                                                                   QStringList nameFilters) {
    QFileDialog* dialog = make(message, QString());
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, confirmTitle);
    if (!nameFilters.isEmpty()) {
        dialog->setNameFilters(nameFilters);
        dialog->selectNameFilter(nameFilters.first());
    }
    return runMany(dialog);
}

QCoro::Task<std::optional<QString>> QtFileDialogs::chooseFolder(QString message, QString startFolder) {
    QFileDialog* dialog = make(message, startFolder);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    return run(dialog);
}

QCoro::Task<std::optional<QString>> QtFileDialogs::saveFile(QString message, QString startFolder,
                                                            QString proposedName) {
    QFileDialog* dialog = make(message, startFolder);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    if (!proposedName.isEmpty())
        dialog->selectFile(proposedName);
    return run(dialog);
}
