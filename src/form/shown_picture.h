#pragma once
// The picture on show: the store that holds it and reads its neighbours
// ahead, the animation that plays its frames, the way the person travels
// through the ordered list, and a copy asked for before it was whole.
#include <functional>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "form/animation_player.h"
#include "form/picture_store.h"
#include "platform/services.h"

namespace plix {

// Single-threaded, on the window's thread.
class ShownPicture {
public:
    // The animation plays in `view`.
    ShownPicture(const Services& services, PictureView& view);
    ShownPicture(const ShownPicture&) = delete;
    ShownPicture& operator=(const ShownPicture&) = delete;

    // The file at path is to be shown (the store's open, with the files in
    // `ahead` read ahead): the frame on show stays, still, until its picture
    // comes, and a copy asked for of the picture before is not made.
    PictureStore::Opened open(const std::string& path, std::vector<std::string> ahead, const Viewport& view,
                              PictureStore::Arrived then);
    // The view shows `first`, the picture of the file at path: the frames
    // after it follow when it has several.
    void play(PicturePtr first, const std::string& path);
    // A copy of the picture on show goes to the clipboard: now when it is
    // whole, else once the whole has come (never a part).
    void copy(const PicturePtr& picture);
    // More of the picture on show has come: the copy asked for is made once
    // it is whole.
    void refined(const PicturePtr& picture);
    // A new folder is listed: the neighbours read ahead were the old
    // folder's, and the animation stops at the frame on show.
    void newFolder();
    // The screen's ratio has changed: the pictures held and the frames take
    // the new one (the view's picture is the caller's to change).
    void setPixelRatio(double ratio);
    // What the store holds of the picture on show: whole, or partial.
    PicturePtr held() const;

    // Which way the person moves to the entry at index of the ordered list:
    // the way of the step that opens it; for an entry picked in the list,
    // from the entry opened before to this one (as before when that one is
    // not where it was any more: the list was filled anew); as before for
    // anything else. +1 forwards, -1 backwards.
    int travelTo(const ListBox& list, int index, bool picked);
    // The picture opened is not in the ordered list.
    void offList() { travel_.index = -1; }
    // One step through the ordered list, `direction` its way, made by
    // `choose`: whatever opens inside it travels that way.
    void step(int direction, const std::function<void()>& choose);

    PictureStore& store() { return store_; }
    const PictureStore& store() const { return store_; }
    const AnimationPlayer& animation() const { return animation_; }

private:
    // Where the last open was in the ordered list, and which way the person
    // moves through it: what is decoded ahead follows that way.
    struct Travel {
        int index = -1;     // -1: not in the list
        std::string name;   // the entry there, so that a list filled anew is noticed
        int direction = 1;  // +1 forwards, -1 backwards
        int asked = 0;      // the way of the step under way; 0: no step
    };

    IClipboard& clipboard_;
    PictureStore store_;        // the picture on show, the ones decoded ahead
    AnimationPlayer animation_; // the frames of the picture on show, when it has several
    Travel travel_;
    // The copy of the picture on show asked for: none, or one to be made
    // once it is whole (it was asked for while the picture was partial).
    enum class Copy { NotAsked, WhenWhole };
    Copy copy_ = Copy::NotAsked;
};

}  // namespace plix
