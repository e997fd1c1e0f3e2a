// The Windows form: the capture is read back in text mode.
#include "console_capture.h"

namespace drusk::testing {

std::string capturedAs(const std::string& written) {
    std::string read;
    for (size_t i = 0; i < written.size(); ++i) {
        if (written[i] == '\r' && i + 1 < written.size() && written[i + 1] == '\n') continue;
        read += written[i];
    }
    return read;
}

}  // namespace drusk::testing
