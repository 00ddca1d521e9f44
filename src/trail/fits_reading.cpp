// Reading the image of a FITS file through cfitsio: the primary array or the first image
// extension (tile-compressed ones included), every BITPIX, scaled by BZERO/BSCALE, blank
// pixels as NaN.

#include <fitsio.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "trail/fits_bytes.h"
#include "trail/frame.h"
#include "threads/runner.h"
#include "trail/trail.h"

namespace lumentrace::trail {

namespace {

// cfitsio's own words for a status, e.g. "tried to move past end of file".
std::string FitsReason(int status)
{
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    fits_clear_errmsg();
    return text;
}

std::string TrimValue(std::string value)
{
    // String values come with their quotes; keep the text between them, less trailing blanks.
    if (value.size() >= 2 && value.front() == '\'') {
        std::string inner;
        for (size_t i = 1; i < value.size(); ++i) {
            if (value[i] == '\'') {
                if (i + 1 < value.size() && value[i + 1] == '\'') {
                    inner += '\'';
                    ++i;
                    continue;
                }
                break;
            }
            inner += value[i];
        }
        value = inner;
    }
    while (!value.empty() && value.back() == ' ')
        value.pop_back();
    size_t first = value.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : value.substr(first);
}

struct FitsCloser {
    fitsfile* file = nullptr;
    ~FitsCloser()
    {
        int status = 0;
        if (file) fits_close_file(file, &status);
        fits_clear_errmsg();
    }
};

// One row of the overview from the column sums of its rows: the mean of each cell, NaN for
// an all-blank cell. A cell whose sum is not finite holds a NaN or an infinity (or floats
// that overflowed): it is summed again in doubles from its pixels, non-finite pixels
// become NaN and are counted as blank.
void FinishOverviewRow(Image& image, int overviewRow, const float* columnSum, float nan)
{
    const int f = image.overviewFactor;
    const int y0 = overviewRow * f;
    const int y1 = std::min(image.height, y0 + f); // exclusive, 0-based
    double* out = image.overview.data() + static_cast<size_t>(overviewRow) * image.overviewWidth;
    // Whole cells first, in a loop of fixed shape (a reciprocal in place of a division per
    // cell), then any cell that needs more care.
    const int whole = image.width / f;
    const double inverseArea = 1.0 / (static_cast<double>(f) * (y1 - y0));
    bool recheck = whole < image.overviewWidth;
    if (f == 4) {
        for (int bx = 0; bx < whole; ++bx) {
            const float* c = columnSum + 4 * bx;
            out[bx] = ((static_cast<double>(c[0]) + c[1]) + (static_cast<double>(c[2]) + c[3])) *
                      inverseArea;
        }
    } else {
        for (int bx = 0; bx < whole; ++bx) {
            double s = 0;
            for (int k = 0; k < f; ++k)
                s += columnSum[bx * f + k];
            out[bx] = s * inverseArea;
        }
    }
    for (int bx = 0; bx < whole && !recheck; ++bx)
        recheck = !std::isfinite(out[bx]);
    if (!recheck) return;
    for (int bx = 0; bx < image.overviewWidth; ++bx) {
        const int x0 = bx * f;
        const int x1 = std::min(image.width, x0 + f);
        double s = 0;
        for (int x = x0; x < x1; ++x)
            s += columnSum[x];
        if (std::isfinite(s)) {
            out[bx] = s / (static_cast<double>(x1 - x0) * (y1 - y0));
            continue;
        }
        s = 0;
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            float* row = image.pixels.data() + static_cast<size_t>(y) * image.width;
            for (int x = x0; x < x1; ++x) {
                if (std::isfinite(row[x])) {
                    s += row[x];
                    ++n;
                } else {
                    row[x] = nan;
                    ++image.blankPixels;
                }
            }
        }
        out[bx] = n > 0 ? s / n : std::numeric_limits<double>::quiet_NaN();
    }
}

// Sums the rows that cfitsio has read into the overview, on a thread of its own, so that
// the sums cost no time beside the reading; in the calling thread when no thread can be had.
// Rows are handed over in order through Publish(); the destructor waits for the rows handed
// over (or, when reading stopped early, for the row in hand) and ends the thread.
class OverviewMaker {
public:
    OverviewMaker(Image& image, float nan)
        : image_(image), nan_(nan), columnSum_(static_cast<size_t>(image.width))
    {
        if (threads::Threads() == 1) return; // one thread asked for: the reader sums too
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
        }
    }
    OverviewMaker(const OverviewMaker&) = delete;
    OverviewMaker& operator=(const OverviewMaker&) = delete;
    ~OverviewMaker()
    {
        if (!thread_.joinable()) return;
        // Rows short of the whole image: reading stopped, the rest is not wanted.
        if (published_.load(std::memory_order_relaxed) < image_.height) {
            published_.store(kStop, std::memory_order_release);
            published_.notify_one();
        }
        thread_.join();
    }
    // Rows 1 .. rows (FITS counting) hold their pixels and are not written again by the reader.
    void Publish(int64_t rows)
    {
        if (!thread_.joinable()) {
            Sum(done_, rows);
            done_ = rows;
            return;
        }
        published_.store(rows, std::memory_order_release);
        published_.notify_one();
    }

private:
    static constexpr int64_t kStop = -1;

