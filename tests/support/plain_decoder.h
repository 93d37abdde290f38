#pragma once
// The imaging library's decoder without a toolkit: GIF, JPEG, PNG, WebP, AVIF
// and JPEG XL decode; BMP and ICO, read by the toolkit's readers, end after
// their rules ("no reader for ..."). It counts in a
// memory budget made before it and gone after it, of the viewer's size unless
// told otherwise.
#include <cstddef>
#include <memory>

#include "imaging/decoder.h"
#include "platform/services.h"

namespace plix::test {

// A budget for a decoder that derives from it first: made before the decoder
// and gone after it.
struct BudgetFirst {
    explicit BudgetFirst(std::size_t bytes) : budget(bytes) {}
    MemoryBudget budget;
};

class PlainDecoder : private BudgetFirst, public imaging::Decoder {
public:
    explicit PlainDecoder(imaging::DecodeLimits limits = imaging::DecodeLimits(), std::size_t budgetBytes = kReadAheadBytes)
        : BudgetFirst(budgetBytes),
          imaging::Decoder(limits, budget, 1.0, {}, std::make_shared<imaging::PixelPictures>()) {}
};

}  // namespace plix::test
