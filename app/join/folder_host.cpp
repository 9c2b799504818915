/*
 * Lists the PNG files of one folder with a selection flag for each. The constructor and
 * SetDirectory go through Refresh, which rereads the folder, sorts the names and clears the
 * selection. items_ and selected_ run in parallel, so an index names the same file in both, but
 * only until the next Refresh.
 */
#include "app/join/folder_host.h"


#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace join {

namespace {
// Folds ASCII letters only, so the order does not depend on the locale.
unsigned char Folded(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
}  // namespace

bool IsListedName(const std::string& name) {
    static constexpr char Extension[] = ".png";
    constexpr size_t ExtensionLength = sizeof(Extension) - 1;
    // The length test refuses a bare extension and keeps the subtraction below from wrapping.
    if (name.empty() || name[0] == '.' || name.size() <= ExtensionLength) return false;
    for (size_t k = 0; k < ExtensionLength; ++k)
        if (Folded(static_cast<unsigned char>(name[name.size() - ExtensionLength + k])) != Extension[k])
            return false;
    return true;
}

bool ListOrderLess(const std::string& a, const std::string& b) {
    auto less = [](char x, char y) {
        return Folded(static_cast<unsigned char>(x)) < Folded(static_cast<unsigned char>(y));
    };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), less)) return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), less)) return false;
    // Names equal but for case fall back to byte order, "A.png" before "a.png", so the order in
    // which the folder yields them does not matter.
    return a < b;
}

FolderFileList::FolderFileList(std::string directory) : directory_(std::move(directory)) {
    Refresh();
}

void FolderFileList::CheckIndex(int32_t index) const {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
}

std::string FolderFileList::Item(int32_t index) const {
    CheckIndex(index);
    return items_[static_cast<size_t>(index)];
}

bool FolderFileList::Selected(int32_t index) const {
    CheckIndex(index);
    return selected_[static_cast<size_t>(index)] != 0;
}

void FolderFileList::Deselect(int32_t index) { Select(index, false); }

void FolderFileList::Select(int32_t index, bool selected) {
    CheckIndex(index);
    // Exactly 1, because CountSelected counts the ones.
    selected_[static_cast<size_t>(index)] = selected ? 1 : 0;
}

int32_t FolderFileList::IndexOf(const std::string& name) const {
    auto it = std::find(items_.begin(), items_.end(), name);
    return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

int32_t FolderFileList::CountSelected() const {
    return static_cast<int32_t>(std::count(selected_.begin(), selected_.end(), 1));
}

void FolderFileList::SetDirectory(std::string directory) {
    directory_ = std::move(directory);
    Refresh();
}

void FolderFileList::Refresh() {
    items_.clear();
    std::error_code ec;
    // A folder that cannot be opened gives an empty list, not an exception.
    for (fs::directory_iterator it(directory_.empty() ? "." : directory_, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code typeError;
        // is_regular_file follows links, so a link to a PNG file is listed; an entry whose type
        // cannot be read is left out.
        if (IsListedName(name) && it->is_regular_file(typeError)) items_.push_back(std::move(name));
    }
    std::sort(items_.begin(), items_.end(), ListOrderLess);
    selected_.assign(items_.size(), 0);
}

}  // namespace join
