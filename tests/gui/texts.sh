# shellcheck shell=bash
# The viewer's texts that the window tests read back from the title.

IDEO=$'\u3000'
HELP_BODY="簡単基本操作：カーソルキー&pageup-down（縦）&Home End（横）：画面のスクロール (１or Ins)${IDEO}ＯＲ${IDEO}(０ or Del)：他のファイルも見る${IDEO}Ｆ９：おわります${IDEO}－：メニューを出す(メニュー２つ閉じたときに有効)${IDEO}s:クリップボードに保管 t：タイマー機能"

# The help text after opening an entry of the plain file list.
help_text_a() { printf '%s' "${IDEO}          ${HELP_BODY}       "; }

# The help text after opening an entry of the ordered list.
help_text_b() { printf '%s' "${IDEO}          ${HELP_BODY}        "; }

# intro_text MAIL HOMEPAGE: the start-up text.
intro_text() {
  printf '%s' "画像見れます(.bmp .gif .jpg)(画像クリックでウインドウが消えます／出ます) バグあるかもしれません   感想のメールを送ってくれると嬉しいな${IDEO}メールはこちら→$1${IDEO}ホームページもみよう→$2${IDEO}${IDEO}･･･     "
}

# marquee_matches TITLE NAME TEXT: the title is NAME, three spaces and a 70-character
# window onto TEXT written four times.
marquee_matches() {
  local t=$1 name=$2 text=$3
  local quad="$text$text$text$text"
  [[ $t == "$name   "* ]] || return 1
  local rest=${t#"$name   "}
  [ ${#rest} -eq 70 ] || [ ${#text} -lt 70 ] || return 1
  [ -n "$rest" ] && [[ $quad == *"$rest"* ]]
}
