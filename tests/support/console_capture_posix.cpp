// The POSIX form: the capture reads back the bytes as written.
#include "console_capture.h"

namespace drusk::testing {

std::string capturedAs(const std::string& written) {
    return written;
}

}  // namespace drusk::testing
