/*
 * Reads, lists and replaces files of a castle folder through handles opened one folder at a time
 * from the castle's root, turning each FolderStatus into a CastleStatus with a short reason. A
 * file's ETag is the quoted hex SHA-256 of its bytes. A write runs beginWrite, then addToWrite for
 * each piece, then finishWrite: the bytes go into a hidden temporary file beside the target while
 * they are hashed, and only under the castle's writeLock is the WriteCondition checked against the
 * target's current ETag and the temporary file published or renamed into place. PendingWrite's
 * destructor removes a temporary file that was never placed.
 */
#include "editor/server/castle.h"

#include <algorithm>
#include <array>

#include "editor/server/server_platform.h"

namespace drusk::editserver {

namespace {

constexpr size_t READ_CHUNK = 1 << 16;
constexpr const char* GAME_FILE = "game.txt";
constexpr std::array<const char*, 2> LISTED_FOLDERS = {"img", "sfx"};
constexpr size_t TEMP_RANDOM_BYTES = 8;
// Tries at a free hidden name before the write gives up.
constexpr int TEMP_NAME_TRIES = 16;

CastleResult fromFolder(const FolderResult& result) {
    switch (result.status) {
        case FolderStatus::Ok:
            return {};
        case FolderStatus::Absent:
            return {CastleStatus::NotFound, "no such file"};
        case FolderStatus::Exists:
            return {CastleStatus::PreconditionFailed, "the file exists"};
        case FolderStatus::Refused:
            return {CastleStatus::Refused, "not a plain file of the castle"};
        case FolderStatus::Failed:
            break;
    }
    // Reached by Failed, and by any status the switch does not name, keeping the platform's own
    // reason.
    return {CastleStatus::Failed, result.reason};
}

// The folder that holds parts.back(), reached one folder at a time.
CastleResult walkToParent(const FolderHandle& root, const std::vector<std::string>& parts,
                          bool create, FolderHandle& folder) {
    FolderHandle current;
    const FolderHandle* at = &root;
    // Opens every part but the last, so {"img", "a.bmp"} opens img once and {"game.txt"} opens
    // nothing; parts must not be empty, as callers take parts.back().
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        FolderHandle inner;
        const FolderResult opened = openFolder(*at, parts[i], create, inner);
        // A refused folder gets its own words instead of fromFolder's text about plain files.
        if (opened.status == FolderStatus::Refused) {
            return {CastleStatus::Refused, "not a folder of the castle"};
        }
        if (opened.status != FolderStatus::Ok) return fromFolder(opened);
        current = std::move(inner);
        // `current` owns the handle `at` points to, so each step's move releases the previous
        // folder.
        at = &current;
    }
    if (at == &root) {
        // The root stays the castle's; the caller gets a handle of its own.
        return fromFolder(openFolder(root, ".", false, folder));
    }
    folder = std::move(current);
    return {};
}

std::string quoted(const std::string& hex) {
    return "\"" + hex + "\"";
}

// Eight random bytes become sixteen lowercase hex digits between TEMP_PREFIX and TEMP_SUFFIX; byte
// 0x3A gives "3a".
std::string newTempName() {
    std::array<uint8_t, TEMP_RANDOM_BYTES> bytes{};
    fillRandom(bytes.data(), bytes.size());
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string name = TEMP_PREFIX;
    for (const uint8_t byte : bytes) {
        name += DIGITS[byte >> 4];
        name += DIGITS[byte & 0xF];
    }
    return name + TEMP_SUFFIX;
}

CastleResult etagAt(const FolderHandle& folder, const std::string& name, std::string& etag) {
    etag.clear();
    FileHandle file;
    uint64_t size = 0;
    const FolderResult opened = openPlainFile(folder, name, file, size);
    // A missing file is success with an empty ETag, which conditionMet reads as absent.
    if (opened.status == FolderStatus::Absent) return {};
    if (opened.status != FolderStatus::Ok) return fromFolder(opened);
    return etagOfFile(file, etag);
}

CastleResult conditionMet(const FolderHandle& folder, const std::string& name,
                          const WriteCondition& condition, std::string& etag) {
    const CastleResult current = etagAt(folder, name, etag);
    if (current.status != CastleStatus::Ok) return current;
    // Without mustBeAbsent a file must exist and its ETag must equal the expected one, so a
    // missing file never meets that condition.
    const bool met =
        condition.mustBeAbsent ? etag.empty() : !etag.empty() && etag == condition.etag;
    if (!met) return {CastleStatus::PreconditionFailed, "the file changed since it was loaded"};
    return {};
}

}  // namespace

CastleResult openCastle(const std::string& path, Castle& castle) {
    return fromFolder(openCastleFolder(path, castle.root, castle.fullPath));
}

