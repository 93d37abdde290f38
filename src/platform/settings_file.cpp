#include "settings_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "utf8.h"

namespace plix {

namespace {

// ================================================================ the text
//
// Keys, sections and values are handled as QSettings handles them: as
// UTF-16 code units (a character past U+FFFF is two of them), decoded from
// UTF-8 as Qt decodes it and encoded back as Qt encodes it.

using Text = std::u16string;
using TextView = std::u16string_view;

// UTF-8 as Qt reads it: a byte order mark at the start is dropped, and every
// byte that begins no whole character stands for U+FFFD.
Text fromUtf8(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return utf8::toUtf16(bytes);
}

// UTF-8 as Qt writes it: a surrogate that is not half of a pair gives '?'.
std::string toUtf8(TextView text) { return utf8::fromUtf16(text); }

// Each byte one code unit of the same value.
Text fromLatin1(std::string_view bytes) {
    Text text;
    text.reserve(bytes.size());
    for (char c : bytes) text.push_back(static_cast<unsigned char>(c));
    return text;
}

// Each code unit one byte; one past 0xFF gives '?'.
std::string toLatin1(TextView text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (char16_t c : text) bytes.push_back(c > 0xFF ? '?' : static_cast<char>(c));
    return bytes;
}

Text fromAscii(std::string_view ascii) { return fromLatin1(ascii); }

bool startsWith(TextView text, std::string_view ascii) {
    if (text.size() < ascii.size()) return false;
    for (std::size_t i = 0; i < ascii.size(); ++i)
        if (text[i] != static_cast<unsigned char>(ascii[i])) return false;
    return true;
}

bool isBlank(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Lower-case hex digits without leading zeros.
std::string hexNumber(unsigned value) {
    static const char hex[] = "0123456789abcdef";
    std::string digits;
    do {
        digits.insert(digits.begin(), hex[value % 16]);
        value /= 16;
    } while (value != 0);
    return digits;
}

// ================================================================ the INI text
//
// Qt's native format on Linux: "[section]" lines, "key=value" lines, ';'
// comments. A logical line runs on past a line break inside double quotes
// or after a backslash, and ends early at a ';' outside quotes. Keys and
// section names escape every character but letters, digits and "_-." as
// %XX or %UXXXX, and '/' (a subgroup) as '\'. Values escape control
// characters, quotes and backslashes C-style and are quoted when they hold
// ';', ',' or '=' or begin or end with a space; an unquoted ',' makes a
// list. Text is UTF-8; bytes that are not are saved as @ByteArray(...) with
// \x escapes, text holding a NUL as @String(...), and text beginning with
// '@' gets a second '@'.

struct RawLine {
    std::size_t begin = 0, size = 0;
    std::ptrdiff_t equals = -1;  // the first '=' outside quotes
    std::size_t end() const { return begin + size; }
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Skips a backslash and the character it escapes (a line break: \r\n or \n\r too).
std::size_t skipEscaped(std::string_view d, std::size_t i) {
    if (i >= d.size()) return i;
    const char c = d[i++];
    if (i < d.size() && ((c == '\n' && d[i] == '\r') || (c == '\r' && d[i] == '\n'))) ++i;
    return i;
}

// The next logical line from pos on, comments and blanks skipped; false when none is left.
bool nextLine(std::string_view d, std::size_t& pos, RawLine& line) {
    std::size_t start = pos;
    while (start < d.size() && isSpace(d[start])) ++start;
    bool inQuotes = false, ended = false;
    std::ptrdiff_t equals = -1;
    std::size_t i = start;
    while (i < d.size() && !ended) {
        const char ch = d[i++];
        if (ch == '=') {
            if (!inQuotes && equals < 0) equals = static_cast<std::ptrdiff_t>(i - 1);
        } else if (ch == '\n' || ch == '\r') {
            if (!inQuotes) ended = true;
        } else if (ch == '\\') {
            i = skipEscaped(d, i);
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (ch == ';') {
            if (i == start + 1) {  // a comment line: skipped with the blanks after it
                while (i < d.size() && d[i] != '\n' && d[i] != '\r') ++i;
                while (i < d.size() && isSpace(d[i])) ++i;
                start = i;
            } else if (!inQuotes) {
                ended = true;
            }
        }
        if (ended) --i;
    }
    pos = i;
    line = {start, i - start, equals};
    return i > start;
}

bool isHexDigit(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string escapeKey(TextView key) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char16_t c : key) {
        if (c == '/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '-' || c == '.') {
            out += static_cast<char>(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += hex[c / 16];
            out += hex[c % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
        }
    }
    return out;
}

// The number of a key's %XX or %UXXXX, its digits read as Qt reads a
// hexadecimal number: up to a NUL, blanks around it, a '+' and a "0x" before
// the digits let through.
std::optional<char16_t> escapedCode(TextView digits) {
    std::size_t begin = 0, end = std::min(digits.find(u'\0'), digits.size());
    while (begin < end && isBlank(digits[begin])) ++begin;
    while (end > begin && isBlank(digits[end - 1])) --end;
    if (begin < end && digits[begin] == '+') ++begin;
    if (end - begin > 2 && digits[begin] == '0' && (digits[begin + 1] == 'x' || digits[begin + 1] == 'X')) begin += 2;
    if (begin == end) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const char16_t c = digits[i];
        if (!isHexDigit(c)) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return static_cast<char16_t>(value);
}

Text unescapeKey(std::string_view raw) {
    const Text in = fromUtf8(raw);
    Text out;
    std::size_t i = 0;
    while (i < in.size()) {
        const char16_t c = in[i];
        if (c == u'\\') {
            out += u'/';
            ++i;
            continue;
        }
        const std::size_t first = (c == u'%' && i + 1 < in.size() && in[i + 1] == u'U') ? i + 2 : i + 1;
        const std::size_t digits = first == i + 2 ? 4 : 2;
        const std::optional<char16_t> code =
            c == u'%' && first + digits <= in.size() ? escapedCode(TextView(in).substr(first, digits)) : std::nullopt;
        if (!code) {
            out += c;
            ++i;
            continue;
        }
        out += *code;
        i = first + digits;
    }
    return out;
}

Text sectionName(std::string_view header) {
    std::size_t begin = 0, end = header.size();
    while (begin < end && isBlank(static_cast<unsigned char>(header[begin]))) ++begin;
    while (end > begin && isBlank(static_cast<unsigned char>(header[end - 1]))) --end;
    const std::string_view name = header.substr(begin, end - begin);
    if (equalsIgnoringAsciiCase(name, "general")) return {};
    if (equalsIgnoringAsciiCase(name, "%general")) return fromAscii(name.substr(1));
    return unescapeKey(name);
}

std::string sectionHeader(TextView name) {
    if (name.empty()) return "[General]";
    const std::string escaped = escapeKey(name);
    if (equalsIgnoringAsciiCase(escaped, "general")) return "[%General]";
    return '[' + escaped + ']';
}

const char* simpleEscape(char16_t c) {
    switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\v': return "\\v";
    case '"': return "\\\"";
    case '\\': return "\\\\";
    default: return nullptr;
    }
}

std::string escapeString(TextView s) {
    const bool utf8 = !(startsWith(s, "@ByteArray(") || startsWith(s, "@Variant("));
    std::string out;
    Text plain;  // a run of characters written as UTF-8 as they are
    const auto flush = [&] {
        out += toUtf8(plain);
        plain.clear();
    };
    bool needsQuotes = false, escapeNextIfDigit = false;
    for (const char16_t c : s) {
        if (c == ';' || c == ',' || c == '=') needsQuotes = true;
        if (escapeNextIfDigit && isHexDigit(c)) {
            flush();
            out += "\\x" + hexNumber(c);
            continue;
        }
        escapeNextIfDigit = false;
        if (c == 0 || simpleEscape(c) || c <= 0x1F || (c >= 0x7F && !utf8)) {
            flush();
            if (const char* e = simpleEscape(c)) out += e;
            else out += c == 0 ? std::string("\\0") : "\\x" + hexNumber(c);
            escapeNextIfDigit = !simpleEscape(c);
        } else if (utf8) {
            plain += c;
        } else {
            out += static_cast<char>(c);
        }
    }
    flush();
    if (needsQuotes || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) out = '"' + out + '"';
    return out;
}

std::string encodeValue(const std::string& value) {
    const Text text = fromUtf8(value);
    if (toUtf8(text) != value)  // not UTF-8: the bytes as they are
        return escapeString(fromAscii("@ByteArray(") + fromLatin1(value) + u')');
    if (text.find(u'\0') != Text::npos) return escapeString(fromAscii("@String(") + text + u')');
    if (!text.empty() && text.front() == u'@') return escapeString(u'@' + text);
    return escapeString(text);
}

// A value's text after its escapes, and its parts when an unquoted ',' made it a list.
struct Unescaped {
    Text text;
    std::vector<Text> parts;
    bool isList = false;
};

void chopSpaces(Text& s, std::size_t limit) {
    while (s.size() > limit && (s.back() == u' ' || s.back() == u'\t')) s.pop_back();
}

// A \x or octal escape from i on (i just past the 'x' or at the first digit).
std::size_t numericEscape(std::string_view d, std::size_t i, int base, Text& out) {
    char16_t value = 0;
    for (; i < d.size(); ++i) {
        const char c = d[i];
        int digit = -1;
        if (c >= '0' && c <= '7') digit = c - '0';
        else if (base == 16 && c >= '8' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) break;
        value = static_cast<char16_t>(value * base + digit);
    }
    out += value;
    return i;
}

// The escape after a backslash at i - 1; returns where the text goes on.
std::size_t unescapeOne(std::string_view d, std::size_t i, Text& out) {
    static const char codes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'},
                                    {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    if (i >= d.size()) return i;
    const char c = d[i];
    for (const auto& code : codes)
        if (c == code[0]) {
            out += static_cast<char16_t>(static_cast<unsigned char>(code[1]));
            return i + 1;
        }
    if (c == 'x') {
        if (i + 1 < d.size() && isHexDigit(static_cast<unsigned char>(d[i + 1])))
            return numericEscape(d, i + 1, 16, out);
        return i + 1;  // "\x" without a digit stands for nothing
    }
    if (c >= '0' && c <= '7') return numericEscape(d, i, 8, out);
    return skipEscaped(d, i);  // a line break goes on, any other character is dropped
}

Unescaped unescapeValue(std::string_view d) {
    Unescaped u;
    bool inQuotes = false, quoted = false;
    std::size_t i = 0;
    const auto skipBlanks = [&] { while (i < d.size() && (d[i] == ' ' || d[i] == '\t')) ++i; };
    skipBlanks();
    std::size_t chopLimit = 0;
    while (i < d.size()) {
        const char c = d[i];
        if (c == '\\') {
            i = unescapeOne(d, i + 1, u.text);
            chopLimit = u.text.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) skipBlanks(), chopLimit = u.text.size();
        } else if (c == ',' && !inQuotes) {
            if (!quoted) chopSpaces(u.text, chopLimit);
            u.isList = true;
            u.parts.push_back(u.text);
            u.text.clear();
            quoted = false;
            ++i;
            skipBlanks();
            chopLimit = 0;
        } else {
            std::size_t j = i + 1;
            while (j < d.size() && d[j] != '\\' && d[j] != '"' && d[j] != ',') ++j;
            u.text += fromUtf8(d.substr(i, j - i));  // each run decoded on its own, as Qt's reader does
            i = j;
        }
    }
    if (!quoted) chopSpaces(u.text, chopLimit);
    if (u.isList) u.parts.push_back(u.text);
    return u;
}

bool hasTypePrefix(TextView s) {
    for (const char* type : {"@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point("})
        if (startsWith(s, type)) return true;
    return false;
}

// The text a stored value stands for; nullopt for an invalid value.
std::optional<std::string> decodeValue(std::string_view raw) {
    Unescaped u = unescapeValue(raw);
    if (u.isList) {  // an unquoted comma typed by hand
        Text joined;
        for (std::size_t n = 0; n < u.parts.size(); ++n) {
            Text& part = u.parts[n];
            if (startsWith(part, "@@")) part.erase(0, 1);
            if (n > 0) joined += u", ";
            joined += part;
        }
        return toUtf8(joined);
    }
    const TextView s = u.text;
    if (startsWith(s, "@") && s.back() == u')') {
        if (startsWith(s, "@ByteArray(")) return toLatin1(s.substr(11, s.size() - 12));
        if (startsWith(s, "@String(")) return toUtf8(s.substr(8, s.size() - 9));
        if (s == u"@Invalid()") return std::nullopt;
        if (hasTypePrefix(s)) return std::string();  // a value of another type: no text
    }
    if (startsWith(s, "@@")) return toUtf8(s.substr(1));
    return toUtf8(s);
}

// ================================================================ the file's layout

// Where each key and section of a file stands, so that a save can change
// the values it writes and leave every other byte as it was.
struct Layout {
    struct Key {
        Text section, key;  // an empty section: the general one
        std::size_t rawBegin, rawEnd;      // everything after the '='
        std::size_t valueBegin, valueEnd;  // the same without the blanks around it
        std::size_t lineBegin;             // the key's first character
    };
    struct Section {
        Text name;             // empty: the general section
        std::size_t insertAt;  // past its last line and that line's break
        std::string lineBreak;  // that line's break; empty at the end of a file without one
        bool hasLine;
    };
    std::vector<Key> keys;
    std::vector<Section> sections;
};

// Where lines go after the logical line that ends at pos: past the rest of
// its physical line (only a comment can follow there) and its line break.
void placeAfter(std::string_view d, std::size_t pos, Layout::Section& section) {
    while (pos < d.size() && d[pos] != '\n' && d[pos] != '\r') ++pos;
    std::size_t end = pos;
    if (end < d.size()) ++end;
    if (end < d.size() && (d[end] == '\n' || d[end] == '\r') && d[end] != d[pos]) ++end;
    section.insertAt = end;
    section.lineBreak = std::string(d.substr(pos, end - pos));
    section.hasLine = true;
}

// A key line's value without the blanks around it, which a new value keeps.
Layout::Key keyOf(std::string_view d, const RawLine& line, const Text& sectionName) {
    std::size_t keyEnd = static_cast<std::size_t>(line.equals);
    while (keyEnd > line.begin && (d[keyEnd - 1] == ' ' || d[keyEnd - 1] == '\t')) --keyEnd;
    const std::size_t rawBegin = static_cast<std::size_t>(line.equals) + 1;
    std::size_t begin = rawBegin, end = line.end();
    while (begin < end && (d[begin] == ' ' || d[begin] == '\t')) ++begin;
    while (end > begin && (d[end - 1] == ' ' || d[end - 1] == '\t')) --end;
    return {sectionName, unescapeKey(d.substr(line.begin, keyEnd - line.begin)), rawBegin, line.end(), begin, end,
            line.begin};
}

Layout layoutOf(std::string_view d) {
    Layout l;
    l.sections.push_back({Text(), 0, "\n", false});  // the keys before any header
    std::size_t pos = d.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    RawLine line;
    while (nextLine(d, pos, line)) {
        const std::string_view text = d.substr(line.begin, line.size);
        if (text.front() == '[') {
            const std::size_t close = text.find(']');
            l.sections.push_back(
                {sectionName(close == std::string_view::npos ? text.substr(1) : text.substr(1, close - 1)), 0, {},
                 true});
        }
        placeAfter(d, line.end(), l.sections.back());
        // A line the format does not know is kept as it is.
        if (text.front() != '[' && line.equals >= 0) l.keys.push_back(keyOf(d, line, l.sections.back().name));
    }
    return l;
}

// The value under (section, key): the last line of that key in a block of
// that section counts, as it does for QSettings.
std::optional<std::string> lookup(std::string_view d, const Layout& layout, const Text& section, const Text& key) {
    std::optional<std::string> found;
    for (const Layout::Key& k : layout.keys)
        if (k.section == section && k.key == key) found = decodeValue(d.substr(k.rawBegin, k.rawEnd - k.rawBegin));
    return found;
}

struct Splice {
    std::size_t at, size;
    std::string text;
    int order;  // at the same place: new values before new lines
};

std::string applied(std::string_view d, std::vector<Splice> splices) {
    std::stable_sort(splices.begin(), splices.end(),
                     [](const Splice& a, const Splice& b) { return a.at != b.at ? a.at < b.at : a.order < b.order; });
    std::string out;
    std::size_t pos = 0;
    for (const Splice& s : splices) {
        out.append(d.substr(pos, s.at - pos));
        out += s.text;
        pos = s.at + s.size;
    }
    out.append(d.substr(pos));
    return out;
}

// The lines of keys the file does not have yet go after the last line of
// the section's last block, or into a new section at the end of the file.
Splice newLines(std::string_view d, const Layout& layout, const Text& section, const std::vector<std::string>& lines) {
    auto it = std::find_if(layout.sections.rbegin(), layout.sections.rend(),
                           [&](const Layout::Section& s) { return s.name == section && s.hasLine; });
    if (it == layout.sections.rend()) {
        std::string text = d.empty() ? "" : (d.back() == '\n' ? "\n" : "\n\n");
        text += sectionHeader(section) + '\n';
        for (const std::string& line : lines) text += line + '\n';
        return {d.size(), 0, text, 1};
    }
    const std::string eol = it->lineBreak.empty() ? "\n" : it->lineBreak;
    std::string text;
    for (const std::string& line : lines) text += line + eol;
    if (it->lineBreak.empty()) text = '\n' + text.substr(0, text.size() - 1);  // the file ends without one
    return {it->insertAt, 0, text, 1};
}

// A key line taken out: from its indent on, and when nothing but blanks
// follows it on its line, the rest of the line and its break too (a comment
// after it stays, on a line of its own).
Splice removal(std::string_view d, const Layout::Key& line) {
    std::size_t begin = line.lineBegin;
    while (begin > 0 && (d[begin - 1] == ' ' || d[begin - 1] == '\t')) --begin;
    std::size_t end = line.rawEnd, rest = end;
    while (rest < d.size() && (d[rest] == ' ' || d[rest] == '\t')) ++rest;
    if (rest == d.size() || d[rest] == '\n' || d[rest] == '\r') {
        end = rest;
        if (end < d.size()) {
            const char lineBreak = d[end++];
            if (end < d.size() && (d[end] == '\n' || d[end] == '\r') && d[end] != lineBreak) ++end;
        }
    }
    return {begin, end - begin, {}, 0};
}

// Each key once, with the last value given for it, in the order first given.
SettingsEntries eachKeyOnce(const SettingsEntries& entries) {
    SettingsEntries once;
    for (const auto& entry : entries) {
        auto it = std::find_if(once.begin(), once.end(), [&](const auto& e) { return e.first == entry.first; });
        if (it == once.end()) once.push_back(entry);
        else it->second = entry.second;
    }
    return once;
}

// The file with the entries saved into it; nullopt when it cannot be parsed
// well enough for them to read back. Each key of the entries ends up on one
// line of the section: a key the file has several times (only the last one
// is read) keeps its last line, which takes the new value, and loses the
// others. Every other line stays as it was, repeated or not.
std::optional<std::string> savedInto(std::string_view d, const std::string& section, const SettingsEntries& given) {
    if (d.find('\0') != std::string_view::npos) return std::nullopt;  // not a text file
    const SettingsEntries entries = eachKeyOnce(given);
    const Text name = fromUtf8(section);
    const Layout layout = layoutOf(d);
    std::vector<Splice> splices;
    std::vector<std::string> lines;
    for (const auto& [key, value] : entries) {
        const Text k = fromUtf8(key);
        const Layout::Key* last = nullptr;
        for (const Layout::Key& line : layout.keys)
            if (line.section == name && line.key == k) {
                if (last) splices.push_back(removal(d, *last));
                last = &line;
            }
        const std::string encoded = encodeValue(value);
        if (last) splices.push_back({last->valueBegin, last->valueEnd - last->valueBegin, encoded, 0});
        else lines.push_back(escapeKey(k) + '=' + encoded);
    }
    if (!lines.empty()) splices.push_back(newLines(d, layout, name, lines));
    std::string out = applied(d, std::move(splices));
    const Layout check = layoutOf(out);
    for (const auto& [key, value] : entries)
        if (lookup(out, check, name, fromUtf8(key)) != value) return std::nullopt;
    return out;
}

// ================================================================ the file on disk

// The reason an error of the file system gives.
SettingsFault faultOf(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS: return SettingsFault::FolderNotWritable;
    case ENOSPC:
    case EDQUOT: return SettingsFault::DiskFull;
    default: return SettingsFault::Failed;
    }
}

enum class Found { Missing, Read, Refused };

struct Loaded {
    Found found = Found::Missing;
    SettingsFault fault = SettingsFault::None;  // Refused: why
    std::string bytes;
    mode_t mode = 0;
};

// Why a file of this kind and size is not read; None when it is.
SettingsFault unreadable(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return SettingsFault::NotRegularFile;
    if (st.st_size > SettingsFile::kMaxFileBytes) return SettingsFault::TooLarge;
    return SettingsFault::None;
}

// The bytes of the open file; the reason when they cannot all be read.
SettingsFault readAll(int fd, std::string& bytes) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return SettingsFault::Unreadable;
        if (n == 0) return SettingsFault::None;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > static_cast<std::size_t>(SettingsFile::kMaxFileBytes)) return SettingsFault::TooLarge;
    }
}

// The file's bytes when it is a regular file (links followed) of at most
// 1 MiB. Its kind and size are asked before it is opened, so that a FIFO or
// a device is never opened, and again of the open file.
Loaded load(const std::string& path) {
    Loaded l;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            // Nothing there, or a link that names nothing (kept aside by a save).
            struct stat link {};
            if (::lstat(path.c_str(), &link) == 0) {
                l.found = Found::Refused;
                l.fault = SettingsFault::NotRegularFile;
            }
            return l;
        }
        l.found = Found::Refused;
        l.fault = errno == ELOOP ? SettingsFault::NotRegularFile : SettingsFault::Unreadable;
        return l;
    }
    l.found = Found::Refused;
    l.fault = unreadable(st);
    if (l.fault != SettingsFault::None) return l;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        l.fault = SettingsFault::Unreadable;
        return l;
    }
    if (::fstat(fd, &st) != 0) l.fault = SettingsFault::Unreadable;
    else if ((l.fault = unreadable(st)) == SettingsFault::None) l.fault = readAll(fd, l.bytes);
    if (l.fault == SettingsFault::None) {
        l.found = Found::Read;
        l.mode = st.st_mode & 07777;
    } else {
        l.bytes.clear();
    }
    ::close(fd);
    return l;
}

