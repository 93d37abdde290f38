/*
 * Builds the Japanese texts shown to the user: help, introduction, window name and settings
 * faults. Fixed wording is held as literals, and the functions join it with run-time parts into
 * new strings that the caller owns.
 */
#include "texts.h"

#ifndef PLIX_FEEDBACK_MAIL
#define PLIX_FEEDBACK_MAIL "feedback@example.org"
#endif
#ifndef PLIX_HOMEPAGE
#define PLIX_HOMEPAGE "https://example.org/plix/"
#endif

namespace plix::texts {

// A macro, not a constant, so that it merges with the string literals beside it.
#define IDEO "\u3000"

const char* const kDesignCaption =
    "画像見れます(.bmp .gif .jpg)(画像クリックでウインドウが消えます／出ます) バグあるかもしれません";

const char* const kHelpBody =
    "簡単基本操作：カーソルキー&pageup-down（縦）&Home End（横）：画面のスクロール (１or Ins)" IDEO "ＯＲ" IDEO
    "(０ or Del)：他のファイルも見る" IDEO "Ｆ９：おわります" IDEO "－：メニューを出す(メニュー２つ閉じたときに有効)" IDEO
    "s:クリップボードに保管 t：タイマー機能";

namespace {
// The count must not be negative: the cast would turn -1 into a huge size and the string
// constructor would throw.
std::string helpText(int trailingSpaces) {
    return std::string(IDEO) + std::string(10, ' ') + kHelpBody + std::string(static_cast<std::size_t>(trailingSpaces), ' ');
}
}  // namespace

std::string helpTextA() { return helpText(7); }
std::string helpTextB() { return helpText(8); }

std::string introText(const std::string& mail, const std::string& homepage) {
    return std::string(kDesignCaption) + "   感想のメールを送ってくれると嬉しいな" IDEO "メールはこちら→" + mail +
           IDEO "ホームページもみよう→" + homepage + IDEO IDEO "･･･     ";
}

std::string introText() { return introText(PLIX_FEEDBACK_MAIL, PLIX_HOMEPAGE); }

const char* const kProgramName = "PLIX";
const char* const kNoPictureName = "画像なし";

// An empty file name gives the bare program name, without the dash.
std::string windowName(const std::string& fileName) {
    if (fileName.empty()) return kProgramName;
    return std::string(kProgramName) + " — " + fileName;
}

std::string settingsFaultText(SettingsFault fault) {
    switch (fault) {
    case SettingsFault::None: return "";
    case SettingsFault::Locked: return "設定ファイルがロックされています";
    case SettingsFault::FolderNotWritable: return "設定フォルダーに書き込めません";
    case SettingsFault::NotRegularFile: return "設定ファイルが通常のファイルではありません";
    case SettingsFault::TooLarge: return "設定ファイルが大きすぎます";
    case SettingsFault::DiskFull: return "ディスクがいっぱいです";
    case SettingsFault::Unreadable: return "設定ファイルを読み取れません";
    case SettingsFault::Damaged: return "設定ファイルが壊れています";
    case SettingsFault::Failed: break;
    }
    // Reached by Failed and by a value outside the enumerators; the switch has no default, so
    // compilers can warn when a new fault lacks a case.
    return "設定ファイルの読み書きに失敗しました";
}

// With None the message ends after the colon and space.
std::string positionNotSaved(SettingsFault fault) { return "位置を保存できませんでした: " + settingsFaultText(fault); }
std::string positionNotRead(SettingsFault fault) { return "位置を読み込めませんでした: " + settingsFaultText(fault); }

}  // namespace plix::texts
