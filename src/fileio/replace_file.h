#pragma once
// Replacing a file without risking the one it replaces: the new bytes go to a fresh file
// beside the target, through to the disk, and only then are renamed over the target.
// Windows and POSIX do this differently; <windows.h> and its macros stay in the .cpp.
// Reasons are UTF-8 words for the user.

#include <filesystem>
#include <string>
#include <string_view>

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

// WriteBeside and MoveOver: target holds all of content, or its earlier bytes. Returns why
// it failed, or an empty text. (Not "ReplaceFile", which <windows.h> makes a macro.)
std::string WriteReplacing(const std::filesystem::path& target, std::string_view content);

} // namespace lumentrace::fileio