// A file refused for its kind or its size (a FIFO, a folder, a device, a
// link that names none of them or nothing, a file past the read limit)
// would refuse every later save: it is kept aside and a fresh file written.
bool keptAsideWhenRefused(SettingsFault fault) {
    return fault == SettingsFault::NotRegularFile || fault == SettingsFault::TooLarge;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

SettingsFault makeFolders(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? SettingsFault::None : SettingsFault::FolderNotWritable;
    if (errno != ENOENT) return faultOf(errno);
    const std::string parent = folderOf(folder);
    if (parent != folder) {
        const SettingsFault f = makeFolders(parent);
        if (f != SettingsFault::None) return f;
    }
    return ::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST ? SettingsFault::None : faultOf(errno);
}

// The file a save replaces: the path itself, or the regular file a link
// there names. A link to anything else (or to nothing) is itself the file
// replaced, kept aside first.
std::string target(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved) || ::stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) return path;
    return std::string(resolved);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The new file a save writes beside `file` before it takes its place. Its
// name is fixed, so a save cut off half-way leaves no more than that one
// file, which the next save clears (even one that fails).
std::string partOf(const std::string& file) { return file + ".new"; }

// Replaces the file at once: a new file beside it, synced, renamed over it.
SettingsFault replace(const std::string& file, std::string_view bytes, mode_t mode) {
    const std::string part = partOf(file);
    ::unlink(part.c_str());
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return faultOf(errno);
    if (mode != 0) ::fchmod(fd, mode);
    int error = 0;
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(part.c_str(), file.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(part.c_str());
        return faultOf(error);
    }
    syncFolder(folderOf(file));
    return SettingsFault::None;
}

