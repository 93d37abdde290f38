/*
 * Makes a new set of four pictures at each call, so viewers share none.
 */
#include "test_viewer.h"

namespace plix::test {

BuiltInPictures testPictures() {
    return {std::make_shared<SolidPicture>(48, 48), std::make_shared<SolidPicture>(160, 151),
            std::make_shared<SolidPicture>(242, 80), std::make_shared<SolidPicture>(160, 120, 0xFFC0C0C0u)};
}

}  // namespace plix::test
