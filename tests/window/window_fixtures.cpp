/*
 * Stands in for the user in the window tests, in two ways. With FakeDialogs the form never opens a
 * box: calls are recorded and answered from preset fields. With real dialogs, ModalAnswerer polls
 * for the active modal widget and hands it to the next handler, which types a name or presses a
 * button. The click helpers send mouse events to list rows, which need a form already on screen,
 * as FormOn leaves it.
 */
#include "window_fixtures.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include "support/libpng_oracle.h"

using namespace pngcodec;

namespace windowtest {

namespace {
// Name of a dynamic property set on a widget once it has a handler. A widget without it reads as
// false, so a new dialog counts as unanswered.
constexpr const char* kAnswered = "windowtest_answered";
}

bool FakeDialogs::Confirm(QWidget*, const QString& text, const QString& caption) {
    confirms.push_back({text, caption});
    return confirmAnswer;
}

void FakeDialogs::ShowError(QWidget*, const QString& text, const QString& caption) {
    errors.push_back({text, caption});
}

bool FakeDialogs::ExecuteSave(TSaveDialog& dialog) {
    // Runs before the folder and name are recorded, so that they are the values Prepare() leaves
    // in the dialog.
    dialog.Prepare();
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    prompts.push_back({dialog.directory().absolutePath(), edit != nullptr ? edit->text() : QString()});
    // Called before saveAnswer is read, so the hook can still set or clear the answer.
    if (duringSave) duringSave();
    if (!saveAnswer) return false;
    dialog.SetFileName(*saveAnswer);
    return true;
}

// ---------------------------------------------------------------------------------

Folder::Folder() { EXPECT_TRUE(dir_.isValid()); }

// The colour is 0xRRGGBB: 0x102030 gives the bytes 0x10, 0x20, 0x30, as each cast keeps the low
// eight bits. A 3 by 2 image takes 18 bytes. The loop counts in 32 bits, so width * height must
// fit in them.
void Folder::WritePng(const QString& name, uint32_t width, uint32_t height, uint32_t rgb) const {
    testpng::Bytes raw;
    raw.reserve(size_t{width} * height * 3);
    for (uint32_t i = 0; i < width * height; ++i) {
        raw.push_back(static_cast<uint8_t>(rgb >> 16));
        raw.push_back(static_cast<uint8_t>(rgb >> 8));
        raw.push_back(static_cast<uint8_t>(rgb));
    }
    WriteBytes(name, testpng::EncodeWithLibpng(width, height, 2, 8, raw));
}

void Folder::WriteBytes(const QString& name, const testpng::Bytes& bytes) const {
    testpng::WriteFile(QFile::encodeName(File(name)).toStdString(), bytes);
}

// mkpath also creates missing parents and succeeds if the folder is already there.
void Folder::MakeFolder(const QString& name) const { EXPECT_TRUE(QDir(Path()).mkpath(name)); }

bool Folder::Exists(const QString& name) const { return QFile::exists(File(name)); }

// ---------------------------------------------------------------------------------

FormOn::FormOn(const QString& folder, FakeDialogs* dialogs) : form(dialogs) {
    form.Directories->SetDirectory(folder);
    form.show();
    // Mouse events are aimed at row positions, so the window has to be on screen before a test
    // clicks.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
}

QStringList Names(const TFileListBox& files) {
    QStringList names;
    for (int i = 0; i < files.count(); ++i) names << files.item(i)->text();
    return names;
}

namespace {
QRect RowRect(QListWidget& list, const QString& name) {
    const QList<QListWidgetItem*> found = list.findItems(name, Qt::MatchExactly);
    if (found.isEmpty()) {
        ADD_FAILURE() << "no row " << name.toStdString();
        return {};
    }
    // Scrolling comes first, because the rectangle is in viewport coordinates and changes with the
    // scroll position.
    list.scrollToItem(found.first());
    return list.visualItemRect(found.first());
}
}  // namespace

void ClickFile(TformMain& form, const QString& name, Qt::KeyboardModifiers keys) {
    const QRect row = RowRect(*form.Files, name);
    // Sent to the viewport, since the row rectangle is measured in it and item views take their
    // mouse input there.
    QTest::mouseClick(form.Files->viewport(), Qt::LeftButton, keys, row.center());
}

void DoubleClickFolder(TformMain& form, const QString& name) {
    const QRect row = RowRect(*form.Directories, name);
    QTest::mouseClick(form.Directories->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QTest::mouseDClick(form.Directories->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
}

// ---------------------------------------------------------------------------------

ModalAnswerer::ModalAnswerer(std::vector<Handler> handlers) : handlers_(std::move(handlers)) {
    // A zero interval fires on each pass of the running event loop, nested modal loops included,
    // which is how Poll gets to run while a dialog blocks the test.
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::Poll);
    timer_.start();
}

void ModalAnswerer::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // A mark rather than the address: a box may reuse the address of the one before.
    if (modal == nullptr || modal->property(kAnswered).toBool() || next_ >= handlers_.size()) return;
    // Marked before the answer is queued: Poll may fire again before the queued call runs, and
    // would otherwise spend the next handler on the same dialog.
    modal->setProperty(kAnswered, true);
    // Answered from a posted call, not inside the timer's own slot: Qt does not fire a
    // timer again while its slot runs, so a box that the answer opens would wait forever.
    QMetaObject::invokeMethod(
        this,
        [handler = handlers_[next_++], target = QPointer<QWidget>(modal)] {
            if (target) handler(target);
        },
        Qt::QueuedConnection);
}

void ModalAnswerer::AnswerAgain(QWidget* widget) { widget->setProperty(kAnswered, false); }

void TypeNameAndReturn(QWidget* fileDialog, const QString& name) {
    auto* edit = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    // Replaces any name already filled in, rather than adding to it.
    edit->setText(name);
    QTest::keyClick(edit, Qt::Key_Return);
}

void PressBoxButton(QWidget* messageBox, int standardButton) {
    auto* box = qobject_cast<QMessageBox*>(messageBox);
    ASSERT_NE(box, nullptr);
    QAbstractButton* button = box->button(static_cast<QMessageBox::StandardButton>(standardButton));
    // button() returns null when the box does not offer that button, so a wrong set of buttons
    // fails here.
    ASSERT_NE(button, nullptr);
    button->click();
}

}  // namespace windowtest
