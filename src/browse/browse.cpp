// Following the chosen drive and folder, filling the ordered list FILE2 in
// listing order or newest first, and the saved folder position.
#include "browse.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "timed/timed.h"

namespace plix::browse {

namespace {

// The names sorted by modification time, newest first; equal times keep the
// order they are given in. Each file's time is read once, fresh from the file
// system; a file that has gone by then is left out. The order depends on the
// files alone, so the reference file beside the program is never read.
std::vector<std::string> newestFirst(const IFileSystem& fs, const std::string& folder,
                                     const std::vector<std::string>& names) {
    struct Timed {
        FileTime time;
        std::size_t index;
    };
    std::vector<Timed> timed;
    timed.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        if (auto t = fs.modifiedTime(joinPath(folder, names[i]))) timed.push_back({*t, i});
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

}  // namespace

void drive1Change(Viewer& v) { v.form.Dir1.setPath(v.form.Drive1.drive()); }

void dir1Change(Viewer& v) {
    Form1& f = v.form;
    // A folder that cannot be read lists as empty.
    f.File1.setPath(f.Dir1.path());
    v.store.dropReadAhead();  // the neighbours were the old folder's
    v.animation.stop();
    f.FILE2.setVisible(false);
    f.Picture2.setVisible(true);
    const std::vector<std::string>& listed = f.File1.items();
    // The old entries give way to the new ones in one go, nothing selected.
    if (f.jun.value() == 1 && !listed.empty())
        f.FILE2.setItems(newestFirst(v.services.files, f.File1.path(), listed));
    else
        f.FILE2.setItems(listed);
    f.Label2.setCaption(zeroBasedCounter(f.FILE2));
    timed::showBadgeKeepCountdown(v);
    f.FILE2.setVisible(true);
    f.File1.setVisible(false);
}

void command3Click(Viewer& v, int index) {
    Form1& f = v.form;
    ISettings& settings = v.services.settings;
    if (index == 0) {
        // Both in one write: a folder is never saved beside a drive that was not.
        settings.write(kSettingsApp, kSettingsSection,
                       {{"folda1", f.Drive1.drive()}, {"folda2", f.Dir1.path()}});
    } else if (index == 1) {
        // A drive text that names no volume (the default "c:\" among them)
        // and a folder that is empty or gone leave the folder panel alone.
        f.Drive1.setDrive(settings.read(kSettingsApp, kSettingsSection, "folda1", "c:\\"));
        // The saved folder is a folder even when it is a volume's root, whose
        // path is also that volume's drive text. A value that is no absolute
        // path (a hand-edited file, a NUL the file system would cut the path
        // at) is taken as a folder that no longer exists.
        const std::string folder = settings.read(kSettingsApp, kSettingsSection, "folda2", "");
        if (usableFolder(folder)) f.Dir1.setFolder(folder);
    }
}

}  // namespace plix::browse
