// The window's file list on the real file system: a folder listing of PNG files with a
// selection. The window lists its folder with it; the tests use it too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/join/join_host.h"

namespace join {

// The folder's files named "*.png" in any letter case, hidden files (a leading dot)
// left out, sorted by name without regard to letter case. A folder that cannot be
// read lists nothing.
class FolderFileList : public FileList {
public:
    explicit FolderFileList(std::string directory = ".");

    std::string Directory() const override { return directory_; }
    int32_t Count() const override { return static_cast<int32_t>(items_.size()); }
    std::string Item(int32_t index) const override;
    bool Selected(int32_t index) const override;
    void Deselect(int32_t index) override;
    void Refresh() override;

    // Shows another folder; the selection is cleared.
    void SetDirectory(std::string directory);
    void Select(int32_t index, bool selected = true);
    int32_t IndexOf(const std::string& name) const;  // -1 when not listed
    int32_t CountSelected() const;

private:
    void CheckIndex(int32_t index) const;

    std::string directory_;
    std::vector<std::string> items_;
    std::vector<uint8_t> selected_;
};

// Whether a file name is listed: ".png" in any case, not hidden.
bool IsListedName(const std::string& name);
// Case-insensitive order (ASCII letters), ties broken by the exact bytes.
bool ListOrderLess(const std::string& a, const std::string& b);

}  // namespace join
