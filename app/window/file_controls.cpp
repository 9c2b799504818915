/*
 * Fills and drives the three lists with which the user finds files: volumes, folders and PNG
 * files. TDirectoryListBox rebuilds itself on each move and announces the folder; the drive box
 * and the file list do not know of it and are set by whoever listens. Changes made by the program
 * are kept apart from those of the user, by signal blockers in the drive box and by updating_ in
 * the file list. The file list keeps each name twice, as text to show and as the bytes that open
 * the file.
 */
#include "app/window/file_controls.h"

#include "app/join/folder_host.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

constexpr int kItemHeight = 16;
constexpr int kIndentStep = 8;
constexpr int kLevelRole = Qt::UserRole + 1;
constexpr int kPathRole = Qt::UserRole;

// Rows of a fixed height, indented by the level stored with each item.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Only the width grows with the indent; the height is fixed whatever the font or style asks
    // for.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        return QSize(size.width() + Indent(index), kItemHeight);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Works on a copy, since the option is const. Moving only the left edge keeps the right
        // edge of the row in place.
        QStyleOptionViewItem indented(option);
        indented.rect.setLeft(indented.rect.left() + Indent(index));
        QStyledItemDelegate::paint(painter, indented, index);
    }

private:
    // Level 3 gives 24 pixels. Items without a stored level, such as those of the file list, give
    // 0 and are not indented.
    static int Indent(const QModelIndex& index) { return index.data(kLevelRole).toInt() * kIndentStep; }
};

void SetUpList(QListWidget& list) {
    list.setItemDelegate(new RowDelegate(&list));
    list.setUniformItemSizes(true);
    list.setIconSize(QSize(kItemHeight, kItemHeight));
}

// The added slash makes whole folder names count: /mnt/data2 is not under /mnt/data. The root
// needs its own case, because "/" with another slash would match no clean path.
bool IsUnder(const QString& path, const QString& root) {
    if (root == QLatin1String("/")) return true;
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

}  // namespace

void SortNamesIgnoringCase(QStringList& names) {
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int order = QString::compare(a, b, Qt::CaseInsensitive);
        // std::sort does not keep the order of equal elements, so names that differ only in case
        // are decided by a second, case-sensitive comparison.
        return order != 0 ? order < 0 : a < b;
    });
}

// ---------------------------------------------------------------------------------

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {
    // textActivated comes only from a choice by the user, not from setCurrentIndex, so ShowDriveOf
    // does not send the folder list moving again.
    connect(this, &QComboBox::textActivated, this, &TDriveComboBox::DriveChosen);
    Refresh();
}

void TDriveComboBox::Refresh() {
    QStringList roots{QStringLiteral("/")};
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        // Containers bind-mount single files (/etc/hosts); only folders can be opened.
        if (volume.isValid() && volume.isReady() && QFileInfo(volume.rootPath()).isDir())
            roots << volume.rootPath();
    }
    // The root is usually among the mounted volumes as well, and would be listed twice.
    roots.removeDuplicates();
    SortNamesIgnoringCase(roots);
    const QSignalBlocker blocker(this);
    clear();
    addItems(roots);
}

// Takes the longest root that holds the path, since volumes are mounted inside one another. For
// /media/usb/art both "/" and /media/usb match, and /media/usb wins.
void TDriveComboBox::ShowDriveOf(const QString& path) {
    int best = -1;
    for (int i = 0; i < count(); ++i) {
        if (IsUnder(path, itemText(i)) && (best < 0 || itemText(i).size() > itemText(best).size()))
            best = i;
    }
    const QSignalBlocker blocker(this);
    setCurrentIndex(best);
}

// ---------------------------------------------------------------------------------

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent) {
    SetUpList(*this);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemDoubleClicked, this, &TDirectoryListBox::Open);
}

