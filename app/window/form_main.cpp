#include "app/window/form_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>

#include <new>
#include <thread>

#include "app/join/folder_host.h"
#include "app/window/application.h"
#include "app/window/clipboard_copy.h"
#include "app/window/designed_layout.h"
#include "app/window/window_texts.h"
#include "codec/pnglang.h"
#include "platform/exceptions.h"

using namespace pngcodec;

namespace {

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }
QString FromUtf8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

// The full stop is added when the last character comes after "." in code order, as letters and
// digits do: "Disk full" becomes "Disk full.", while a text that ends in "." or ")" stays as it
// is.
QString DefaultErrorText(const QString& message) {
    QString text = message;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) text += QLatin1Char('.');
    return text;
}

// ---------------------------------------------------------------------------------

bool TQtFormDialogs::Confirm(QWidget* owner, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::Yes);
    // Any other way of leaving the box counts as a no.
    return box.exec() == QMessageBox::Yes;
}

void TQtFormDialogs::ShowError(QWidget* owner, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner);
    box.exec();
}

bool TQtFormDialogs::ExecuteSave(TSaveDialog& dialog) { return dialog.Execute(); }

// ---------------------------------------------------------------------------------

// What the join asks of the window, answered by its controls and boxes.
class TformMain::Host : public join::JoinHost {
public:
    explicit Host(TformMain& form) : form_(form) {}

    int32_t SelectedCount() const override { return form_.SelectedCount; }
    bool DeleteSourcesChecked() const override { return form_.checkExcluir->isChecked(); }

    bool Confirm(const std::string& text, const std::string& caption) override {
        // Takes the progress box down so it does not stand beside the question. The next
        // TilesPlaced makes a new one.
        form_.EndProgress();
        return form_.dialogs_->Confirm(&form_, FromUtf8(text), FromUtf8(caption));
    }
    void ShowError(const std::string& text, const std::string& caption) override {
        form_.EndProgress();
        form_.dialogs_->ShowError(&form_, FromUtf8(text), FromUtf8(caption));
    }

    void SetInitialDir(const std::string& folder) override {
        // The join handles paths as bytes and Qt as text; decodeName here and encodeName in
        // SaveFileName convert between them by the same rules.
        form_.Save->SetInitialDir(QFile::decodeName(QByteArray::fromStdString(folder)));
    }
    bool ExecuteSave() override {
        form_.EndProgress();
        return form_.dialogs_->ExecuteSave(*form_.Save);
    }
    std::string SaveFileName() const override { return QFile::encodeName(form_.Save->FileName()).toStdString(); }

    void ProcessMessages() override { QCoreApplication::processEvents(); }
    // Sources go to the user's trash, where the file manager can bring them back; those
    // that can be neither trashed nor deleted are passed over: the window says nothing
    // of them.
    bool DeleteFile(const std::string& path, std::string& reason) override { return deleter_.DeleteFile(path, reason); }
    void TilesPlaced(int32_t placed, int32_t total) override { form_.ShowProgress(placed, total); }
    void RunningChanged() override {
        // Called for the start and the end alike; only the end removes the progress box.
        if (!form_.Joining()) form_.EndProgress();
        form_.UpdateControls();
    }
    // On the saving thread: the dialog is the window thread's.
    void Saving(int32_t percent) override {
        // Queued, so the saving thread goes on without waiting. percent is copied because this
        // call has returned by the time the lambda runs, and with the form as context Qt drops the
        // call if the form is gone.
        QMetaObject::invokeMethod(
            &form_, [form = &form_, percent] { form->ShowSaveProgress(percent); }, Qt::QueuedConnection);
    }
    void RunSave(const std::function<void()>& save) override { form_.RunSave(save); }

private:
    TformMain& form_;
    join::TrashFileDeleter deleter_;
};

// ---------------------------------------------------------------------------------