CastleResult openPlainFileUnder(const FolderHandle& root, const std::vector<std::string>& parts,
                                FileHandle& file, uint64_t& size) {
    FolderHandle folder;
    const CastleResult walked = walkToParent(root, parts, false, folder);
    if (walked.status != CastleStatus::Ok) return walked;
    return fromFolder(openPlainFile(folder, parts.back(), file, size));
}

CastleResult readWholeFile(const FileHandle& file, uint64_t size, uint64_t limit,
                           std::string& bytes) {
    // The size seen at open is checked first, so a file over the limit is refused before anything
    // is reserved.
    if (size > limit) return {CastleStatus::Refused, "a file too big for the editor"};
    bytes.clear();
    bytes.reserve(static_cast<size_t>(size));
    std::vector<char> buffer(READ_CHUNK);
    for (;;) {
        // Reading goes on until a read returns 0 rather than stopping at `size`, so a file that
        // shrank gives just the bytes it still has.
        const int64_t got = readFileAt(file, bytes.size(), buffer.data(), buffer.size());
        if (got < 0) return {CastleStatus::Failed, "the file cannot be read"};
        if (got == 0) return {};
        // A file that grows while it is read is still taken whole, up to the limit.
        if (bytes.size() + static_cast<uint64_t>(got) > limit) {
            return {CastleStatus::Refused, "a file too big for the editor"};
        }
        bytes.append(buffer.data(), static_cast<size_t>(got));
    }
}

CastleResult readCastleFile(const Castle& castle, const std::vector<std::string>& parts,
                            CastleFile& read) {
    FileHandle file;
    uint64_t size = 0;
    const CastleResult found = openPlainFileUnder(castle.root, parts, file, size);
    if (found.status != CastleStatus::Ok) return found;
    const CastleResult whole = readWholeFile(file, size, MAX_FILE_BYTES, read.bytes);
    if (whole.status != CastleStatus::Ok) return whole;
    Sha256 hash = sha256Start();
    sha256Add(hash, read.bytes.data(), read.bytes.size());
    // The hash is of the bytes actually read, so it equals what etagOfFile gives for the same
    // content.
    read.etag = quoted(hexDigits(sha256Finish(hash)));
    return {};
}

CastleResult checkWriteTarget(const Castle& castle, const std::vector<std::string>& parts) {
    FolderHandle folder;
    const CastleResult walked = walkToParent(castle.root, parts, false, folder);
    // A missing folder or missing file is acceptable, since beginWrite creates folders; a name
    // that is there but not a plain file is reported.
    if (walked.status == CastleStatus::NotFound) return {};
    if (walked.status != CastleStatus::Ok) return walked;
    const FolderResult state = plainFileState(folder, parts.back());
    if (state.status == FolderStatus::Absent) return {};
    return fromFolder(state);
}

CastleResult etagOfFile(const FileHandle& file, std::string& etag) {
    Sha256 hash = sha256Start();
    std::vector<char> buffer(READ_CHUNK);
    // Hashed in 64 KiB pieces, so the whole file is never held at once.
    for (uint64_t offset = 0;;) {
        const int64_t got = readFileAt(file, offset, buffer.data(), buffer.size());
        if (got < 0) return {CastleStatus::Failed, "the file cannot be read"};
        if (got == 0) break;
        sha256Add(hash, buffer.data(), static_cast<size_t>(got));
        offset += static_cast<uint64_t>(got);
    }
    etag = quoted(hexDigits(sha256Finish(hash)));
    return {};
}

