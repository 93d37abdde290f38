#include "qt_settings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>
#include <QVariant>

namespace plix::qt {

// How the store meets Qt (6.4):
// - Each call opens its own QSettings on the file, so a value another run of
//   the program saved is seen by the next read: Qt parses the file again
//   whenever its size or time has changed since this process last read it.
// - The file is named here rather than by the (scope, organisation)
//   constructor, which is the same file for the user scope and an empty
//   application name, because that constructor fixes the config folder once
//   per process and also reads the system-wide copies under /etc/xdg.
// - Saving is atomic: QSettings writes through QSaveFile (a new file linked
//   or renamed into place), so the file is only ever the old or the new
//   whole version. It also takes PLIX.conf.lock against a second writer.
// - Reading never writes: QSettings syncs to disk only when a value was set.
namespace {

QString qstr(const std::string& s) { return QString::fromStdString(s); }

// A settings file that Qt cannot parse whole (a section header without its
// "]", a line that is neither a comment nor key=value) is still read as far
// as it goes, but Qt's next save writes back only the parsed part and the
// rest is lost. So a save into such a file is refused and the file is left
// for the user to mend or remove. Qt keeps one parsed copy of each file per
// process and reports the damage only on the parse that found it, so the
// question is put to a fresh parse of a private copy of the bytes.
bool damaged(const QString& file) {
    QFile in(file);
    if (!in.exists()) return false;
    if (!in.open(QIODevice::ReadOnly)) return true;  // cannot be read, so cannot be kept whole
    const QByteArray bytes = in.readAll();
    if (bytes.isEmpty()) return false;
    QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/plix-settings-XXXXXX.conf"));
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush()) {
        // No room to check aside: ask Qt about the file itself, which is
        // right unless this process already parsed the same damaged bytes.
        QSettings probe(file, QSettings::NativeFormat);
        (void)probe.allKeys();
        return probe.status() == QSettings::FormatError;
    }
    QSettings probe(copy.fileName(), QSettings::NativeFormat);
    (void)probe.allKeys();  // parses every section, not only the first asked for
    return probe.status() == QSettings::FormatError;
}

}  // namespace

std::string QtSettings::fileOf(const std::string& app) {
    return (QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
            qstr(app) + QStringLiteral(".conf"))
        .toStdString();
}

std::string QtSettings::read(const std::string& app, const std::string& section, const std::string& key,
                             const std::string& fallback) {
    if (app.empty() || key.empty()) return fallback;
    QSettings store(qstr(fileOf(app)), QSettings::NativeFormat);
    store.beginGroup(qstr(section));
    const QVariant v = store.value(qstr(key));
    if (!v.isValid()) return fallback;
    switch (v.typeId()) {
    case QMetaType::QByteArray: return v.toByteArray().toStdString();  // bytes saved as they were
    case QMetaType::QStringList:  // an unquoted comma typed into the file by hand
        return v.toStringList().join(QStringLiteral(", ")).toStdString();
    default: return v.toString().toStdString();
    }
}

bool QtSettings::write(const std::string& app, const std::string& section, const std::string& key,
                       const std::string& value) {
    if (app.empty() || key.empty()) return false;
    const QString file = qstr(fileOf(app));
    if (damaged(file)) return false;
    QSettings store(file, QSettings::NativeFormat);
    if (store.status() != QSettings::NoError) return false;
    // Text goes in as text; bytes that are not UTF-8 (a folder name in
    // another encoding) go in as a byte array, so they come back unchanged.
    const QString text = qstr(value);
    QVariant v = text.toStdString() == value ? QVariant(text) : QVariant(QByteArray::fromStdString(value));
    store.beginGroup(qstr(section));
    store.setValue(qstr(key), v);
    store.endGroup();
    store.sync();
    return store.status() == QSettings::NoError;
}

}  // namespace plix::qt
