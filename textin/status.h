// What an operation that can fail says about how it went. The values are
// the ones the program has always used, so a status still compares with
// the plain numbers and reads the same in a test's message. (Not "Status":
// the X11 headers take that name for a macro.)
#pragma once

#include <cstdint>

namespace drusk {

enum StatusCode : int32_t {
    Ok = 0,
    NotAllowed = 1,  // not allowed in the present state, or refused as asked
    CannotOpen = 2,  // a file cannot be opened for reading
    BadFile = 3,     // a file's content cannot be used
};

}  // namespace drusk
