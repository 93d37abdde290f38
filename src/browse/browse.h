#pragma once
// Following the chosen drive and folder, filling the ordered list, and the
// saved folder position.
#include "form/form1.h"

namespace plix::browse {

void drive1Change(Viewer& v);
void dir1Change(Viewer& v);
void command3Click(Viewer& v, int index);  // 0 save, 1 restore

inline constexpr const char* kSettingsApp = "PLIX";
inline constexpr const char* kSettingsSection = "TAWREN";

}  // namespace plix::browse
