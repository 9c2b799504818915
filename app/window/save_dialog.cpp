#include "app/window/save_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include "app/window/window_texts.h"

TSaveDialog::TSaveDialog(QWidget* parent) : QFileDialog(parent) {
    // A native (GTK or portal) dialog could neither be driven by tests nor be told
    // to skip the overwrite question on every desktop.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::DontConfirmOverwrite);
    setAcceptMode(QFileDialog::AcceptSave);
    // Names that do not exist yet must be accepted, or no strip could ever be saved.
    setFileMode(QFileDialog::AnyFile);
    setWindowTitle(QString::fromUtf8(window_text::SaveTitle));
    setNameFilter(QString::fromUtf8(window_text::SaveFilter));
    setDefaultSuffix(QStringLiteral("png"));
}

void TSaveDialog::SetInitialDir(const QString& folder) {
    initialDir_ = folder;
    while (initialDir_.size() > 1 && initialDir_.endsWith(QLatin1Char('/'))) initialDir_.chop(1);
}

void TSaveDialog::Prepare() {
    if (!initialDir_.isEmpty()) setDirectory(initialDir_);
    if (!fileName_.isEmpty()) selectFile(QFileInfo(fileName_).fileName());
}

bool TSaveDialog::Execute() {
    Prepare();
    if (exec() != QDialog::Accepted) return false;
    const QStringList files = selectedFiles();
    if (files.isEmpty()) return false;
    SetFileName(files.first());
    return true;
}

void TSaveDialog::SetFileName(const QString& path) {
    QString name = QDir(directory()).absoluteFilePath(path);
    const QFileInfo info(name);
    if (!defaultSuffix().isEmpty() && !info.fileName().contains(QLatin1Char('.')))
        name += QLatin1Char('.') + defaultSuffix();
    fileName_ = QDir::cleanPath(name);
}

void TSaveDialog::accept() {
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
        const QFileInfo chosen(files.first());
        if (!chosen.isDir() && !QFileInfo(chosen.absolutePath()).isDir()) {
            QMessageBox::warning(this, windowTitle(),
                                 QString::fromUtf8(window_text::FolderMissing).arg(chosen.absolutePath()));
            return;
        }
    }
    QFileDialog::accept();
}