    void Run()
    {
        while (done_ < image_.height) {
            const int64_t rows = published_.load(std::memory_order_acquire);
            if (rows == kStop) return;
            if (rows == done_) {
                published_.wait(rows, std::memory_order_acquire);
                continue;
            }
            Sum(done_, rows);
            done_ = rows;
        }
    }

    // Rows [from, to), 0-based: each overview row is finished when its last row is in.
    void Sum(int64_t from, int64_t to)
    {
        const int f = image_.overviewFactor;
        const size_t width = static_cast<size_t>(image_.width);
        float* sums = columnSum_.data();
        for (int64_t y = from; y < to; ++y) {
            const float* line = image_.pixels.data() + static_cast<size_t>(y) * width;
            if (y % f == 0)
                std::copy(line, line + width, sums);
            else
                for (size_t x = 0; x < width; ++x)
                    sums[x] += line[x];
            if (y % f == f - 1 || y == image_.height - 1)
                FinishOverviewRow(image_, static_cast<int>(y / f), sums, nan_);
        }
    }

    Image& image_;
    const float nan_;
    // Column sums over the rows of the current overview row, in floats: one vectorised add
    // per pixel. A NaN or infinite pixel makes its column's sum non-finite, and only such
    // cells are summed again pixel by pixel (which also counts the blanks).
    std::vector<float> columnSum_;
    int64_t done_ = 0; // rows summed; the maker's own
    std::atomic<int64_t> published_{0};
    std::thread thread_;
};

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