// Keeps a damaged or refused file under <file>.damaged-<date>, never over
// another one, and without opening it: a FIFO, a folder, a link or a
// device node is renamed (or linked) as it is.
SettingsFault keepAside(const std::string& file) {
    char date[32];
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y%m%d-%H%M%S", &local);
    const std::string base = file + ".damaged-" + date;
    for (int n = 0; n < 100; ++n) {
        const std::string aside = n == 0 ? base : base + "-" + std::to_string(n);
        if (::link(file.c_str(), aside.c_str()) == 0) return SettingsFault::None;  // the fresh file replaces the name
        if (errno == EEXIST) continue;
        if (errno == EACCES || errno == EROFS || errno == ENOSPC || errno == EDQUOT) return faultOf(errno);
        struct stat st {};
        if (::lstat(aside.c_str(), &st) == 0) continue;
        // A folder, or a file system without links.
        return ::rename(file.c_str(), aside.c_str()) == 0 ? SettingsFault::None : faultOf(errno);
    }
    return SettingsFault::Failed;
}

// ================================================================ the lock

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// <file>.lock, held for one save with flock(), which ends with the process
// that holds it: a lock file no running save holds, left by a save that was
// killed, is simply taken. Anything but a regular file there (a folder, a
// link) is never opened or removed, and the save gives up.
class SaveLock {
public:
    SaveLock(std::string path, std::chrono::milliseconds wait) : path_(std::move(path)) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const Attempt a = attempt();
            if (a != Attempt::Busy) return;
            if (std::chrono::steady_clock::now() >= deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~SaveLock() {
        if (fd_ < 0) return;
        // Removed while still held: a save that opened it meanwhile finds it gone and starts again.
        ::unlink(path_.c_str());
        ::close(fd_);
    }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;
    bool held() const { return fd_ >= 0; }
    // Why it is not held: Locked (held by another save, or no file), or the
    // reason the lock file could not be made.
    SettingsFault fault() const { return fault_; }

private:
    enum class Attempt { Held, Busy, Refused };

    Attempt attempt() {
        struct stat mine {}, there {};
        fault_ = SettingsFault::Locked;
        if (::lstat(path_.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) return Attempt::Refused;
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno != ELOOP && errno != EISDIR && errno != ENXIO) fault_ = faultOf(errno);
            return Attempt::Refused;
        }
        if (::fstat(fd, &mine) != 0 || !S_ISREG(mine.st_mode)) {
            ::close(fd);
            return Attempt::Refused;
        }
        // Held by another save, or removed by it as it ended (then try again).
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::lstat(path_.c_str(), &there) != 0 || !sameFile(mine, there)) {
            ::close(fd);
            return Attempt::Busy;
        }
        // Who holds it, laid out as Qt's lock files are.
        const std::string owner = std::to_string(::getpid()) + "\nPLIX\n" + hostName() + "\n";
        if (::ftruncate(fd, 0) == 0) writeAll(fd, owner);
        fd_ = fd;
        fault_ = SettingsFault::None;
        return Attempt::Held;
    }

    std::string path_;
    int fd_ = -1;
    SettingsFault fault_ = SettingsFault::Locked;
};

