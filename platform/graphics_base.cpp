// The persistent and graphic base classes.
#include "platform/exceptions.h"
#include "platform/graphics.h"

namespace pngcodec {

void TPersistent::Assign(TPersistent* source) {
    if (source) {
        CallAssignTo(source, this);
        return;
    }
    throw EConvertError(platform_text::CannotAssign("nil", ClassName()));
}

void TPersistent::AssignTo(TPersistent* dest) {
    throw EConvertError(platform_text::CannotAssign(ClassName(), dest ? dest->ClassName() : "nil"));
}

void TGraphic::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, TFileMode::fmOpenRead);
    try {
        LoadFromStream(stream);
    } catch (Exception& error) {
        // The loader says what it found wrong; the file may say why.
        if (error.Reason().empty()) error.SetReason(stream.ReadFailureReason());
        throw;
    }
}

void TGraphic::SaveToFile(const std::string& fileName) {
    TFileStream stream(fileName, TFileMode::fmCreate);
    SaveToStream(stream);
    stream.Flush();
}

}  // namespace pngcodec
