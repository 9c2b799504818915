// The join command: the selected PNG files, in list order, side by side on one strip
// saved as a new PNG; on request the sources are deleted afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "app/join/join_host.h"
#include "platform/exceptions.h"

namespace join {

using pngcodec::Exception;

namespace text {
inline constexpr const char* ConfirmText = "Confirma união dos bitmaps selecionados?";
inline constexpr const char* ConfirmCaption = "Unir Bitmaps";
inline constexpr const char* SizeErrorText = "Todas as imagens devem ter o mesmo tamanho";
inline constexpr const char* SizeErrorCaption = "Erro!";
// The strip file could not be read back as the image just written; the reason follows.
inline constexpr const char* SavedFileCheckText =
    "A imagem gravada não pôde ser conferida; nada foi salvo nem excluído";
// The reason when the file read back has another size than the strip.
std::string SavedSizeDiffers(int32_t readWidth, int32_t readHeight, int32_t width, int32_t height);
}  // namespace text

// The written strip did not read back as a valid PNG of the strip's size. The
// destination is left as it was and no source is deleted.
class ESavedFileCheck : public Exception {
public:
    using Exception::Exception;
};

// How a run ended when it raised nothing.
enum class JoinOutcome {
    Busy,          // a run was already in progress: this one did nothing
    Declined,      // the confirmation was not answered Yes
    SizeMismatch,  // an image of another size; the error box was shown
    Cancelled,     // the save prompt was cancelled
    Saved,         // the strip was saved (and the sources deleted when asked)
};

class JoinCommand {
public:
    explicit JoinCommand(const JoinHost& host) : host_(host) {}
    JoinCommand(const JoinCommand&) = delete;
    JoinCommand& operator=(const JoinCommand&) = delete;

    // One run, the join button's click. Errors of loading, saving and the list
    // (no selection) are raised after everything of the run was released; nothing
    // is deleted then. A call made while a run is in progress (through the event
    // pump) returns Busy at once: this is the one guard against re-entry.
    JoinOutcome Run();
    bool Running() const { return running_; }

private:
    JoinOutcome RunOnce();

    JoinHost host_;
    bool running_ = false;
};

}  // namespace join
