// The image-as-stored door under hostile input (see decode_helpers.h).
#include <typeinfo>

#include "codec/image.h"
#include "support/decode_helpers.h"

namespace testpng {

std::string ImageDoorOutcome(const std::vector<uint8_t>& bytes, bool asStored, bool strict) {
    using namespace pngcodec;
    try {
        ReadOptions reading;
        reading.strict = strict;
        const Image image = Image::Read(bytes, asStored ? SampleFormat::AsStored : SampleFormat::Rgba16, reading);
        TMemoryStream out;
        WriteOptions options;
        options.fast = true;  // the writer's paths are the same; the sweeps are long
        image.Write(out, options);
        return "";
    } catch (const Exception& e) {
        const std::string name = CodecExceptionName(e);
        if (!name.empty()) return name;
        return std::string("foreign ") + typeid(e).name() + ": " + e.what();
    } catch (const std::exception& e) {
        return std::string("foreign ") + typeid(e).name() + ": " + e.what();
    }
}

}  // namespace testpng
