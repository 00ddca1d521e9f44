#pragma once
// The damaged tile-compressed headers that crash cfitsio 4.2.0 as it parses them, in the
// wrappings that hide them from a test of the raw bytes: gzip, bzip2, and a header that
// runs on past the byte test's 10,000 blocks. The command and the picker must refuse each.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lumentrace::trail::test {

struct DamagedImage {
    std::string file;    // in LUMENTRACE_TRAIL_DATA
    std::string problem; // the refusal after "<path>: "
};

inline std::vector<DamagedImage> WrappedDamagedImages()
{
    const std::string crashed = "the compressed image data are damaged and cannot be decompressed";
    std::vector<DamagedImage> cases;
    for (const char* wrap : {".gz", ".bz2"}) {
        for (const char* name : {"zbitpix-29-characters.fits", "ztile2-zero.fits", "zval2-complex-value.fits"})
            cases.push_back({std::string(name) + wrap, crashed});
        // The control, one character shorter, is refused by the child in its own words.
        cases.push_back({std::string("zbitpix-28-characters.fits") + wrap,
                         "cannot read the image header (bad string to int conversion)"});
    }
    return cases;
}

// Writes `to`: the image of `from` (a primary header, then the compressed table's one-block
// header) with 10,000 blocks of blank cards between the table's mandatory cards and its
// ZIMAGE card, which so lies in the header's 10,001st block.
inline void WriteBehindHugeHeader(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::ifstream in(from, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    constexpr size_t kBlock = 2880, kMandatory = 8 * 80; // XTENSION .. TFIELDS
    std::ofstream out(to, std::ios::binary);
    out << bytes.substr(0, kBlock + kMandatory) << std::string(kBlock * 10'000, ' ')
        << bytes.substr(kBlock + kMandatory);
}

} // namespace lumentrace::trail::test