TformMain::TformMain(TFormDialogs* dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs != nullptr ? dialogs : &qtDialogs_) {
    setObjectName(QStringLiteral("formMain"));
    setWindowTitle(FromUtf8(window_text::FormCaption));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(window::WindowFont());
    move(200, 100);
    // Opens at its designed size, which is also the least; made larger, the lists take
    // the room: the left column half the extra width, the file list the other half,
    // both the extra height, the controls below them moving down.
    setMinimumSize(kClientWidth, kClientHeight);
    resize(kClientWidth, kClientHeight);
    auto* layout = new TDesignedLayout(QSize(kClientWidth, kClientHeight), this);

    // Created in this order, which is also the order of the window's children.
    Label1 = new QLabel(FromUtf8(window_text::LabelCaption), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    layout->AddWidget(Label1, {8, 8, 88, 16}, {});

    Directories = new TDirectoryListBox(this);
    Directories->setObjectName(QStringLiteral("Directories"));
    layout->AddWidget(Directories, {8, 32, 145, 73}, {0, 0, 0.5, 1});

    Files = new TFileListBox(this);
    Files->setObjectName(QStringLiteral("Files"));
    layout->AddWidget(Files, {162, 32, 145, 97}, {0.5, 0, 0.5, 1});

    checkExcluir = new QCheckBox(FromUtf8(window_text::DeleteSourcesCaption), this);
    checkExcluir->setObjectName(QStringLiteral("checkExcluir"));
    layout->AddWidget(checkExcluir, {8, 136, 297, 17}, {0, 1, 1, 0});
    checkExcluir->setChecked(true);

    buttonVai = new QPushButton(FromUtf8(window_text::JoinCaption), this);
    buttonVai->setObjectName(QStringLiteral("buttonVai"));
    layout->AddWidget(buttonVai, {6, 163, 145, 33}, {0, 1, 0, 0});
    buttonVai->setDefault(true);
    buttonVai->setEnabled(false);

    buttonTchau = new QPushButton(FromUtf8(window_text::CloseCaption), this);
    buttonTchau->setObjectName(QStringLiteral("buttonTchau"));
    layout->AddWidget(buttonTchau, {160, 163, 150, 33}, {0.5, 1, 0, 0});

    DriveComboBox1 = new TDriveComboBox(this);
    DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
    layout->AddWidget(DriveComboBox1, {8, 107, 145, 22}, {0, 1, 0.5, 0});

    Save = new TSaveDialog(this);
    Save->setObjectName(QStringLiteral("Save"));

    setTabOrder(Directories, Files);
    setTabOrder(Files, checkExcluir);
    setTabOrder(checkExcluir, buttonVai);
    setTabOrder(buttonVai, buttonTchau);
    setTabOrder(buttonTchau, DriveComboBox1);
    Directories->setFocus();

    host_ = std::make_unique<Host>(*this);
    join_ = std::make_unique<join::JoinCommand>(*Files, *host_);

    connect(DriveComboBox1, &TDriveComboBox::DriveChosen, this,
            [this](const QString& root) { Guarded([&] { Directories->SetDirectory(root); }); });
    connect(Directories, &TDirectoryListBox::DirectoryChanged, this, [this](const QString& folder) {
        Guarded([&] {
            Files->SetDirectory(folder);
            DriveComboBox1->ShowDriveOf(folder);
        });
    });
    connect(Files, &TFileListBox::SelectionChangedByUser, this, [this] { Guarded([this] { FilesClick(); }); });
    connect(buttonVai, &QPushButton::clicked, this, [this] { Guarded([this] { buttonVaiClick(); }); });
    connect(buttonTchau, &QPushButton::clicked, this, [this] { Guarded([this] { buttonTchauClick(); }); });
    auto* copy = new QShortcut(QKeySequence::Copy, Files);
    copy->setContext(Qt::WidgetShortcut);  // only while the file list has the focus
    connect(copy, &QShortcut::activated, this, [this] { Guarded([this] { CopyFirstSelectedToClipboard(*Files); }); });

    Directories->SetDirectory(QDir::currentPath());
    FormCreate();
}

// Defined here, where Host is a complete type and can be destroyed.
TformMain::~TformMain() = default;

void TformMain::FormCreate() {
    SelectedCount = 0;
    UpdateControls();
}

// Counts the selection anew rather than adding up changes, so it gives the right number however
// many rows changed at once.
void TformMain::FilesClick() {
    int32_t count = 0;
    for (int32_t i = 0; i < Files->count(); ++i)
        if (Files->item(i)->isSelected()) ++count;
    SelectedCount = count;
    UpdateControls();
}

void TformMain::OpenWithSelection(const QString& folder, const QStringList& names) {
    Directories->SetDirectory(folder);
    // Names are compared exactly, as the list shows them; those that are not there are passed
    // over. Each setSelected already announces a change, but the call after the loop also sets the
    // count when no name matches.
    for (int32_t i = 0; i < Files->count(); ++i)
        if (names.contains(Files->item(i)->text())) Files->item(i)->setSelected(true);
    FilesClick();
}

void TformMain::buttonTchauClick() { close(); }

void TformMain::buttonVaiClick() {
    // The join's event pump can deliver another press while it runs: the command
    // answers it with Busy.
    join_->Run();
}

// join_ is empty until the constructor has made it, which counts as not joining.
bool TformMain::Joining() const { return join_ && join_->Running(); }

void TformMain::UpdateControls() {
    // During a join only the file list and the check box take input: the folder must
    // not change under the run, and the window must not close while it holds boxes.
    // While the strip is written nothing takes input: the run still reads the
    // selection and the check box when the save ends.
    const bool idle = !Joining();
    // A join needs at least two files: with one selected the button stays off even when nothing
    // runs.
    buttonVai->setEnabled(idle && SelectedCount >= 2);
    buttonTchau->setEnabled(idle);
    Directories->setEnabled(idle);
    DriveComboBox1->setEnabled(idle);
    Files->setEnabled(!saving_);
    checkExcluir->setEnabled(!saving_);
}

// Runs save on a thread of its own while a local event loop keeps the window drawn and its
// progress moving, and returns only when the save is over. save must not let an exception out,
// because one that leaves a thread's function ends the program.
void TformMain::RunSave(const std::function<void()>& save) {
    saving_ = true;
    UpdateControls();
    ShowSaveProgress(0);
    QEventLoop loop;
    // Queued after the worker's last progress, so every update is shown before the end.
    std::thread worker([&save, &loop] {
        save();
        // Queued also because a short save can end before loop.exec() starts: a direct quit would
        // then be lost and the loop would never end.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The thread holds references to save and loop, so it must have ended before this method
    // returns.
    worker.join();
    // Cleared before the box goes, so that a progress call arriving late is ignored by
    // ShowSaveProgress and does not open a new box.
    saving_ = false;
    EndProgress();
    UpdateControls();
}

template <class Handler>
void TformMain::Guarded(Handler&& handler) {
    // The catch blocks only choose the text. The box is shown after them, when the exception has
    // been dealt with, as it runs an event loop of its own.
    QString message;
    try {
        handler();
        return;
    } catch (const Exception& error) {
        message = FromUtf8(error.Message());
    } catch (const std::bad_alloc&) {
        // std::bad_alloc has to be caught ahead of its base std::exception, or its what() would be
        // shown instead of this text.
        message = FromUtf8(pnglang::EPNGOutMemoryText);
    } catch (const std::exception& error) {
        message = FromUtf8(error.what());
    } catch (...) {
        message = FromUtf8(window_text::UnknownError);
    }
    dialogs_->ShowError(this, DefaultErrorText(message), FromUtf8(window_text::ApplicationTitle));
}

void TformMain::ShowProgress(int32_t placed, int32_t total) {
    if (!progress_) {
        // No cancel button: the run has no safe point to stop at.
        progress_ = std::make_unique<QProgressDialog>(FromUtf8(window_text::ProgressLabel), QString(), 0,
                                                      total, this);
        progress_->setWindowTitle(FromUtf8(window_text::ProgressCaption));
        progress_->setMinimumDuration(progressDelay_);
        progress_->setValue(0);  // starts the delay now, not at construction
    }
    // Set on each call, as the box may have been made for another total. When placed reaches
    // total, QProgressDialog by default resets and hides itself; the object stays until
    // EndProgress.
    progress_->setMaximum(total);
    progress_->setValue(placed);
}

// Reuses the box only if it is already the one for saving. A box left from placing usually has
// another maximum, but a join of 100 tiles also has 100, so the label is compared too. A box of
// the wrong kind is dropped and made anew, which starts its delay again.
void TformMain::ShowSaveProgress(int32_t percent) {
    if (!saving_) return;
    if (!progress_ || progress_->maximum() != 100 || progress_->labelText() != FromUtf8(window_text::SavingLabel)) {
        progress_.reset();
        ShowProgress(0, 100);
        progress_->setLabelText(FromUtf8(window_text::SavingLabel));
    }
    progress_->setValue(percent);
}

// Does nothing when no box is up, so callers need not ask first.
void TformMain::EndProgress() { progress_.reset(); }

void TformMain::keyPressEvent(QKeyEvent* event) {
    // Esc presses the close button, as on the platform the window was designed for.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // click() has no effect on a disabled button, so Esc does nothing during a join. Passing
        // the key to QDialog would reject the dialog without asking the button.
        buttonTchau->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TformMain::closeEvent(QCloseEvent* event) {
    // The disabled close button does not stop the window manager from asking the window to close,
    // so the request is refused here as well.
    if (Joining()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
