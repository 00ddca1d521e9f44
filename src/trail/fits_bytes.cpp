// Raw FITS header scanning: see fits_bytes.h.

#include "trail/fits_bytes.h"

#include <cctype>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace lumentrace::trail::fitsbytes {

namespace {

constexpr size_t kBlock = 2880; // bytes per FITS block
constexpr size_t kCard = 80;    // bytes per header card
// Header blocks scanned at most (28.8 MB of cards): a header that runs on past them is
// taken for compressed, so that nothing hides behind the bound.
constexpr int kMostBlocks = 10'000;

// The keyword of a card, upper case, without trailing blanks (a '=' in the first eight
// columns ends it, as some writers put one there).
std::string Keyword(std::string_view card)
{
    std::string key;
    for (size_t i = 0; i < 8 && i < card.size(); ++i) {
        if (card[i] == '=') break;
        key += static_cast<char>(std::toupper(static_cast<unsigned char>(card[i])));
    }
    while (!key.empty() && key.back() == ' ')
        key.pop_back();
    return key;
}

// The value field after the card's '=' (or "" without one), leading blanks dropped.
std::string_view Value(std::string_view card)
{
    const size_t eq = card.find('=');
    if (eq == std::string_view::npos) return {};
    std::string_view v = card.substr(eq + 1);
    while (!v.empty() && v.front() == ' ')
        v.remove_prefix(1);
    return v;
}

bool IsFalse(std::string_view value)
{
    return !value.empty() && (value.front() == 'F' || value.front() == 'f') &&
           (value.size() == 1 || value[1] == ' ' || value[1] == '/');
}

// A plain integer value (sign, digits, then blanks or a comment); nothing when it is not one.
std::optional<int64_t> Integer(std::string_view value)
{
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    if (i >= value.size() || !std::isdigit(static_cast<unsigned char>(value[i]))) return {};
    int64_t n = 0;
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
        if (n > (std::numeric_limits<int64_t>::max() - 9) / 10) return {};
        n = n * 10 + (value[i] - '0');
    }
    for (; i < value.size() && value[i] != '/'; ++i)
        if (value[i] != ' ') return {};
    return negative ? -n : n;
}

struct Scan {
    bool fits = false;      // the first card is SIMPLE or XTENSION
    bool extension = false; // the first card is XTENSION
    bool zimage = false;    // a ZIMAGE card that is not F
    bool ended = false;     // END was found
    bool unscanned = false; // more blocks than kMostBlocks, none of them END
    uint64_t headerBytes = 0;
    std::optional<uint64_t> dataBytes; // the data unit's size, when its keywords parse
};

Scan ScanHeader(const ReadAt& read, uint64_t offset)
{
    Scan scan;
    std::optional<int64_t> bitpix, naxis, pcount = 0, gcount = 1;
    int64_t axes[1000] = {};
    bool axesParse = true;
    char block[kBlock];
    for (int b = 0; b < kMostBlocks && !scan.ended; ++b) {
        const size_t got = read(offset + static_cast<uint64_t>(b) * kBlock, block, kBlock);
        for (size_t c = 0; c + kCard <= got; c += kCard) {
            const std::string_view card(block + c, kCard);
            const std::string key = Keyword(card);
            if (b == 0 && c == 0) {
                scan.extension = key == "XTENSION";
                scan.fits = scan.extension || key == "SIMPLE";
                if (!scan.fits) return scan;
            }
            if (key == "END") {
                scan.ended = true;
                scan.headerBytes = static_cast<uint64_t>(b + 1) * kBlock;
                break;
            }
            const std::string_view value = Value(card);
            if (key == "ZIMAGE" && !IsFalse(value)) scan.zimage = true;
            else if (key == "BITPIX") bitpix = Integer(value);
            else if (key == "NAXIS") naxis = Integer(value);
            else if (key == "PCOUNT") pcount = Integer(value);
            else if (key == "GCOUNT") gcount = Integer(value);
            else if (key.size() > 5 && key.compare(0, 5, "NAXIS") == 0) {
                const std::optional<int64_t> n = Integer(key.substr(5));
                if (n && *n >= 1 && *n < 1000) {
                    const std::optional<int64_t> length = Integer(value);
                    if (length && *length >= 0) axes[*n] = *length;
                    else axesParse = false;
                }
            }
        }
        if (got < kBlock) break;
        if (b + 1 == kMostBlocks && !scan.ended) scan.unscanned = true;
    }
    if (!scan.ended || !bitpix || !naxis || !pcount || !gcount || !axesParse) return scan;
    const int64_t bytesPerValue = *bitpix < 0 ? -*bitpix / 8 : *bitpix / 8;
    if (bytesPerValue == 0 || *naxis < 0 || *naxis >= 1000 || *pcount < 0 || *gcount < 0)
        return scan;
    constexpr uint64_t kLimit = uint64_t(1) << 62;
    uint64_t values = 0;
    if (*naxis > 0) {
        values = 1;
        // Random groups: NAXIS1 = 0 in a primary header stands for no axis.
        for (int64_t i = 1; i <= *naxis; ++i) {
            const uint64_t length =
                (i == 1 && axes[1] == 0 && !scan.extension) ? 1 : static_cast<uint64_t>(axes[i]);
            if (length != 0 && values > kLimit / length) return scan;
            values *= length;
        }
        if (*naxis == 1 && axes[1] == 0 && !scan.extension) values = 0;
    }
    const uint64_t withHeap = values + static_cast<uint64_t>(*pcount);
    if (withHeap > kLimit || (*gcount != 0 && withHeap > kLimit / static_cast<uint64_t>(*gcount)))
        return scan;
    const uint64_t count = withHeap * static_cast<uint64_t>(*gcount);
    if (count > kLimit / static_cast<uint64_t>(bytesPerValue)) return scan;
    scan.dataBytes = count * static_cast<uint64_t>(bytesPerValue);
    return scan;
}

} // namespace

bool HeaderAtHoldsZimage(const ReadAt& read, uint64_t offset)
{
    const Scan scan = ScanHeader(read, offset);
    return scan.zimage || scan.unscanned;
}

bool MayBeTileCompressed(const ReadAt& read)
{
    const Scan first = ScanHeader(read, 0);
    if (!first.fits) return false;
    if (first.zimage || first.unscanned) return true;
    if (!first.ended) return false; // no whole first header: cfitsio opens nothing
    if (!first.dataBytes) return true;
    const uint64_t data = (*first.dataBytes + kBlock - 1) / kBlock * kBlock;
    return ScanHeader(read, first.headerBytes + data).zimage;
}

} // namespace lumentrace::trail::fitsbytes
