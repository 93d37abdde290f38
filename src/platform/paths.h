#pragma once
// Folder paths as the lists and the viewer join and compare them.
#include <string>
#include <string_view>

namespace plix {

// The path without its trailing '/', a lone "/" kept whole: "/home//" -> "/home".
std::string trimTrailingSlashes(std::string_view path);

// The folder a file list's path stands for when names are joined to it:
// trailing separators ('/' or '\') dropped, a root ("/", "C:\") kept whole.
std::string folderOfPath(std::string_view path);

// The folder and the name with one separator between them, never a doubled one.
std::string joinPath(const std::string& folder, const std::string& name);

}  // namespace plix
