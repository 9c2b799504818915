// The save prompt of the join: Qt's own (non-native) file dialog, so it looks and
// behaves the same on every desktop and tests can drive it.
#pragma once

#include <QFileDialog>
#include <QString>

class TSaveDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit TSaveDialog(QWidget* parent);

    // The folder to start in; a trailing '/' is dropped unless the folder is the root.
    void SetInitialDir(const QString& folder);
    QString InitialDir() const { return initialDir_; }

    // Points the dialog at InitialDir with the last chosen name filled in.
    void Prepare();
    // Runs the dialog modally; true when the user confirmed a name.
    bool Execute();
    // A confirmed name, made absolute with the default extension added when it has none.
    void SetFileName(const QString& path);
    QString FileName() const { return fileName_; }

protected:
    // The chosen file's folder must exist; the file itself need not.
    void accept() override;

private:
    QString initialDir_;
    QString fileName_;
};
