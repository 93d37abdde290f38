/*
 * Builds a Qt reader for each format row that has no reader, and hands these to the imaging
 * decoder.
 */
#include "qt_decoder.h"

#include <algorithm>

namespace plix::qt {

namespace {

// Rounds up, so one byte over 5 MiB gives 6; the cap keeps the result within int.
int mebibytesAtLeast(std::size_t bytes) { return int(std::min<std::size_t>((bytes + (1 << 20) - 1) >> 20, 1 << 30)); }

}  // namespace

namespace detail {

QtReaders::QtReaders(int limitMiB) {
    for (const imaging::FormatRow& row : imaging::formats()) {
        if (row.reader) continue;
        owned.push_back(std::make_unique<QtImageReader>(row.name, limitMiB));
        readers.emplace(row.name, owned.back().get());
    }
}

}  // namespace detail

QtDecoder::QtDecoder(int limitMiB, MemoryBudget& budget, double screenRatio)
    : QtDecoder(imaging::DecodeLimits::mebibytes(limitMiB), budget, screenRatio) {}

// QtReaders is the first base, so its members exist before Decoder is given them.
QtDecoder::QtDecoder(imaging::DecodeLimits limits, MemoryBudget& budget, double screenRatio, imaging::FileOpener open)
    : detail::QtReaders(mebibytesAtLeast(limits.limitBytes())),
      imaging::Decoder(limits, budget, screenRatio, readers, pictures, colour, std::move(open)) {}

}  // namespace plix::qt
