// Feeds any bytes, as the number-to-script list file's content, to the list reader, then checks
// that the rows are written and read back unchanged.

#include "records/DataFolder.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<SubEntry> rows =
        Globals::ParseSubList(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QByteArray written = Globals::SubListText(rows);
    if (written.count('\n') != rows.size() || written.contains('\r'))
        __builtin_trap();
    const QList<SubEntry> again = Globals::ParseSubList(written);
    if (again.size() != rows.size())
        __builtin_trap();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const SubEntry &a = rows.at(i);
        const SubEntry &b = again.at(i);
        // A first number that starts with U+FEFF is written as bytes that read back as the
        // byte-order mark, which the reader drops: the one known loss.
        QString number = a.ONumber;
        if (i == 0 && written.startsWith("\xEF\xBB\xBF"))
            number.remove(0, 1);
        if (number != b.ONumber || a.OScript != b.OScript || a.ONumber.contains(u'|') || a.OScript.contains(u'|'))
            __builtin_trap();
    }
    return 0;
}
