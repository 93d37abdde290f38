#pragma once
// Following the chosen drive and folder, filling the ordered list, and the
// saved folder position.
#include <string>

#include "form/form1.h"

namespace plix::browse {

void drive1Change(Viewer& v);
void dir1Change(Viewer& v);
void command3Click(Viewer& v, int index);  // 0 save, 1 restore
// The saved drive and folder, once read.
void restore(Viewer& v, const std::string& drive, const std::string& folder);

inline constexpr const char* kSettingsApp = "PLIX";
inline constexpr const char* kSettingsSection = "TAWREN";

}  // namespace plix::browse
