#pragma once
// FITS headers read from the raw bytes, without cfitsio: enough to tell whether cfitsio
// would parse a tile-compressed header on the way to the image. cfitsio 4.2.0 can crash
// while it parses such a header (an integer keyword of 29 characters or more, ZTILEn = 0),
// so this decision must never go through cfitsio itself.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace lumentrace::trail::fitsbytes {

// Copies up to `size` bytes from `offset` of the file into `out`; returns how many it could
// (fewer at the end of the file).
using ReadAt = std::function<size_t(uint64_t offset, char* out, size_t size)>;

// True when the header that starts at `offset` holds a ZIMAGE card whose value is not F:
// in an extension cfitsio takes that for a compressed image and parses its Z keywords. A
// header cut short is judged on the cards it has; one too long to scan counts as holding it.
bool HeaderAtHoldsZimage(const ReadAt& read, uint64_t offset);

// True when the first HDU or the first extension holds a ZIMAGE card that is not F, and
// also when the first extension cannot be located (the primary header's sizes do not
// parse) or a header runs on past the scan's bound: in doubt the image is taken for
// compressed and read in a child. False for bytes that do not begin as FITS.
bool MayBeTileCompressed(const ReadAt& read);

} // namespace lumentrace::trail::fitsbytes