// Has the kernel supply (and zero) the pages of a fresh pixel buffer on a thread of its own,
// ahead of cfitsio, which would otherwise wait for every page it writes to first. The pixels
// are not touched: pages that are there already are left as they are.
class PagesAhead {
public:
    PagesAhead(void* data, size_t bytes)
    {
        constexpr size_t kPage = 4096;
        constexpr size_t kSmallest = size_t(8) << 20; // smaller buffers fill quickly anyway
        if (bytes < kSmallest || threads::Threads() == 1) return;
        const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) / kPage * kPage;
        const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) / kPage * kPage;
        try {
            thread_ = std::thread([this, begin, end] {
                constexpr uintptr_t kStep = uintptr_t(2) << 20; // one huge page
                for (uintptr_t p = begin; p < end && !stop_.load(std::memory_order_relaxed);
                     p += kStep)
                    if (::madvise(reinterpret_cast<void*>(p), std::min(kStep, end - p),
                                  MADV_POPULATE_WRITE) != 0)
                        break; // an older kernel: cfitsio's writes bring the pages in
            });
        } catch (const std::system_error&) {
        }
    }
    PagesAhead(const PagesAhead&) = delete;
    PagesAhead& operator=(const PagesAhead&) = delete;
    ~PagesAhead()
    {
        stop_.store(true, std::memory_order_relaxed);
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

ReadResult Compressed(const std::string& name)
{
    ReadResult r;
    r.compressed = true;
    r.problem = name + ": the image is tile-compressed and is read in a process of its own";
    r.image.name = name;
    return r;
}

// Reads the image of an open file; `file` stands at the first HDU; `bytes` gives the file's
// raw bytes.
// `available`: bytes the file holds, when known (a memory file), so that a file cut short
// is refused before cfitsio reads past its end.
ReadResult ReadOpened(fitsfile* fits, const std::string& name, const ReadOptions& options,
                      const fitsbytes::ReadAt& bytes, LONGLONG available = -1)
{
    ReadResult result;
    result.image.name = name;
    auto fail = [&](const std::string& what, ProblemKind kind = ProblemKind::Damaged) {
        result.ok = false;
        result.problem = name + ": " + what;
        result.kind = kind;
        result.image = Image{};
        result.image.name = name;
        return result;
    };

    int status = 0;
    int naxis = 0;
    int bitpix = 0;
    LONGLONG axes[9] = {};
    fits_get_img_paramll(fits, 9, &bitpix, &naxis, axes, &status);
    if (status) return fail("cannot read the image header (" + FitsReason(status) + ")");
    if (naxis == 0) {
        // An empty primary HDU: the image is in the first extension. Where cfitsio puts
        // that extension, its raw header is looked at first when a compressed one must not
        // reach cfitsio's parser.
        if (options.refuseCompressed) {
            LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
            fits_get_hduaddrll(fits, &headStart, &dataStart, &dataEnd, &status);
            if (status) return fail("cannot read the image header (" + FitsReason(status) + ")");
            if (fitsbytes::HeaderAtHoldsZimage(bytes, static_cast<uint64_t>(dataEnd)))
                return Compressed(name);
        }
        int type = 0;
        fits_movabs_hdu(fits, 2, &type, &status);
        if (status && status != END_OF_FILE)
            return fail("cannot read the image header (" + FitsReason(status) + ")");
        if (status || type != IMAGE_HDU)
            return fail("the file holds no image", ProblemKind::NotFits);
        result.image.hdu = 2;
        fits_get_img_paramll(fits, 9, &bitpix, &naxis, axes, &status);
        if (status) return fail("cannot read the image header (" + FitsReason(status) + ")");
        if (naxis == 0) return fail("the file holds no image", ProblemKind::NotFits);
    }
    if (naxis == 1)
        return fail("the image has one axis only; a drift-scan image has two",
                    ProblemKind::NotFits);
    if (naxis > 3 || (naxis == 3 && axes[2] != 1)) {
        const bool colour = naxis == 3 && axes[2] == 3;
        return fail(colour ? "this is a colour image (three planes); convert it to one plane"
                           : "this is a data cube with " + std::to_string(axes[2]) +
                                 " planes; only a single image can be measured",
                    ProblemKind::NotFits);
    }
    if (axes[0] < 1 || axes[1] < 1) return fail("the image is empty", ProblemKind::NotFits);
    const LONGLONG pixels = axes[0] * axes[1];
    if (axes[0] > std::numeric_limits<int>::max() || axes[1] > std::numeric_limits<int>::max() ||
        pixels > options.maxPixels)
        return fail("the image has " + std::to_string(axes[0]) + " x " + std::to_string(axes[1]) +
                    " pixels, more than the " + std::to_string(options.maxPixels) +
                    " that can be measured",
                    ProblemKind::TooLarge);

    if (available >= 0) {
        LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
        fits_get_hduaddrll(fits, &headStart, &dataStart, &dataEnd, &status);
        if (status || dataEnd > available)
            return fail("the file is cut short: its pixels run past its end");
    }

    // Header cards of the image HDU.
    int keys = 0;
    fits_get_hdrspace(fits, &keys, nullptr, &status);
    for (int k = 1; k <= keys && !status; ++k) {
        char key[FLEN_KEYWORD] = {};
        char value[FLEN_VALUE] = {};
        char comment[FLEN_COMMENT] = {};
        fits_read_keyn(fits, k, key, value, comment, &status);
        if (status) break;
        std::string upper = key;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper.empty() || upper == "COMMENT" || upper == "HISTORY") continue;
        result.image.header.push_back({upper, TrimValue(value)});
    }
    if (status) return fail("cannot read the header (" + FitsReason(status) + ")");

    Image& image = result.image;
    image.width = static_cast<int>(axes[0]);
    image.height = static_cast<int>(axes[1]);
    image.bitpix = bitpix;
    try {
        image.pixels.resize(static_cast<size_t>(pixels));
    } catch (const std::bad_alloc&) {
        return fail("not enough memory for " + std::to_string(pixels) + " pixels",
                    ProblemKind::TooLarge);
    }

    // Blocks of whole overview rows, so that progress can be shown and a cancel honoured.
    // cfitsio converts straight into the image's floats (BZERO/BSCALE applied) and puts NaN
    // for BLANK values and for NaN or infinite pixels: no conversion pass of our own. While
    // it reads a block, a second thread sums the block before into the overview, and a third
    // has the kernel supply the pages further on.
    const int f = OverviewFactor(image.width, image.height);
    image.overviewFactor = f;
    image.overviewWidth = (image.width + f - 1) / f;
    image.overviewHeight = (image.height + f - 1) / f;
    // Every cell is written by the overview maker: the overview is not zeroed first.
    try {
        image.overview.resize(static_cast<size_t>(image.overviewWidth) * image.overviewHeight);
    } catch (const std::bad_alloc&) {
        return fail("not enough memory for " + std::to_string(pixels) + " pixels",
                    ProblemKind::TooLarge);
    }
    const LONGLONG rowsPerBlock =
        std::max<LONGLONG>(f, (std::max<LONGLONG>(1, (1 << 17) / axes[0]) / f) * f);
    float nulval = std::numeric_limits<float>::quiet_NaN();
    std::string problem;
    bool cancelled = false;
    {
        PagesAhead pages(image.pixels.data(), image.pixels.size() * sizeof(float));
        OverviewMaker overview(image, nulval);
        for (LONGLONG row = 1; row <= axes[1]; row += rowsPerBlock) {
            if (options.cancel && options.cancel->load()) {
                cancelled = true;
                break;
            }
            const LONGLONG rows = std::min(rowsPerBlock, axes[1] - row + 1);
            const LONGLONG count0 = rows * axes[0];
            LONGLONG first[3] = {1, row, 1};
            int anyNull = 0;
            float* block = image.pixels.data() + (row - 1) * axes[0];
            // Float files need no null check from cfitsio (a slow path of its own): NaN stays
            // NaN, and the overview maker finds infinities along with the NaNs.
            fits_read_pixll(fits, TFLOAT, first, count0, bitpix < 0 ? nullptr : &nulval, block,
                            &anyNull, &status);
            // Values beyond the float range (only a BITPIX -64 or a scaled 64-bit image can
            // hold them) come clamped to +-FLT_MAX; nothing a trail can be measured in.
            if (status == NUM_OVERFLOW) {
                status = 0;
                fits_clear_errmsg();
            }
            if (status) {
                problem = "cannot read the pixels (" + FitsReason(status) + ")";
                break;
            }
            overview.Publish(row - 1 + rows);
            if (options.progress)
                options.progress(static_cast<double>(row - 1 + rows) /
                                 static_cast<double>(axes[1]));
        }
        // Both helpers are done with the image when they go out of scope here.
    }
    if (cancelled) {
        result = ReadResult{};
        result.cancelled = true;
        result.problem = name + ": reading was cancelled";
        result.image.name = name;
        return result;
    }
    if (!problem.empty()) return fail(problem);
    result.ok = true;
    return result;
}

} // namespace