// A path without "." steps, repeated slashes and a slash at the end, and
// each ".." step taken back with the step before it where there is one
// (at the start, even of "/..", it stays).
std::string tidyPath(std::string_view path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> steps;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view step = path.substr(pos, slash - pos);
        pos = slash + 1;
        if (step.empty() || step == ".") continue;
        if (step == ".." && !steps.empty() && steps.back() != "..") steps.pop_back();
        else steps.push_back(step);
    }
    std::string tidy = absolute ? "/" : "";
    for (std::size_t n = 0; n < steps.size(); ++n) {
        if (n > 0) tidy += '/';
        tidy += steps[n];
    }
    return tidy.empty() ? "." : tidy;
}

// The text of an environment variable, read as UTF-8 (as the rest of the
// file's names are); empty when it is not set.
Text environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? fromUtf8(value) : Text();
}

// The folder of the user's settings files: $XDG_CONFIG_HOME as it is, or
// when that is unset or empty, $HOME tidied ("/" when unset or empty) with
// "/.config" after it.
std::string configFolder() {
    const Text config = environment("XDG_CONFIG_HOME");
    if (!config.empty()) return toUtf8(config);
    const Text home = environment("HOME");
    return (home.empty() ? "/" : tidyPath(toUtf8(home))) + "/.config";
}

