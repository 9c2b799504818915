// The file-system controls of the window: drive box, folder list and file list.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "app/join/join_host.h"

// The mounted volumes; "/" is always there, since a container may report none.
class TDriveComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDriveComboBox(QWidget* parent);
    // Reads the volumes anew.
    void Refresh();
    // Shows the volume that holds path, without announcing a choice.
    void ShowDriveOf(const QString& path);

signals:
    // The user chose a volume: its root folder.
    void DriveChosen(const QString& root);
};

// The current folder with its parents above it and its sub-folders below; a
// double-click or Enter on an entry moves there.
class TDirectoryListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TDirectoryListBox(QWidget* parent);
    QString Directory() const { return directory_; }
    // Moves to folder, or to its nearest existing parent when it is gone.
    void SetDirectory(const QString& folder);

signals:
    void DirectoryChanged(const QString& folder);

protected:
    // Enter opens the entry and goes no further, so it never also presses the
    // window's default button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Open(QListWidgetItem* item);

    QString directory_;
};

// The folder's files that match "*.PNG" in any case, without hidden or special files,
// sorted by name without regard to case, with extended selection. Serves the join
// command as its file list.
class TFileListBox : public QListWidget, public join::FileList {
    Q_OBJECT
public:
    explicit TFileListBox(QWidget* parent);

    QString DirectoryPath() const { return directory_; }
    void SetDirectory(const QString& folder);

    std::string Directory() const override;
    int32_t Count() const override;
    std::string Item(int32_t index) const override;
    bool Selected(int32_t index) const override;
    void Deselect(int32_t index) override;
    void Refresh() override;

signals:
    // A change of the selection made by the user; never for a re-read or Deselect.
    void SelectionChangedByUser();

private:
    QString directory_;
    std::vector<std::string> names_;  // the listed names as bytes, one per row
    bool updating_ = false;  // set while the program itself changes the selection
};

// Sorts names without regard to case; names that differ only in case keep a fixed order.
void SortNamesIgnoringCase(QStringList& names);
