#pragma once
// Replacing a file without risking the one it replaces: the new bytes go to a fresh file
// beside the target, through to the disk, and only then are renamed over the target.
// Windows and POSIX do this differently; <windows.h> and its macros stay in the .cpp.
// Reasons are UTF-8 words for the user.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumentrace::fileio {

// A complete file written beside its target, waiting to be moved over it.
struct Temporary {
    std::filesystem::path path; // empty when it could not be written
    std::string reason;         // why not, when path is empty
};

// Writes content to a file beside target that did not exist before (so that no file of the
// user's is ever reused), flushed to the disk; on failure nothing is left behind.
Temporary WriteBeside(const std::filesystem::path& target, std::string_view content);

// Renames temporary over target, replacing an earlier file there in one step; on failure
// the temporary is removed. Returns why it failed, or an empty text.
std::string MoveOver(const std::filesystem::path& temporary, const std::filesystem::path& target);

// Removes a temporary that is no longer wanted; a missing one is no error.
void Discard(const std::filesystem::path& temporary);

// New bytes for one file, made ready by Stage and put in place by Commit. Only a regular
// file is replaced (or a new one made). A character device or a pipe (/dev/null, a FIFO,
// /dev/stdout) is written through in place, never replaced by a file; a folder, a disk
// device, a socket or a link to nothing is refused. A link to a regular file replaces the
// file it names and keeps the link.
struct Staged {
    std::filesystem::path target;    // as given, for messages
    std::filesystem::path place;     // the file replaced: target with its links followed
    std::filesystem::path temporary; // the new bytes beside place, when a file is replaced
    std::string through;             // the bytes for a device or pipe, written at Commit
    bool inPlace = false;            // written through rather than replaced
    int descriptor = -1;             // an open descriptor the target names (/dev/stdout)
    std::string reason;              // why it cannot be written; empty when ready
    bool Ready() const { return reason.empty(); }
};

// Checks what target is and, for a file, writes content beside it (WriteBeside).
Staged Stage(const std::filesystem::path& target, std::string_view content);

// Puts the staged bytes in place; on failure the temporary is removed. Returns why it
// failed, or an empty text.
std::string Commit(Staged& staged);

// Drops staged bytes that are no longer wanted.
void Abandon(Staged& staged);

// An advisory lock on a folder, held while it lives, that every FolderLock on the same
// folder waits for, in this program or another; nothing on the disk marks it.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder);
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

private:
    int fd_ = -1;
};

// Commits the staged files (those written through in place first, then the rest in order)
// while holding a FolderLock on `folder`, so that two programs writing one set of files
// never leave a mix of both. Stops at the first failure and abandons the rest; `failed`
// is then the index of the one that failed. Returns why, or an empty text.
std::string CommitTogether(std::vector<Staged>& staged, const std::filesystem::path& folder,
                           size_t* failed = nullptr);

// Stage and Commit: target holds all of content, or its earlier bytes. Returns why it
// failed, or an empty text. (Not "ReplaceFile", which <windows.h> makes a macro.)
std::string WriteReplacing(const std::filesystem::path& target, std::string_view content);

} // namespace lumentrace::fileio
