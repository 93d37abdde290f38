/*
 * Keeps the store, the animation and the clipboard in step for the picture on show. Opening a file
 * ends what the picture before left playing or pending, play animates what the store gives for the
 * path, and refined finishes a postponed copy. Separately, travelTo tracks the direction of
 * travel.
 */
#include "shown_picture.h"

#include <utility>

namespace plix {

ShownPicture::ShownPicture(const Services& s, PictureView& view)
    : clipboard_(s.clipboard), store_(s.loader, s.files, s.budget), animation_(s.scheduler, view, s.budget) {}

PictureStore::Opened ShownPicture::open(const std::string& path, std::vector<std::string> ahead, const Viewport& view,
                                        PictureStore::Arrived then) {
    animation_.stop();
    copy_ = Copy::NotAsked;
    return store_.open(path, std::move(ahead), view, std::move(then));
}

void ShownPicture::play(PicturePtr first, const std::string& path) {
    animation_.play(std::move(first), store_.animation(path));
}

void ShownPicture::copy(const PicturePtr& picture) {
    if (isWhole(*picture)) clipboard_.setPicture(picture);
    else copy_ = Copy::WhenWhole;
}

void ShownPicture::refined(const PicturePtr& picture) {
    if (copy_ == Copy::WhenWhole && isWhole(*picture)) {
        // Cleared once served, so later calls of refined do not copy again.
        copy_ = Copy::NotAsked;
        clipboard_.setPicture(picture);
    }
}

void ShownPicture::newFolder() {
    store_.dropReadAhead();
    animation_.stop();
}

void ShownPicture::setPixelRatio(double ratio) {
    animation_.setPixelRatio(ratio);
    store_.setPixelRatio(ratio);
}

PicturePtr ShownPicture::held() const { return store_.picture(store_.shownPath()); }

int ShownPicture::travelTo(const ListBox& list, int index, bool picked) {
    Travel& t = travel_;
    if (t.asked != 0) t.direction = t.asked;
    else if (picked && t.index >= 0 && t.index != index && list.list(t.index) == t.name)
        t.direction = index > t.index ? 1 : -1;
    t.index = index;
    t.name = list.list(index);
    return t.direction;
}

void ShownPicture::step(int direction, const std::function<void()>& choose) {
    // Set just while choose runs, so travelTo has to be called inside it, not later, to take this
    // way.
    travel_.asked = direction;
    choose();
    travel_.asked = 0;
}

}  // namespace plix
