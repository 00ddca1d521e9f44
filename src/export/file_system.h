#pragma once
// The two file operations behind replacing the report that Windows and POSIX do differently.
// Kept apart so that <windows.h> and its macros (ReplaceFile among them) reach no other file.

#include <cstdio>
#include <filesystem>
#include <string>

namespace report {

// Opens a new file for binary writing; nullptr with errno EEXIST when the name is taken.
std::FILE* OpenNewFile(const std::filesystem::path& path);

// Writes the file's buffered bytes through to the disk before it is renamed over a good
// report, so that a power cut never leaves an empty or partial file in its place. Returns
// errno, or 0.
int FlushToDisk(std::FILE* file);

// Renames temporary over target, replacing an earlier file there in one step. Returns why
// it failed, in words for the user (Windows-1252), or an empty text.
std::string MoveOver(const std::filesystem::path& temporary, const std::filesystem::path& target);

} // namespace report
