#pragma once
// Reading a profile and the information file beside it, as LOAD does, without a window:
// the paths LOAD derives from the chosen name, the intensities, and the information items
// as far as the file gave them. The window, the fit command and the command line all read
// profiles through this one function, so that they agree on every file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumentrace {

inline constexpr int kInfoItems = 8;  // event date, start, end, uncertainty, four lines

// Bytes read at most, so that a device or an endless pipe is refused rather than read
// without end: 4096 bytes a line for every row of the table, and for the information
// file's eight items.
inline constexpr size_t kMostProfileBytes = size_t(16) << 20;
inline constexpr size_t kMostInfoBytes = size_t(1) << 20;

// The information file's items in file order; a short file fills only the first `items`.
struct InfoFile {
    int items = 0;  // items read, 0..kInfoItems
    std::string eventDate;          // Windows-1252, as read
    std::string startTime;          // "h:m:s"
    std::string endTime;
    std::string timingUncertainty;  // seconds, as text ("0.01")
    std::array<std::string, 4> referenceLines{};
    // All items were read: only then do the reference lines correct the drift rate.
    bool complete() const { return items == kInfoItems; }
};

enum class ProfileProblem : uint8_t {
    None,
    CannotOpen,    // missing or unreadable
    ExportReport,  // an exported report chosen in place of its profile
    Malformed,     // not pairs of numbers, empty, or more pairs than the table holds
};

struct ProfileFiles {
    bool ok = false;
    ProfileProblem problem = ProfileProblem::None;
    std::string message;  // the refusal for the user (Windows-1252) when not ok
    std::filesystem::path profilePath;  // the file read; set also when it was refused
    std::filesystem::path infoPath;     // set only when ok
    std::filesystem::path exportPath;   // set only when ok
    std::vector<float> intensities;     // one per pair, rows from 0; at most the table's rows
    std::optional<InfoFile> info;       // none when the information file did not open
    std::string profileBytes;           // the profile as read (once: it may be a pipe)
};

// The files ReadProfileFiles reads for a name, without reading them: the profile, and the
// information file as its case-blind lookup finds it.
struct ProfilePaths {
    std::filesystem::path profile;
    std::filesystem::path info;
};
ProfilePaths ProfilePathsFor(const std::filesystem::path& directory,
                             const std::filesystem::path& fileName);

class ItemReader;

// The information items from a reader over the file's bytes, as far as they go.
InfoFile ReadInfoItems(ItemReader& reader);

// directory: the folder listed; fileName: the name chosen in it, without folder. The base
// is directory + separator + fileName less its last four characters, whatever they are.
// Each file is opened once and read to kMostProfileBytes / kMostInfoBytes at most: beyond
// that the load is refused.
ProfileFiles ReadProfileFiles(const std::filesystem::path& directory,
                              const std::filesystem::path& fileName);

// The chosen name less its last four characters ("run.CSV" gives "run"), by characters.
std::filesystem::path ProfileBaseName(const std::filesystem::path& fileName);

}  // namespace lumentrace