void TDirectoryListBox::SetDirectory(const QString& folder) {
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Climbs one folder at a time: if /srv/art/old is gone but /srv/art is there, it stops at
    // /srv/art. The test for "/" ends the loop even when the root cannot be read.
    while (!QFileInfo(path).isDir() && path != QLatin1String("/"))
        path = QFileInfo(path).path();

    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    // The item is created with the list as its parent, so the list owns it and clear() deletes it.
    auto add = [&](const QString& text, const QString& itemPath, int level, const QIcon& icon) {
        auto* item = new QListWidgetItem(icon, text, this);
        item->setData(kPathRole, itemPath);
        item->setData(kLevelRole, level);
        return item;
    };

    clear();
    QListWidgetItem* current = add(QStringLiteral("/"), QStringLiteral("/"), 0, openIcon);
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString walked;
    // For /srv/art this adds srv with the path /srv at level 1 and art with /srv/art at level 2;
    // the sub-folders then come at level 3. For "/" there are no parts, and its sub-folders are at
    // level 1.
    for (int i = 0; i < parts.size(); ++i) {
        walked += QLatin1Char('/') + parts[i];
        current = add(parts[i], walked, i + 1, openIcon);
    }
    QDir dir(path);
    QStringList children = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    SortNamesIgnoringCase(children);
    for (const QString& child : children)
        add(child, dir.filePath(child), static_cast<int>(parts.size()) + 1, closedIcon);
    setCurrentItem(current);
    scrollToItem(current);

    // Stored before the signal, so a slot that asks for Directory() gets the new folder. The
    // signal is also sent when the folder is the same as before.
    directory_ = path;
    emit DirectoryChanged(path);
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (currentItem() != nullptr) Open(currentItem());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TDirectoryListBox::Open(QListWidgetItem* item) {
    // toString gives a string of its own, which matters here: SetDirectory clears the list and so
    // deletes item while the path is still in use.
    if (item != nullptr) SetDirectory(item->data(kPathRole).toString());
}

// ---------------------------------------------------------------------------------

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent) {
    SetUpList(*this);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!updating_) emit SelectionChangedByUser();
    });
}

void TFileListBox::SetDirectory(const QString& folder) {
    directory_ = folder;
    Refresh();
}

std::string TFileListBox::Directory() const { return QFile::encodeName(directory_).toStdString(); }

int32_t TFileListBox::Count() const { return count(); }

std::string TFileListBox::Item(int32_t index) const {
    if (index < 0 || index >= count()) join::RaiseListIndexError(index);
    // Gives the stored bytes, not the text of the row, because a name that is not valid in the
    // local encoding may not survive the way to text and back.
    return names_[static_cast<size_t>(index)];
}

bool TFileListBox::Selected(int32_t index) const {
    if (index < 0 || index >= count()) join::RaiseListIndexError(index);
    return item(index)->isSelected();
}

void TFileListBox::Deselect(int32_t index) {
    if (index < 0 || index >= count()) join::RaiseListIndexError(index);
    // Puts the former value back at the end of the scope, also after an exception, so the user's
    // later changes are announced again.
    const QScopedValueRollback<bool> quiet(updating_, true);
    item(index)->setSelected(false);
}

void TFileListBox::Refresh() {
    const QScopedValueRollback<bool> quiet(updating_, true);
    // Rows and names_ are emptied and filled together, since Item finds the name of a row by its
    // number. Without a folder both stay empty.
    clear();
    names_.clear();
    if (directory_.isEmpty()) return;
    // The join's folder listing decides what is shown and in which order, so the tests
    // that drive the join on a folder see what the window shows.
    const join::FolderFileList listing(Directory());
    names_.reserve(static_cast<size_t>(listing.Count()));
    QStringList shown;
    for (int32_t i = 0; i < listing.Count(); ++i) {
        names_.push_back(listing.Item(i));
        shown << QFile::decodeName(QByteArray::fromStdString(names_.back()));
    }
    addItems(shown);
}
