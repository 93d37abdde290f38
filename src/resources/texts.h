#pragma once
// The viewer's fixed texts.
#include <string>

#include "platform/services.h"

namespace plix::texts {

extern const char* const kDesignCaption;   // the window's caption before the marquee starts
extern const char* const kHelpBody;        // the key help, 140 characters
std::string helpTextA();                   // shown after opening from the plain file list
std::string helpTextB();                   // shown after opening from the ordered list
// The start-up marquee text around the two contact addresses.
std::string introText(const std::string& mail, const std::string& homepage);
std::string introText();                   // with the addresses the build was configured with

// What an assistive tool (a screen reader) hears the window and the picture
// called: the program and the file on show, and the picture view while no
// file is on show.
extern const char* const kProgramName;     // "PLIX"
extern const char* const kNoPictureName;   // the picture view before a file is opened
std::string windowName(const std::string& fileName);  // "PLIX — name.jpg"; "PLIX" for no name

// What the person is told when the saved place cannot be saved or read:
// "位置を保存できませんでした: <reason>" and "位置を読み込めませんでした: <reason>".
std::string positionNotSaved(SettingsFault fault);
std::string positionNotRead(SettingsFault fault);
std::string settingsFaultText(SettingsFault fault);  // the reason alone

}  // namespace plix::texts
