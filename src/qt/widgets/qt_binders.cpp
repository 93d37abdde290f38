/*
 * Passes a control's property changes to the hooks its binder installed, and finds that binder by
 * the control's kind.
 */
#include "qt_binders.h"

#include <array>
#include <utility>

namespace plix::qt {

void Binding::showProperty(Prop p) {
    sync([&] {
        // Either hook may be unset, as bindPanel sets neither; the call then shows nothing.
        if (p == Prop::Geometry) {
            if (placeWidget) placeWidget();
        } else if (follow) {
            follow(p);
        }
    });
}

Binder binderFor(Kind kind) {
    static const std::array<std::pair<Kind, Binder>, 12> table{{
        {Kind::Panel, bindPanel},
        {Kind::Label, bindLabel},
        {Kind::PictureView, bindPictureView},
        {Kind::Button, bindButton},
        {Kind::CheckBox, bindCheckBox},
        {Kind::ComboBox, bindComboBox},
        {Kind::List, bindList},
        {Kind::FileList, bindList},
        {Kind::FolderList, bindFolderList},
        {Kind::DriveList, bindDriveList},
        {Kind::HScrollBar, bindScrollBar},
        {Kind::VScrollBar, bindScrollBar},
    }};
    for (const auto& [k, binder] : table)
        if (k == kind) return binder;
    // A kind without a row gets an empty binder, which must not be called.
    return nullptr;
}

}  // namespace plix::qt