bool usableEntries(const SettingsEntries& entries) {
    return !entries.empty() &&
           std::none_of(entries.begin(), entries.end(), [](const auto& e) { return e.first.empty(); });
}

}  // namespace

std::string SettingsFile::fileOf(const std::string& app) {
    return configFolder() + '/' + toUtf8(fromUtf8(app)) + ".conf";
}

std::string SettingsFile::read(const std::string& app, const std::string& section, const std::string& key,
                               const std::string& fallback, SettingsFault& fault) {
    fault = SettingsFault::None;
    if (app.empty() || key.empty()) return fallback;
    const Loaded file = load(fileOf(app));
    if (file.found == Found::Refused) fault = file.fault;
    if (file.found != Found::Read) return fallback;
    if (file.bytes.find('\0') != std::string::npos) {
        fault = SettingsFault::Damaged;
        return fallback;
    }
    const std::optional<std::string> value =
        lookup(file.bytes, layoutOf(file.bytes), fromUtf8(section), fromUtf8(key));
    return value ? *value : fallback;
}

SettingsResult SettingsFile::write(const std::string& app, const std::string& section, const SettingsEntries& entries) {
    if (app.empty() || !usableEntries(entries)) return {SettingsFault::Failed};
    const std::string path = fileOf(app);
    if (const SettingsFault f = makeFolders(folderOf(path)); f != SettingsFault::None) return {f};
    const SaveLock lock(path + ".lock", lockWait_);
    if (!lock.held()) return {lock.fault()};
    const std::string file = target(path);
    // What a save cut off half-way left beside the file goes first, whatever comes of this one.
    ::unlink(partOf(path).c_str());
    if (file != path) ::unlink(partOf(file).c_str());
    const Loaded old = load(file);
    // A file that cannot be read for its kind or size is kept aside with
    // one that cannot be parsed; one that cannot be opened is left alone.
    if (old.found == Found::Refused && !keptAsideWhenRefused(old.fault)) return {old.fault};
    std::optional<std::string> bytes = savedInto(old.bytes, section, entries);
    const bool fresh = old.found == Found::Refused || !bytes;  // kept aside whole, a fresh file in its place
    if (fresh) bytes = savedInto("", section, entries);
    // A file past the read limit would read as nothing saved, and refuse
    // every later save: such a save is refused, the file left as it was.
    if (!bytes || bytes->size() > static_cast<std::size_t>(kMaxFileBytes)) return {SettingsFault::TooLarge};
    if (fresh) {
        if (const SettingsFault f = keepAside(file); f != SettingsFault::None) return {f};
        // A folder renamed aside leaves the name free; a FIFO, a link or a
        // device node linked aside is replaced by the rename below.
    }
    return {replace(file, *bytes, old.mode)};
}

}  // namespace plix
