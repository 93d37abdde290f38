/*
 * Builds the solid pictures a viewer starts with and finds its controls by walking the container
 * tree.
 */
#include "test_viewer.h"

namespace plix::test {

BuiltInPictures testPictures() {
    return {std::make_shared<SolidPicture>(48, 48), std::make_shared<SolidPicture>(160, 151),
            std::make_shared<SolidPicture>(242, 80), std::make_shared<SolidPicture>(160, 120, 0xFFC0C0C0u)};
}

// Depth-first: a child is checked before its own contents, so the first match wins over later
// duplicates.
Control* controlNamed(const Container& container, std::string_view name, int index) {
    for (Control* child : container.children()) {
        if (child->name() == name && child->index() == index) return child;
        if (auto* inner = dynamic_cast<const Container*>(child))
            if (Control* found = controlNamed(*inner, name, index)) return found;
    }
    return nullptr;
}

}  // namespace plix::test