template <class T> T* PixelAllocator<T>::allocate(size_t n)
{
    const size_t bytes = n * sizeof(T);
    constexpr size_t kHuge = size_t(2) << 20;
    if (bytes < 2 * kHuge) return static_cast<T*>(::operator new(bytes));
    const size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    void* p = std::aligned_alloc(kHuge, rounded);
    if (!p) throw std::bad_alloc();
    ::madvise(p, rounded, MADV_HUGEPAGE);
    return static_cast<T*>(p);
}

template <class T> void PixelAllocator<T>::deallocate(T* p, size_t n) noexcept
{
    if (n * sizeof(T) < 2 * (size_t(2) << 20))
        ::operator delete(p);
    else
        std::free(p);
}

template struct PixelAllocator<float>;
template struct PixelAllocator<double>;
template struct PixelAllocator<int>; // the trail search's vote counts

const std::string* Image::Card(const std::string& key) const
{
    for (const HeaderCard& card : header)
        if (card.key == key) return &card.value;
    return nullptr;
}

ReadResult ReadImage(const std::filesystem::path& path, const ReadOptions& options)
{
    const std::string name = path.string();
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        ReadResult r;
        r.problem = name + ": the file does not exist";
        r.kind = ProblemKind::CannotOpen;
        r.image.name = name;
        return r;
    }
    if (std::filesystem::is_directory(path, error)) {
        ReadResult r;
        r.problem = name + ": this is a folder, not a FITS file";
        r.kind = ProblemKind::CannotOpen;
        r.image.name = name;
        return r;
    }
    std::ifstream raw;
    const fitsbytes::ReadAt bytes = [&raw, &path](uint64_t offset, char* out, size_t size) {
        if (!raw.is_open()) raw.open(path, std::ios::binary);
        raw.clear();
        raw.seekg(static_cast<std::streamoff>(offset));
        if (!raw) return size_t(0);
        raw.read(out, static_cast<std::streamsize>(size));
        return static_cast<size_t>(raw.gcount());
    };
    // A file that begins with a compressed extension would be parsed on opening.
    if (options.refuseCompressed && fitsbytes::HeaderAtHoldsZimage(bytes, 0)) return Compressed(name);
    FitsCloser closer;
    int status = 0;
    // The disk-file entry point takes the name literally: brackets in a name are not
    // cfitsio's extended syntax here. A leading '-' would mean standard input.
    std::string literal = name;
    if (!literal.empty() && literal[0] == '-') literal = "./" + literal;
    fits_open_diskfile(&closer.file, literal.c_str(), READONLY, &status);
    if (status) {
        closer.file = nullptr;
        ReadResult r;
        r.image.name = name;
        // cfitsio says "could not open" for a file it cannot read as FITS at all too.
        const bool readable = std::ifstream(path, std::ios::binary).good();
        r.problem = name + ": " + (readable ? std::string("not a FITS file") : "cannot be opened");
        r.kind = readable ? ProblemKind::NotFits : ProblemKind::CannotOpen;
        fits_clear_errmsg();
        return r;
    }
    return ReadOpened(closer.file, name, options, bytes);
}

