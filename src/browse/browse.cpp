// Following the chosen drive and folder, filling the ordered list FILE2 in
// listing order or newest first, and the saved folder position.
#include "browse.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "resources/texts.h"
#include "timed/timed.h"

namespace plix::browse {

namespace {

// The names sorted by modification time, newest first; equal times keep the
// order they are given in. A file that had gone when its time was read is
// left out. The order depends on the files alone, so the reference file
// beside the program is never read.
std::vector<std::string> newestFirst(const std::vector<std::string>& names, const IFileQueries::Times& times) {
    struct Timed {
        FileTime time;
        std::size_t index;
    };
    std::vector<Timed> timed;
    timed.reserve(names.size());
    for (std::size_t i = 0; i < names.size() && i < times.size(); ++i)
        if (times[i]) timed.push_back({*times[i], i});
    std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.time > b.time; });
    std::vector<std::string> ordered;
    ordered.reserve(timed.size());
    for (const Timed& t : timed) ordered.push_back(names[t.index]);
    return ordered;
}

// A saved folder the folder panel can go to: an absolute path, whole.
bool usableFolder(const std::string& s) {
    return !s.empty() && s.front() == '/' && s.find('\0') == std::string::npos;
}

// The lists wait for what a folder change still has to read.
void showWaiting(Form1& f, bool waiting) {
    f.File1.setBusy(waiting);
    f.FILE2.setBusy(waiting);
}

// The second half of a folder change, once the folder's files are in their
// order: the old entries give way to the new ones in one go, nothing selected.
void fillLists(Viewer& v, FileListing listing, std::vector<std::string> ordered) {
    Form1& f = v.form;
    showWaiting(f, false);
    f.File1.setListing(std::move(listing));
    v.shown.newFolder();  // the neighbours were the old folder's
    f.FILE2.setVisible(false);
    f.FILE2.setItems(std::move(ordered));
    f.Label2.setCaption(zeroBasedCounter(f.FILE2));
    timed::showBadgeKeepCountdown(v);
    f.FILE2.setVisible(true);
    f.File1.setVisible(false);
}

}  // namespace

void drive1Change(Viewer& v) { v.form.Dir1.setPath(v.form.Drive1.drive()); }

// The first half runs at once; the lists are filled once the folder's files
// are in order, which newest first takes reading their times. Until then the
// old entries stay, and whatever runs over them goes on; a later change drops
// the times still to read.
void dir1Change(Viewer& v) {
    Form1& f = v.form;
    v.folderTimes.drop();
    f.Picture2.setVisible(true);
    FileListing listing = FileList::listingOf(f.Dir1.path(), f.Dir1.entries(), f.File1.pattern());
    if (f.jun.value() != 1 || listing.listed.empty()) {
        std::vector<std::string> names = listing.listed;
        fillLists(v, std::move(listing), std::move(names));
        return;
    }
    std::vector<std::string> paths;
    paths.reserve(listing.listed.size());
    for (const std::string& name : listing.listed) paths.push_back(joinPath(f.Dir1.path(), name));
    v.folderTimes.ask<IFileQueries::Times>(
        [&paths](IFileQueries& files, IFileQueries::Answer<IFileQueries::Times> done) {
            return files.modifiedTimes(std::move(paths), std::move(done));
        },
        [&v, listing = std::move(listing)](IFileQueries::Times times) mutable {
            std::vector<std::string> ordered = newestFirst(listing.listed, times);
            fillLists(v, std::move(listing), std::move(ordered));
        });
    showWaiting(f, v.folderTimes.waiting());
}

void command3Click(Viewer& v, int index) {
    Form1& f = v.form;
    ISettings& settings = v.services.settings;
    if (index == 0) {
        // Both in one write: a folder is never saved beside a drive that was not.
        // A save that fails is told, with its reason, beside the window.
        settings.write(kSettingsApp, kSettingsSection, {{"folda1", f.Drive1.drive()}, {"folda2", f.Dir1.path()}},
                       v.lifeline.guard([&v](SettingsFault fault) {
                           v.services.messages.tell(texts::positionNotSaved(fault));
                       }));
    } else if (index == 1) {
        // Applied when read, unless the folder panel has been sent elsewhere meanwhile.
        const std::uint64_t asked = f.Dir1.requests();
        settings.read(kSettingsApp, kSettingsSection, {{"folda1", "c:\\"}, {"folda2", ""}},
                      v.lifeline.guard([&v, asked](ISettings::Values values, SettingsFault fault) {
                          // A file that cannot be read is told, and the folder panel left alone.
                          if (fault != SettingsFault::None) v.services.messages.tell(texts::positionNotRead(fault));
                          else if (v.form.Dir1.requests() == asked && values.size() == 2)
                              restore(v, values[0], values[1]);
                      }));
    }
}

void restore(Viewer& v, const std::string& drive, const std::string& folder) {
    Form1& f = v.form;
    // A drive text that names no volume (the default "c:\") and a folder
    // that is empty or gone leave the folder panel alone.
    f.Drive1.setDrive(drive);
    // The saved folder is a folder even when it is a volume's root, whose
    // path is also that volume's drive text. A value that is no absolute
    // path (a hand-edited file, a NUL the file system would cut the path
    // at) is taken as a folder that no longer exists.
    if (usableFolder(folder)) f.Dir1.setFolder(folder);
}

}  // namespace plix::browse
