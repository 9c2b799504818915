// Shared pieces of the join tests: a scratch folder, PNG fixtures written with libpng,
// strips decoded with libpng, and a host whose boxes, prompt and pump are scripted.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/join/folder_host.h"
#include "app/join/join_host.h"
#include "support/png_builder.h"

namespace apptest {

using testpng::Bytes;

// A fresh folder, removed with everything in it at the end; in parent, or in the
// system's folder for temporary files when parent is empty.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& parent = {});
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Names in the folder, hidden ones too, sorted.
    std::vector<std::string> Names() const;

private:
    std::string path_;
};

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// width x height pixels, top row first.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Rgb> pixels;
    Rgb At(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

// A picture that differs from pixel to pixel and from seed to seed.
Picture Pattern(uint32_t width, uint32_t height, uint32_t seed);
Picture Solid(uint32_t width, uint32_t height, Rgb colour);
// Pseudo-random pixels: compresses badly, so the file is large.
Picture Noise(uint32_t width, uint32_t height, uint32_t seed);
// The pictures side by side; tiles left over (count > pictures) white.
Picture Strip(const std::vector<Picture>& tiles, size_t count);

Bytes RgbPng(const Picture& picture);
// Truecolour with alpha: every pixel the given colour and alpha.
Bytes RgbaPng(uint32_t width, uint32_t height, Rgb colour, uint8_t alpha);
// Decodes with libpng (fails the test and gives an empty picture when libpng refuses).
Picture DecodeRgb(const Bytes& png);

// Runs the save in the host's own way (on a thread, say).
class SaveRunner {
public:
    virtual ~SaveRunner() = default;
    virtual void RunSave(const std::function<void()>& save) = 0;
};

// A join host on a real folder with scripted answers; records what the command did.
class FakeHost : public join::JoinHost {
public:
    explicit FakeHost(const std::string& folder) : Files(folder) {}

    // Selects the named items and counts them, as a click in the list would.
    void Select(const std::vector<std::string>& names);
    bool AnySelected() const { return Files.CountSelected() > 0; }

    int32_t SelectedCount() const override { return Count; }
    bool DeleteSourcesChecked() const override { return DeleteChecked; }
    bool Confirm(const std::string& text, const std::string& caption) override;
    void ShowError(const std::string& text, const std::string& caption) override;
    void SetInitialDir(const std::string& folder) override { InitialDirs.push_back(folder); }
    bool ExecuteSave() override;
    std::string SaveFileName() const override { return SaveName; }
    void ProcessMessages() override;
    bool DeleteFile(const std::string& path, std::string& reason) override;
    void TilesPlaced(int32_t placed, int32_t total) override { Placed.emplace_back(placed, total); }
    void Saving(int32_t percent) override { SavedPercents.push_back(percent); }
    void RunSave(const std::function<void()>& save) override {
        if (Saver) Saver->RunSave(save);
        else save();
    }

    join::FolderFileList Files;
    int32_t Count = 0;
    bool DeleteChecked = false;
    bool ConfirmAnswer = true;
    bool PromptAnswer = true;
    std::string SaveName;
    std::function<void()> OnPump;
    SaveRunner* Saver = nullptr;  // the save runs in place without one

    std::vector<std::pair<std::string, std::string>> Confirmations;
    std::vector<std::pair<std::string, std::string>> Errors;
    std::vector<std::string> InitialDirs;
    int Executions = 0;
    int Pumps = 0;
    std::vector<std::string> Deleted;
    std::vector<std::pair<int32_t, int32_t>> Placed;
    std::vector<int32_t> SavedPercents;
};

// The file type bits of path itself (links not followed); 0 when it does not exist.
mode_t TypeOf(const std::string& path);
// A listening-less Unix socket bound at path.
void MakeSocket(const std::string& path);

}  // namespace apptest
