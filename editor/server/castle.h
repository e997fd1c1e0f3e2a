// The castle folder as the editor's server reads and writes it: files
// reached folder by folder through castle_folder.h, each with the ETag that
// names its bytes, and writes that take the place of a file whole, only
// when the file on disk is still the version the page loaded.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "editor/server/castle_folder.h"
#include "formats/sha256.h"

namespace drusk::editserver {

// A file of the castle holds at most this: a view is 0.9 MB, the sample's
// music a few MB; a file past this is not a castle's.
constexpr uint64_t MAX_FILE_BYTES = 64ull * 1024 * 1024;
// Written files first take a hidden name of this form in their own folder.
constexpr const char* TEMP_PREFIX = ".drusk-edit-";
constexpr const char* TEMP_SUFFIX = ".part";

enum class CastleStatus : uint8_t {
    Ok,
    NotFound,
    Refused,             // a link, a FIFO, a path the editor does not touch
    PreconditionFailed,  // the file on disk is not the version named
    Failed,              // the system said no; the reason says why
};

struct CastleResult {
    CastleStatus status = CastleStatus::Ok;
    std::string reason;
};

// The folder held open for the server's whole run, and the lock that makes
// a write's check of the version and its rename one step for our writers.
struct Castle {
    FolderHandle root;
    std::string fullPath;
    std::mutex writeLock;
};

CastleResult openCastle(const std::string& path, Castle& castle);

// A folder of files that the page is served from (its own files, not the
// castle's), tried in turn: the first that has a file serves it.
CastleResult openPlainFileUnder(const FolderHandle& root, const std::vector<std::string>& parts,
                                FileHandle& file, uint64_t& size);

struct CastleFile {
    std::string bytes;
    std::string etag;  // quoted, as in the header: the hash of these bytes
};

// A file of the castle, read whole, with its ETag. Refused past
// MAX_FILE_BYTES: the editor never writes a file that big.
CastleResult readCastleFile(const Castle& castle, const std::vector<std::string>& parts,
                            CastleFile& read);

// An open file's bytes, whole, up to `limit`.
CastleResult readWholeFile(const FileHandle& file, uint64_t size, uint64_t limit,
                           std::string& bytes);

// Whether a write may go to the path at all: Ok when a plain file or
// nothing stands there, Refused for a link, a folder link or a FIFO.
CastleResult checkWriteTarget(const Castle& castle, const std::vector<std::string>& parts);

// The hash of an open file's bytes from its start, as a quoted ETag.
CastleResult etagOfFile(const FileHandle& file, std::string& etag);

struct ListedFile {
    std::string name;  // the bytes of the relative path
    uint64_t size = 0;
    std::string etag;
};

// game.txt and the plain files of img/ and sfx/, hidden ones left out, links
// never followed, at most MAX_LISTED_FILES, sorted by name.
constexpr size_t MAX_LISTED_FILES = 4096;
CastleResult listCastle(const Castle& castle, std::vector<ListedFile>& files);

// What a write asks of the file it replaces.
struct WriteCondition {
    bool mustBeAbsent = false;  // If-None-Match: *
    std::string etag;           // If-Match, quoted
};

// A write under way: its bytes go to a hidden file beside the target, which
// is removed when the write is dropped before it took the target's name.
struct PendingWrite {
    PendingWrite() = default;
    PendingWrite(const PendingWrite&) = delete;
    PendingWrite& operator=(const PendingWrite&) = delete;
    ~PendingWrite();

    FolderHandle folder;
    FileHandle file;
    std::string tempName;
    std::string targetName;
    Sha256 hash = sha256Start();
    uint64_t written = 0;
};

// Opens the hidden file for a write of game.txt, img/NAME or sfx/NAME,
// making the folder when it is missing.
CastleResult beginWrite(const Castle& castle, const std::vector<std::string>& parts,
                        PendingWrite& write);
CastleResult addToWrite(PendingWrite& write, const char* data, size_t size);
// Flushes the bytes to the disk, then, if the file on disk still meets the
// condition, gives them the target's name. newEtag is the written bytes';
// on PreconditionFailed, currentEtag is the file's on disk ("" if absent).
CastleResult finishWrite(Castle& castle, PendingWrite& write, const WriteCondition& condition,
                         std::string& newEtag, std::string& currentEtagOut);

// Checks the condition against the file on disk without writing anything,
// so a write that would be refused is refused before its bytes come.
CastleResult checkWriteCondition(const Castle& castle, const std::vector<std::string>& parts,
                                 const WriteCondition& condition, std::string& currentEtagOut);

}  // namespace drusk::editserver
