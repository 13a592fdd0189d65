// Feeds any bytes, as a preferences file's content, to the preferences-file reader, then checks
// that what it read is written and read back unchanged.

#include "records/PrefFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

// The [section, key] pairs of a written text, in file order.
QList<QPair<QString, QString>> keysOf(const QByteArray &text, bool *namesKeepRules)
{
    QList<QPair<QString, QString>> keys;
    QString section;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &bytes : lines) {
        const QString line = QString::fromUtf8(bytes);
        if (line.startsWith(u'[')) {
            section = line.sliced(1, line.size() - 2);
            if (section.contains(u'[') || section.contains(u']'))
                *namesKeepRules = false;
        } else if (const qsizetype equals = line.indexOf(u'='); equals > 0) {
            keys.append({section, line.first(equals)});
        }
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    prefFileItem first;
    first.loadFileText(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QByteArray written = first.toFileText();
    if (written.contains('\r'))
        __builtin_trap();

    bool namesKeepRules = true;
    const auto keys = keysOf(written, &namesKeepRules);
    for (const auto &[section, key] : keys) {
        // The typed readers give their default exactly when the value is empty.
        const QString value = first.readItem(section, key);
        const bool givesDefault = first.readInteger(section, key, 7) == 7 && first.readBoolean(section, key, true)
                                  && first.readString(section, key, QStringLiteral("d")) == QStringLiteral("d");
        if (value.isEmpty() && !givesDefault)
            __builtin_trap();
        if (!value.isEmpty() && first.readString(section, key, QString()) != value)
            __builtin_trap();
    }

    // A structure whose section names keep to the file's rules survives a write and a read.
    if (namesKeepRules) {
        prefFileItem second;
        second.loadFileText(written);
        if (second.toFileText() != written)
            __builtin_trap();
        for (const auto &[section, key] : keys)
            if (second.readItem(section, key) != first.readItem(section, key))
                __builtin_trap();
    }
    return 0;
}
