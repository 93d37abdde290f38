/*
 * Turns a FontSpec into a QFont and measures label text in it. measure() goes through
 * resolveFont(), which passes a non-empty family to fontFamilyFor(); that keeps its answers in a
 * cache shared by all callers, so a substitute is looked up once per name.
 */
#include "qt_fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>

#include <algorithm>

#include "qt/widgets/qt_geometry.h"

namespace plix::qt {

namespace {

bool isJapaneseName(const QString& s) {
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF)) return true;
    }
    return s.contains(QLatin1String("Gothic"), Qt::CaseInsensitive) ||
           s.contains(QLatin1String("Mincho"), Qt::CaseInsensitive);
}

}  // namespace

QString fontFamilyFor(const QString& family) {
    static QHash<QString, QString> cache;  // the font database is slow to ask
    auto it = cache.constFind(family);
    if (it != cache.constEnd()) return *it;
    QString chosen = family;
    // The name test is reached only for a family that is not installed. With neither substitute
    // found, the name asked for stays chosen and is cached too.
    if (!QFontDatabase::hasFamily(family) && isJapaneseName(family)) {
        for (const char* f : {"IPAPGothic", "Noto Sans CJK JP"}) {
            if (QFontDatabase::hasFamily(QString::fromLatin1(f))) { chosen = QString::fromLatin1(f); break; }
        }
    }
    cache.insert(family, chosen);
    return chosen;
}

QFont resolveFont(const FontSpec& wanted) {
    QFont f = QGuiApplication::font();
    if (!wanted.family.empty()) f.setFamilies({fontFamilyFor(QString::fromStdString(wanted.family))});
    if (wanted.points > 0) f.setPointSizeF(wanted.points);
    f.setBold(wanted.bold);
    return f;
}

TextSize QtTextMetrics::measure(const std::string& text, const FontSpec& font, bool border) const {
    const QFontMetrics fm(resolveFont(font));
    const int frame = border ? 2 * kLabelBorder : 0;
    // Measured the way a label lays out its text, ink that overhangs the
    // advance included.
    const QRect ink = fm.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop,
                                      QString::fromStdString(text));
    // With a border, ink 40 pixels wide gives 40 + 4 + 2 = 46; the height is at least one line,
    // even for empty text.
    const int w = ink.width() + 2 * kLabelPadding + frame;
    const int h = std::max(ink.height(), fm.height()) + frame;
    return {toTwips(w), toTwips(h)};
}

}  // namespace plix::qt
