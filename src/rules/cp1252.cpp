#include "rules/cp1252.h"

#include <cstdint>

namespace lumentrace {

namespace {

// Code points of bytes 0x80..0x9F; 0 marks the five bytes that Windows-1252 leaves unset.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The byte that stands for cp in Windows-1252, or -1 when the code page has none; the
// five unset bytes 0x81, 0x8D, 0x8F, 0x90, 0x9D stand for their own code points, as
// Cp1252ToUtf8 gives them.
int Cp1252Byte(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (int k = 0; k < 32; ++k)
        if (kHighControls[k] == cp || (kHighControls[k] == 0 && cp == char32_t(0x80 + k)))
            return 0x80 + k;
    return -1;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        char32_t cp = b;
        if (b >= 0x80 && b <= 0x9F) {
            cp = kHighControls[b - 0x80];
            // Unassigned bytes keep their own code point so that nothing is lost.
            if (cp == 0) cp = b;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<uint8_t>(utf8[i]);
        char32_t cp = 0;
        size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1Fu;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0Fu;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07u;
            len = 4;
        } else {
            out.push_back('?');
            ++i;
            continue;
        }
        if (i + len > utf8.size()) {
            out.push_back('?');
            break;
        }
        bool valid = true;
        for (size_t k = 1; k < len; ++k) {
            const auto c = static_cast<uint8_t>(utf8[i + k]);
            if ((c & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        i += valid ? len : 1;
        if (!valid) {
            out.push_back('?');
            continue;
        }
        const int byte = Cp1252Byte(cp);
        out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    }
    return out;
}

int NearestCp1252Byte(char32_t cp)
{
    if (const int byte = Cp1252Byte(cp); byte >= 0) return byte;
    // The fullwidth forms of ASCII, as East Asian input methods type digits and signs.
    if (cp >= 0xFF01 && cp <= 0xFF5E) return static_cast<int>(cp - 0xFEE0);
    // Look-alikes that word processors, web pages and character maps put in place of the
    // plain signs; each stands for one character, so the text keeps its length.
    struct Equivalent {
        char32_t from;
        unsigned char to;
    };
    // Hyphens and the minus sign; the horizontal bar as the em dash; primes and odd quote
    // marks as plain quotes; the figure and narrow no-break spaces as the no-break space,
    // other spaces as the blank; the one-dot leader, ratio, slashes and asterisk operator.
    static constexpr Equivalent kEquivalents[] = {
        {0x2010, '-'},  {0x2011, '-'},  {0x2012, '-'},  {0x2043, '-'},  {0x2212, '-'},
        {0xFE63, '-'},  {0x2015, 0x97}, {0x02B9, '\''}, {0x02BC, '\''}, {0x201B, '\''},
        {0x2032, '\''}, {0x2035, '\''}, {0x02BA, '"'},  {0x201F, '"'},  {0x2033, '"'},
        {0x2036, '"'},  {0x301D, '"'},  {0x301E, '"'},  {0x301F, '"'},  {0x2007, 0xA0},
        {0x202F, 0xA0}, {0x2000, ' '},  {0x2001, ' '},  {0x2002, ' '},  {0x2003, ' '},
        {0x2004, ' '},  {0x2005, ' '},  {0x2006, ' '},  {0x2008, ' '},  {0x2009, ' '},
        {0x200A, ' '},  {0x205F, ' '},  {0x3000, ' '},  {0x2024, '.'},  {0x2236, ':'},
        {0x2044, '/'},  {0x2215, '/'},  {0x2217, '*'},
    };
    for (const Equivalent& e : kEquivalents)
        if (e.from == cp) return e.to;
    return -1;
}

std::string PathText(const std::filesystem::path& path)
{
    const std::u8string utf8 = path.u8string();
    return Utf8ToCp1252(std::string(utf8.begin(), utf8.end()));
}

}  // namespace lumentrace
