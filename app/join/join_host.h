// What the window's join asks of the window: its file list and its controls. Plain
// C++ only: no toolkit types cross this boundary. The command line needs none of
// this; it runs a StripJob of its own paths.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/join/strip_job.h"

namespace join {

// The list of files the user picks from.
class FileList {
public:
    virtual ~FileList() = default;
    // The folder the list shows. Items are resolved against it as paths, so an item
    // that is an absolute path stands for itself.
    virtual std::string Directory() const = 0;
    virtual int32_t Count() const = 0;
    // The name as listed (no folder part for a folder listing); 0 <= index < Count().
    virtual std::string Item(int32_t index) const = 0;
    // 0 <= index < Count(); a list raises EListError outside that (RaiseListIndexError).
    virtual bool Selected(int32_t index) const = 0;
    // Clears one item's selection without telling the host's selection counter.
    virtual void Deselect(int32_t index) = 0;
    // Reads the folder anew; the new list has no selection.
    virtual void Refresh() = 0;
};

// The window's controls and boxes, as the join uses them.
class JoinHost : public FileDeleter, public JobProgress {
public:
    // The number of selected items as the host counted it at the user's last change
    // of the selection. Read anew at every test, so a change made through the event
    // pump during a run is seen.
    virtual int32_t SelectedCount() const = 0;
    // The "delete the sources after the join" check box.
    virtual bool DeleteSourcesChecked() const = 0;

    // Yes/No with a question icon; true only for Yes.
    virtual bool Confirm(const std::string& text, const std::string& caption) = 0;
    // OK with an error icon; returns when dismissed.
    virtual void ShowError(const std::string& text, const std::string& caption) = 0;

    // The save prompt, which keeps its file name between runs and shows it pre-filled.
    // The folder to start in comes with a trailing '/', which the prompt drops unless
    // the folder is the root.
    virtual void SetInitialDir(const std::string& folder) = 0;
    // True when the user confirmed a name; SaveFileName() is then a full path.
    virtual bool ExecuteSave() = 0;
    virtual std::string SaveFileName() const = 0;

    // Lets the host handle its pending events (repaint, clicks) during a long run.
    virtual void ProcessMessages() = 0;
    // Runs save, the long step after the last image. A host with an event loop runs it
    // on another thread and keeps handling its events until it returns, letting
    // nothing change what the run uses meanwhile (the list, its selection, the check
    // box). save raises nothing: the command carries its failure back itself.
    virtual void RunSave(const std::function<void()>& save) { save(); }
    // A run began or ended; JoinCommand::Running() tells which.
    virtual void RunningChanged() {}
};

// Raises EListError "List index out of bounds (index)": the list's error for a
// selection test outside the list.
[[noreturn]] void RaiseListIndexError(int32_t index);

}  // namespace join
