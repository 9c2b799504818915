// TPNGObject's small save, through the image as stored.
#include <span>

#include "codec/bitmap/small_object_save.h"
#include "codec/encode/small_save.h"
#include "codec/image.h"

namespace pngcodec {

namespace {

// The image's save settings for the quick first write, put back when it is done.
class QuickSettings {
public:
    explicit QuickSettings(TPNGObject& image)
        : image_(image), fast_(image.FastDeflate), filters_(image.FilterSet), small_(image.SmallFile) {
        image.FastDeflate = true;
        image.FilterSet = FilterBit(pfUp);
        image.SmallFile = false;
    }
    ~QuickSettings() {
        image_.FastDeflate = fast_;
        image_.FilterSet = filters_;
        image_.SmallFile = small_;
    }
    QuickSettings(const QuickSettings&) = delete;
    QuickSettings& operator=(const QuickSettings&) = delete;

private:
    TPNGObject& image_;
    bool fast_;
    uint8_t filters_;
    bool small_;
};

}  // namespace

void SaveSmallest(TPNGObject& image, TStream& stream) {
    // The quick file is gone once its rows are read.
    const Image stored = [&image] {
        TMemoryStream quick;
        {
            const QuickSettings settings(image);
            image.SaveToStream(quick);
        }
        return Image::Read(std::span<const uint8_t>(quick.Bytes()), SampleFormat::AsStored);
    }();
    WriteOptions options;
    options.small = true;
    options.idatLimit = image.IdatChunkBytes();
    stored.Write(stream, options);
}

}  // namespace pngcodec
