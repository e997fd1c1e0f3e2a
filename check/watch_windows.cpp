#include "check/watch.h"

#include <windows.h>

#include "textin/wide_path_windows.h"

namespace drusk::check {

namespace {

// An editor's save is a burst (write to a new file, rename, change
// attributes); the check waits this long after the last notice of it.
constexpr DWORD settleMilliseconds = 60;
constexpr DWORD changes = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                          FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE |
                          FILE_NOTIFY_CHANGE_ATTRIBUTES;

}  // namespace

// One notification over the castle's tree: img/ and sfx/ made or renamed
// after the start are inside it too.
struct CastleWatch {
    HANDLE notice = INVALID_HANDLE_VALUE;
};

void CastleWatchDeleter::operator()(CastleWatch* watch) const {
    if (watch->notice != INVALID_HANDLE_VALUE) FindCloseChangeNotification(watch->notice);
    delete watch;
}

OwnedCastleWatch watchCastle(const std::string& dir) {
    std::wstring wide = wideFromUtf8(dir);
    if (wide.empty()) return nullptr;
    OwnedCastleWatch watch(new CastleWatch);
    watch->notice = FindFirstChangeNotificationW(wide.c_str(), TRUE, changes);
    if (watch->notice == INVALID_HANDLE_VALUE) return nullptr;
    return watch;
}

bool waitForChange(CastleWatch& watch) {
    if (WaitForSingleObject(watch.notice, INFINITE) != WAIT_OBJECT_0) return false;
    for (;;) {
        if (!FindNextChangeNotification(watch.notice)) return false;
        DWORD result = WaitForSingleObject(watch.notice, settleMilliseconds);
        if (result == WAIT_TIMEOUT) return true;
        if (result != WAIT_OBJECT_0) return false;
    }
}

}  // namespace drusk::check
