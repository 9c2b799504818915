// Helpers for the window tests: scripted boxes, a folder of PNG files, user input on
// the lists, and answering real modal boxes.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/window/form_main.h"
#include "support/png_builder.h"

namespace windowtest {

// Boxes answered from a script, each call recorded.
class FakeDialogs : public TFormDialogs {
public:
    struct Box {
        QString text, caption;
    };
    struct Prompt {
        QString directory, prefilled;
    };

    bool confirmAnswer = true;
    std::optional<QString> saveAnswer;  // a name relative to the prompt's folder; none cancels
    std::function<void()> duringSave;    // runs while the prompt would be open

    std::vector<Box> confirms, errors;
    std::vector<Prompt> prompts;

    bool Confirm(QWidget* owner, const QString& text, const QString& caption) override;
    void ShowError(QWidget* owner, const QString& text, const QString& caption) override;
    bool ExecuteSave(TSaveDialog& dialog) override;
};

// A private folder, removed afterwards.
class Folder {
public:
    Folder();
    QString Path() const { return dir_.path(); }
    QString File(const QString& name) const { return dir_.filePath(name); }
    // An opaque RGB image of one colour, written with libpng.
    void WritePng(const QString& name, uint32_t width, uint32_t height, uint32_t rgb) const;
    void WriteBytes(const QString& name, const testpng::Bytes& bytes) const;
    void MakeFolder(const QString& name) const;
    bool Exists(const QString& name) const;

private:
    QTemporaryDir dir_;
};

// A form on the fake boxes, shown in folder.
struct FormOn {
    FormOn(const QString& folder, FakeDialogs* dialogs);
    TformMain form;
};

QStringList Names(const TFileListBox& files);
// Clicks the named row as the user would, with the given keys held.
void ClickFile(TformMain& form, const QString& name, Qt::KeyboardModifiers keys = Qt::NoModifier);
// Double-clicks a folder row (a press and release first: a lone double-click does not
// open an item).
void DoubleClickFolder(TformMain& form, const QString& name);

// Answers real modal boxes in turn from a zero-delay timer: each handler gets the next
// modal widget that appears, so a nested modal loop never waits for a user.
class ModalAnswerer : public QObject {
public:
    using Handler = std::function<void(QWidget*)>;
    explicit ModalAnswerer(std::vector<Handler> handlers);
    // Handlers not used when the test ended.
    size_t Pending() const { return handlers_.size() - next_; }
    // Lets a widget already answered be answered again when it is the active modal
    // once more (a dialog that refused its answer with a box of its own).
    static void AnswerAgain(QWidget* widget);

private:
    void Poll();

    std::vector<Handler> handlers_;
    size_t next_ = 0;
    QWidget* last_ = nullptr;
    QTimer timer_;
};

// Confirms a save prompt with a name typed into its name field and Return.
void TypeNameAndReturn(QWidget* fileDialog, const QString& name);
// Clicks a message box's button of that role.
void PressBoxButton(QWidget* messageBox, int standardButton);

}  // namespace windowtest
