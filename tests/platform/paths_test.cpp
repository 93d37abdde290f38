// Trimming and joining folder paths.
#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"

using namespace plix;

// Only the forward slash is trimmed, so "a\" keeps its end. A path of nothing but slashes keeps
// one, since an empty result would no longer name the root.
TEST(Paths, TrailingSlashesTrimmedDownToTheRoot) {
    struct Case { const char* path; const char* trimmed; };
    for (const Case& c : {Case{"/home/", "/home"}, Case{"/home//", "/home"}, Case{"/home", "/home"},
                          Case{"/", "/"}, Case{"///", "/"}, Case{"", ""}, Case{"a\\", "a\\"},
                          Case{"/a/b/", "/a/b"}})
        EXPECT_EQ(trimTrailingSlashes(c.path), c.trimmed) << c.path;
}

// Both kinds of slash are trimmed here, except the one right after a drive letter and colon: of
// the two in "C:\\" one stays, while "Cx\" loses its only one.
TEST(Paths, TheFolderAFileListPathStandsFor) {
    struct Case { const char* path; const char* folder; };
    for (const Case& c : {Case{"/p", "/p"}, Case{"/p/", "/p"}, Case{"/p\\/", "/p"}, Case{"/", "/"},
                          Case{"//", "/"}, Case{"C:\\", "C:\\"}, Case{"C:\\\\", "C:\\"}, Case{"C:/", "C:/"},
                          Case{"C:\\pics\\", "C:\\pics"}, Case{"C:", "C:"}, Case{"Cx\\", "Cx"}, Case{"", ""}})
        EXPECT_EQ(folderOfPath(c.path), c.folder) << c.path;
}

// A separator is added only when the folder does not already end in one of either kind; an empty
// folder adds none, leaving the name relative.
TEST(Paths, JoiningNeverDoublesTheSeparator) {
    struct Case { const char* folder; const char* name; const char* joined; };
    for (const Case& c : {Case{"/", "a.bmp", "/a.bmp"}, Case{"/p", "a.bmp", "/p/a.bmp"}, Case{"/p/", "a.bmp", "/p/a.bmp"},
                          Case{"C:\\", "a.bmp", "C:\\a.bmp"}, Case{"", "a.bmp", "a.bmp"}})
        EXPECT_EQ(joinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
}