ReadResult ReadImageFromMemory(const void* data, size_t size, const std::string& name,
                               const ReadOptions& options)
{
    // cfitsio gets a private copy, padded with zeros to whole 2880-byte FITS blocks: its
    // memory driver reads the last block whole and would run past a shorter buffer.
    std::vector<char> copy(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    copy.resize((size + 2879) / 2880 * 2880 + 2880, '\0');
    void* buffer = copy.data();
    size_t bufferSize = copy.size();
    const fitsbytes::ReadAt bytes = [&copy](uint64_t offset, char* out, size_t n) {
        if (offset >= copy.size()) return size_t(0);
        const size_t got = static_cast<size_t>(std::min<uint64_t>(n, copy.size() - offset));
        std::memcpy(out, copy.data() + offset, got);
        return got;
    };
    if (options.refuseCompressed && fitsbytes::HeaderAtHoldsZimage(bytes, 0)) return Compressed(name);
    FitsCloser closer;
    int status = 0;
    if (bufferSize == 0) {
        ReadResult r;
        r.image.name = name;
        r.problem = name + ": the file is empty";
        r.kind = ProblemKind::NotFits;
        return r;
    }
    fits_open_memfile(&closer.file, name.c_str(), READONLY, &buffer, &bufferSize, 0, nullptr,
                      &status);
    if (status) {
        closer.file = nullptr;
        ReadResult r;
        r.image.name = name;
        r.problem = name + ": not a FITS file";
        r.kind = ProblemKind::NotFits;
        fits_clear_errmsg();
        return r;
    }
    return ReadOpened(closer.file, name, options, bytes,
                      static_cast<LONGLONG>((size + 2879) / 2880 * 2880));
}

} // namespace lumentrace::trail
