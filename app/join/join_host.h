// What the join command needs from whatever hosts it: the window, the command line or a
// test. Each interface is small so that a host can implement it with its own controls.
// Plain C++ only: no toolkit types cross this boundary.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/join/join_options.h"

namespace join {

// The list of files the user picks from.
class FileList {
public:
    virtual ~FileList() = default;
    // The folder the list shows. Items are resolved against it as paths, so an item
    // that is an absolute path stands for itself (the command line lists such items).
    virtual std::string Directory() const = 0;
    virtual int32_t Count() const = 0;
    // The name as listed (no folder part for a folder listing); 0 <= index < Count().
    virtual std::string Item(int32_t index) const = 0;
    // For an index outside 0..Count()-1 raises EListError "List index out of bounds (%d)"
    // with that index (see RaiseListIndexError); the command relies on this to end a
    // run without any selection.
    virtual bool Selected(int32_t index) const = 0;
    // Clears one item's selection without telling the host's selection counter.
    virtual void Deselect(int32_t index) = 0;
    // Reads the folder anew; the new list has no selection.
    virtual void Refresh() = 0;
};

// The number of selected items as the host counted it at the user's last change of the
// selection. Not recounted by the command, which reads it anew at every test, so a
// change made through the event pump during a run is seen.
class SelectionCounter {
public:
    virtual ~SelectionCounter() = default;
    virtual int32_t SelectedCount() const = 0;
};

// The "delete the sources after the join" check box.
class CheckBox {
public:
    virtual ~CheckBox() = default;
    virtual bool Checked() const = 0;
};

// Modal boxes, owned by the host's main window.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Yes/No with a question icon; true only for Yes.
    virtual bool Confirm(const std::string& text, const std::string& caption) = 0;
    // OK with an error icon; returns when dismissed.
    virtual void ShowError(const std::string& text, const std::string& caption) = 0;
    // The same for an error that concerns one file, for a host that names it.
    virtual void ShowFileError(const std::string& file, const std::string& text, const std::string& caption) {
        (void)file;
        ShowError(text, caption);
    }
};

// The save prompt. It keeps its file name between runs and shows it pre-filled.
class SavePrompt {
public:
    virtual ~SavePrompt() = default;
    // The folder to start in; given with a trailing '/', which the prompt drops
    // unless the folder is the root.
    virtual void SetInitialDir(const std::string& folder) = 0;
    // True when the user confirmed a name; FileName() is then a full path.
    virtual bool Execute() = 0;
    virtual std::string FileName() const = 0;
};

// Lets the host handle its pending events (repaint, clicks) during a long run.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void ProcessMessages() = 0;
};

class FileDeleter {
public:
    virtual ~FileDeleter() = default;
    // Deletes one file; false when it could not (the command passes over it silently).
    virtual bool DeleteFile(const std::string& path) = 0;
};

// Progress of a run: images placed on the strip so far, of the selected count; then
// the save, in percent of the strip's rows written.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void Progress(int32_t placed, int32_t total) = 0;
    // Called on the thread that saves (see SaveRunner).
    virtual void Saving(int32_t percent) { (void)percent; }
    // A run began or ended; JoinCommand::Running() tells which.
    virtual void RunningChanged() {}
};

// Runs the save, the long step after the last image. A host with an event loop runs
// save on another thread and keeps handling its events until save returns, letting
// nothing change what the run uses meanwhile (the list, its selection, the check
// box). save raises nothing: the command carries its failure back itself.
class SaveRunner {
public:
    virtual ~SaveRunner() = default;
    virtual void RunSave(const std::function<void()>& save) = 0;
};

// Everything a run uses; the host keeps each part alive while the command exists.
struct JoinHost {
    FileList& Files;
    SelectionCounter& Selection;
    CheckBox& DeleteSources;
    MessageBoxes& Boxes;
    SavePrompt& Save;
    EventPump& Events;
    FileDeleter& Deleter;
    ProgressSink* Progress = nullptr;  // optional
    SaveRunner* Saver = nullptr;       // optional: without one the save runs in place
    JoinOptions Options{};
};

// Raises EListError "List index out of bounds (index)": the list's error for a
// selection test outside the list.
[[noreturn]] void RaiseListIndexError(int32_t index);

}  // namespace join
