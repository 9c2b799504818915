// The sheet maker's own failures: what the codec and the files layer do not raise.
#pragma once

#include "platform/exceptions.h"

namespace sheet {

using pngcodec::Exception;

class ESheetError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace sheet
