// The real boxes and the real save prompt, answered from a zero-delay timer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/join/join_command.h"
#include "platform/exceptions.h"
#include "window_fixtures.h"

using namespace pngcodec;

using namespace windowtest;

namespace {

// Drives the main form and the save prompt through nested modal loops and checks what the user
// would meet there. Each test fills a folder with PNG files, hands a ModalAnswerer one handler per
// expected dialog, then makes the call that blocks until those dialogs are closed. The handlers
// run inside that call, in the order given, and pass what they saw back through captured
// variables. Pending() at zero afterwards shows that no expected dialog was missed. Box records a
// failure and returns null for a wrong widget, so its callers test the result before using it.
QMessageBox* Box(QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    EXPECT_NE(box, nullptr) << (widget ? widget->metaObject()->className() : "no modal");
    return box;
}

}  // namespace

TEST(WindowModal, RealBoxesAndPromptSaveTheStrip) {
    Folder folder;
    folder.WritePng("a.png", 3, 2, 0x102030);
    folder.WritePng("b.png", 3, 2, 0x405060);
    FormOn on(folder.Path(), nullptr);
    TformMain& form = on.form;
    form.checkExcluir->setChecked(false);
    ClickFile(form, "a.png");
    ClickFile(form, "b.png", Qt::ControlModifier);

    QString promptFolder;
    // The handlers must be in place before the click below, since click() does not return until
    // both dialogs are closed.
    ModalAnswerer answers({
        [](QWidget* widget) {
            QMessageBox* box = Box(widget);
            if (box == nullptr) return;
            EXPECT_EQ(box->windowTitle(), QString::fromUtf8(join::text::ConfirmCaption));
            EXPECT_EQ(box->text(), QString::fromUtf8(join::text::ConfirmText));
            EXPECT_EQ(box->icon(), QMessageBox::Question);
            PressBoxButton(box, QMessageBox::Yes);
        },
        [&](QWidget* widget) {
            auto* prompt = qobject_cast<TSaveDialog*>(widget);
            ASSERT_NE(prompt, nullptr);
            EXPECT_EQ(prompt->windowTitle(), "Salvar Bitmap");
            promptFolder = prompt->directory().absolutePath();
            TypeNameAndReturn(prompt, "novo");  // a name that does not exist yet
        },
    });
    form.buttonVai->click();
    EXPECT_EQ(answers.Pending(), 0u);
    EXPECT_EQ(promptFolder, folder.Path());
    // Only "novo" was typed, so the folder and the .png ending come from the prompt.
    EXPECT_EQ(form.Save->FileName(), folder.File("novo.png"));
    EXPECT_TRUE(folder.Exists("novo.png"));
    EXPECT_TRUE(form.isVisible());
}

TEST(WindowModal, LoadErrorInARealBoxTitledWithTheApplication) {
    Folder folder;
    folder.WritePng("a.png", 3, 2, 0x102030);
    folder.WritePng("b.png", 3, 2, 0x405060);
    FormOn on(folder.Path(), nullptr);
    TformMain& form = on.form;
    ClickFile(form, "a.png");
    ClickFile(form, "b.png", Qt::ControlModifier);
    ASSERT_TRUE(QFile::remove(folder.File("b.png")));  // gone, but still listed

    QString errorText;
    // Two handlers are enough: the confirmation is still asked, then loading fails, and no save
    // prompt follows. A further dialog would find no handler and stay open.
    ModalAnswerer answers({
        [](QWidget* widget) { PressBoxButton(widget, QMessageBox::Yes); },
        [&](QWidget* widget) {
            QMessageBox* box = Box(widget);
            if (box == nullptr) return;
            EXPECT_EQ(box->windowTitle(), "Fitrel BMP");
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            errorText = box->text();
            PressBoxButton(box, QMessageBox::Ok);
        },
    });
    form.buttonVai->click();
    EXPECT_EQ(answers.Pending(), 0u);
    // The message ends in a letter, so the box adds a full stop.
    const std::string path = QFile::encodeName(folder.File("b.png")).toStdString();
    EXPECT_EQ(errorText, QString::fromStdString(platform_text::CannotOpenFile(path) + "."));
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.buttonVai->isEnabled());
}

TEST(WindowModal, PromptNeedsAnExistingFolderButNoOverwriteQuestion) {
    Folder folder;
    folder.WritePng("old.png", 1, 1, 0);
    QWidget owner;
    TSaveDialog prompt(&owner);
    prompt.SetInitialDir(folder.Path() + "/");
    // The trailing slash passed in above is dropped.
    EXPECT_EQ(prompt.InitialDir(), folder.Path());

    QString warningTitle;
    // The prompt is answered twice: "missing/x.png" makes it open a warning of its own, and
    // closing that returns to the same prompt, where "old.png" is accepted.
    ModalAnswerer answers({
        [](QWidget* widget) { TypeNameAndReturn(widget, "missing/x.png"); },
        [&](QWidget* widget) {
            QMessageBox* box = Box(widget);
            if (box == nullptr) return;
            warningTitle = box->windowTitle();
            // This must come before the button press. The parent is the prompt, still marked from
            // its first answer; left marked, it would be passed over once the box closes, the
            // third handler would never run and Execute() would not return.
            ModalAnswerer::AnswerAgain(box->parentWidget());
            PressBoxButton(box, QMessageBox::Ok);
        },
        // Back in the prompt: an existing file is taken without a question.
        [](QWidget* widget) { TypeNameAndReturn(widget, "old.png"); },
    });
    // An overwrite question would be a fourth dialog with no handler left, so returning at all
    // shows that none was asked.
    ASSERT_TRUE(prompt.Execute());
    EXPECT_EQ(answers.Pending(), 0u);
    EXPECT_EQ(warningTitle, "Salvar Bitmap");
    EXPECT_EQ(prompt.FileName(), folder.File("old.png"));

    // The root keeps its separator.
    prompt.SetInitialDir("/");
    EXPECT_EQ(prompt.InitialDir(), "/");
}
