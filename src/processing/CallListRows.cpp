#include "processing/CallListRows.h"

#include "processing/CallListModel.h"
#include "processing/NameConversion.h"
#include "records/Globals.h"
#include "records/SQLDateTime.h"

#include <QStringView>

namespace Globals {

QString NameWithLabel(const CIDEntry &entry)
{
    if (entry.CIDNumberType.isEmpty())
        return entry.CIDConvertedName;
    return entry.CIDConvertedName + QStringLiteral(" (") + entry.CIDNumberType + QLatin1Char(')');
}

void AddToListBox(CallListModel &list, const CIDEntry &entry, bool loading)
{
    const SQLDateTimeBuffer code(entry.CIDDate);
    const QStringView dateCode = code.text();
    if (loading) {
        list.appendRow(NameWithLabel(entry), entry.CIDConvertedNumber, dateCode, entry.CIDNumber, entry.CIDName);
        return;
    }

    // Appended and sorted by the list's current sort in one step.
    const int row =
        list.addRowSorted(NameWithLabel(entry), entry.CIDConvertedNumber, dateCode, entry.CIDNumber, entry.CIDName);
    if (state().SendEmail)
        list.setPendingMail(row, true);
    const bool newestFirst = list.sortColumn() == CallListModel::TimeColumn && list.sortOrder() == Qt::DescendingOrder;
    const int shown = newestFirst ? 0 : row;
    list.setSelectedRow(shown);
    list.scrollToRow(shown);
}

void ConvertListRows(CallListModel &list)
{
    list.convertShownTexts([](const QString &receivedName, const QString &receivedNumber) {
        CIDEntry received;
        received.CIDName = receivedName;
        received.CIDNumber = receivedNumber;
        const CIDEntry converted = ConvertName(received);
        return CallListStore::ShownTexts{NameWithLabel(converted), converted.CIDConvertedNumber};
    });
}

}  // namespace Globals