CastleResult listCastle(const Castle& castle, std::vector<ListedFile>& files) {
    files.clear();
    const auto listOne = [&](const FolderHandle& folder, const std::string& prefix,
                             const std::string& name) {
        // Listing stops quietly at MAX_LISTED_FILES.
        if (files.size() >= MAX_LISTED_FILES) return;
        FileHandle file;
        uint64_t openedSize = 0;
        // Listed only when it opens as a plain file now, with its ETag.
        if (openPlainFile(folder, name, file, openedSize).status != FolderStatus::Ok) return;
        std::string etag;
        if (etagOfFile(file, etag).status != CastleStatus::Ok) return;
        files.push_back({prefix + name, openedSize, etag});
    };
    std::vector<FolderEntry> top;
    const FolderResult listed = listFolder(castle.root, top);
    if (listed.status != FolderStatus::Ok) return fromFolder(listed);
    for (const FolderEntry& entry : top) {
        // At the top level only game.txt is listed.
        if (entry.name == GAME_FILE && entry.plainFile) {
            listOne(castle.root, "", entry.name);
        }
    }
    for (const char* folderName : LISTED_FOLDERS) {
        FolderHandle folder;
        if (openFolder(castle.root, folderName, false, folder).status != FolderStatus::Ok) continue;
        std::vector<FolderEntry> entries;
        if (listFolder(folder, entries).status != FolderStatus::Ok) continue;
        // Sorted by name, so the listing's order does not depend on the platform's.
        std::sort(entries.begin(), entries.end(),
                  [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
        for (const FolderEntry& entry : entries) {
            if (entry.plainFile && entry.name.front() != '.') {
                listOne(folder, std::string(folderName) + "/", entry.name);
            }
        }
    }
    return {};
}

PendingWrite::~PendingWrite() {
    // Runs only while a temporary name is held; the file handle is closed before its name is
    // removed.
    if (!tempName.empty() && folder.isOpen()) {
        file = FileHandle();
        removeFile(folder, tempName);
    }
}

CastleResult beginWrite(const Castle& castle, const std::vector<std::string>& parts,
                        PendingWrite& write) {
    // Folders missing on the way are created for the new file.
    const CastleResult walked = walkToParent(castle.root, parts, true, write.folder);
    if (walked.status != CastleStatus::Ok) return walked;
    write.targetName = parts.back();
    const FolderResult state = plainFileState(write.folder, write.targetName);
    // A target that exists but is not a plain file is refused before any temporary file is made.
    if (state.status != FolderStatus::Ok && state.status != FolderStatus::Absent) {
        return fromFolder(state);
    }
    for (int attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
        const std::string name = newTempName();
        const FolderResult made = createTempFile(write.folder, name, write.targetName, write.file);
        // A name already taken is retried with new random digits, up to TEMP_NAME_TRIES times.
        if (made.status == FolderStatus::Exists) continue;
        if (made.status != FolderStatus::Ok) {
            // A temp that was made but could not take its rights goes too.
            if (write.file.isOpen()) {
                write.file = FileHandle();
                removeFile(write.folder, name);
            }
            return fromFolder(made);
        }
        write.tempName = name;
        return {};
    }
    return {CastleStatus::Failed, "no free temporary name"};
}

CastleResult addToWrite(PendingWrite& write, const char* data, size_t size) {
    // The hash and `written` cover every piece handed in, in order; finishWrite turns the hash
    // into the new ETag.
    sha256Add(write.hash, data, size);
    write.written += size;
    return fromFolder(writeFile(write.file, data, size));
}

CastleResult finishWrite(Castle& castle, PendingWrite& write, const WriteCondition& condition,
                         std::string& newEtag, std::string& currentEtagOut) {
    // The bytes are flushed and the file closed before the lock is taken, so slow disk work does
    // not hold up other writes to the castle.
    const CastleResult flushed = fromFolder(flushFile(write.file));
    if (flushed.status != CastleStatus::Ok) return flushed;
    write.file = FileHandle();
    newEtag = quoted(hexDigits(sha256Finish(write.hash)));
    // The lock covers the check through the rename, so two writes with the same condition cannot
    // both pass it.
    const std::lock_guard<std::mutex> lock(castle.writeLock);
    const CastleResult met =
        conditionMet(write.folder, write.targetName, condition, currentEtagOut);
    if (met.status != CastleStatus::Ok) return met;
    // The name may have become a link or a FIFO while the bytes came.
    const FolderResult state = plainFileState(write.folder, write.targetName);
    if (state.status != FolderStatus::Ok && state.status != FolderStatus::Absent) {
        return fromFolder(state);
    }
    // With mustBeAbsent the file is published, so a file made meanwhile gives Exists rather than
    // being overwritten.
    const FolderResult placed = condition.mustBeAbsent
                                    ? publishNewFile(write.folder, write.tempName, write.targetName)
                                    : replaceFile(write.folder, write.tempName, write.targetName);
    if (placed.status == FolderStatus::Exists) {
        // The caller is given the ETag of the file that now stands; this lookup's own result is
        // not used.
        etagAt(write.folder, write.targetName, currentEtagOut);
        return {CastleStatus::PreconditionFailed, "the file was made meanwhile"};
    }
    if (placed.status != FolderStatus::Ok) return fromFolder(placed);
    // Cleared once placed, so the destructor no longer removes anything under that name.
    write.tempName.clear();
    // A failure to flush the folder is reported even though the new file already stands in place.
    return fromFolder(flushFolder(write.folder));
}

CastleResult checkWriteCondition(const Castle& castle, const std::vector<std::string>& parts,
                                 const WriteCondition& condition, std::string& currentEtagOut) {
    currentEtagOut.clear();
    FolderHandle folder;
    const CastleResult walked = walkToParent(castle.root, parts, false, folder);
    // A missing parent folder means the file is absent, which meets only a mustBeAbsent condition.
    if (walked.status == CastleStatus::NotFound) {
        if (condition.mustBeAbsent) return {};
        return {CastleStatus::PreconditionFailed, "the file is gone"};
    }
    if (walked.status != CastleStatus::Ok) return walked;
    return conditionMet(folder, parts.back(), condition, currentEtagOut);
}

}  // namespace drusk::editserver
