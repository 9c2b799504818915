// The main window: picks a folder and its PNG files and hosts the join command.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/join/join_command.h"
#include "app/window/file_controls.h"
#include "app/window/save_dialog.h"

class QCheckBox;
class QLabel;
class QProgressDialog;
class QPushButton;

// The modal boxes and the save prompt, behind one seam so that tests can answer them
// without a nested event loop.
class TFormDialogs {
public:
    virtual ~TFormDialogs() = default;
    // Yes/No with a question icon; true only for Yes.
    virtual bool Confirm(QWidget* owner, const QString& text, const QString& caption) = 0;
    // OK with an error icon.
    virtual void ShowError(QWidget* owner, const QString& text, const QString& caption) = 0;
    // Runs the prompt; true when a name was confirmed (dialog.FileName() then holds it).
    virtual bool ExecuteSave(TSaveDialog& dialog) = 0;
};

// The real boxes: QMessageBox and the dialog's own modal loop.
class TQtFormDialogs : public TFormDialogs {
public:
    bool Confirm(QWidget* owner, const QString& text, const QString& caption) override;
    void ShowError(QWidget* owner, const QString& text, const QString& caption) override;
    bool ExecuteSave(TSaveDialog& dialog) override;
};

// Client area, in pixels: the controls' positions are relative to it.
inline constexpr int kClientWidth = 318;
inline constexpr int kClientHeight = 203;

class TformMain : public QDialog {
    Q_OBJECT
public:
    // dialogs: the boxes to use; the real ones when null. Not owned.
    explicit TformMain(TFormDialogs* dialogs = nullptr, QWidget* parent = nullptr);
    ~TformMain() override;

    TDirectoryListBox* Directories = nullptr;
    TFileListBox* Files = nullptr;
    QLabel* Label1 = nullptr;
    QCheckBox* checkExcluir = nullptr;
    QPushButton* buttonVai = nullptr;
    QPushButton* buttonTchau = nullptr;
    TSaveDialog* Save = nullptr;
    TDriveComboBox* DriveComboBox1 = nullptr;
    // Selected files as counted at the user's last change of the selection.
    int32_t SelectedCount = 0;

    void FormCreate();
    void FilesClick();
    void buttonTchauClick();
    void buttonVaiClick();
    // Shows folder with the listed names among its files selected, counted as the
    // user's click would count them.
    void OpenWithSelection(const QString& folder, const QStringList& names);

    bool Joining() const;
    // The strip is being written on another thread; the window keeps handling events.
    bool Saving() const { return saving_; }
    // How long a join runs before its progress shows (tests shorten it).
    void SetProgressDelay(int milliseconds) { progressDelay_ = milliseconds; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class Host;

    // The one rule for which controls take input.
    void UpdateControls();
    // Runs a handler; whatever it raises is shown in the application's error box.
    template <class Handler>
    void Guarded(Handler&& handler);
    void ShowProgress(int32_t placed, int32_t total);
    void ShowSaveProgress(int32_t percent);
    void EndProgress();
    // Runs save on a worker thread while this thread handles events.
    void RunSave(const std::function<void()>& save);

    TQtFormDialogs qtDialogs_;
    TFormDialogs* dialogs_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<join::JoinCommand> join_;
    std::unique_ptr<QProgressDialog> progress_;
    int progressDelay_ = 500;
    bool saving_ = false;
};

// The error box's text for an exception's message: CR LF become line breaks, and a
// full stop is appended when the last character sorts after '.'.
QString DefaultErrorText(const QString& message);
