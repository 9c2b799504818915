// Moving a file to the user's trash as freedesktop.org desktops lay it out, so that a
// deletion can be undone from the file manager.
#pragma once

#include <string>

namespace files {

// Moves the file path to a trash on its own file system, beside a .trashinfo file with
// its original path and the time: the home trash ($XDG_DATA_HOME/Trash, by default
// ~/.local/share/Trash) when path is on the home trash's file system, else the
// volume's $topdir/.Trash/$UID (a sticky, shared .Trash) or $topdir/.Trash-$UID; the
// folders are made as needed (mode 0700). A name already in the trash gets a number
// (a.2.png). Never copies across file systems. Regular files and links only (a link is
// trashed, not its target). False, with the reason, when no trash can take it;
// nothing is changed then.
bool MoveToTrash(const std::string& path, std::string& reason);

// MoveToTrash, and where no trash can take the file, deletes it (unlink). False, with
// the system's reason, when it could be neither trashed nor deleted.
bool TrashOrDelete(const std::string& path, std::string& reason);

}  // namespace files
