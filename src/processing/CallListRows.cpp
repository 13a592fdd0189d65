/*
 * Turns converted calls into rows of the call list model, and rewrites the rows' shown texts when
 * conversion runs again. AddToListBox adds one call: while loading it is simply appended,
 * otherwise it is sorted in, marked for mail and selected. AddRowsToListBox does the same for a
 * batch with one sorted insertion. NameWithLabel builds every shown name.
 */
#include "processing/CallListRows.h"

#include "processing/CallListModel.h"
#include "processing/NameConversion.h"
#include "records/Globals.h"
#include "records/SQLDateTime.h"

#include <QStringView>

#include <vector>

namespace Globals {

QString NameWithLabel(const CIDEntry &entry)
{
    if (entry.CIDNumberType.isEmpty())
        return entry.CIDConvertedName;
    return entry.CIDConvertedName + QStringLiteral(" (") + entry.CIDNumberType + QLatin1Char(')');
}

void AddToListBox(CallListModel &list, const CIDEntry &entry, bool loading)
{
    // The buffer must outlive appendRow or addRowSorted, because dateCode is only a view into its
    // text.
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
    // Sorted newest first, the top row is chosen. Otherwise the inserted row is: a call landing at
    // row 5 under a name sort selects row 5.
    const int shown = newestFirst ? 0 : row;
    list.setSelectedRow(shown);
    list.scrollToRow(shown);
}

void AddRowsToListBox(CallListModel &list, std::span<const CIDEntry> entries)
{
    // Returning here leaves the selection and scroll untouched for an empty batch.
    if (entries.empty())
        return;
    // The texts the rows' views point into, made up front: the vectors never grow after.
    std::vector<QString> names;
    std::vector<SQLDateTimeBuffer> codes;
    std::vector<CallListModel::NewRow> rows;
    // Reserving the full size keeps push_back from moving strings and buffers that earlier rows'
    // views already point into.
    names.reserve(entries.size());
    codes.reserve(entries.size());
    rows.reserve(entries.size());
    for (const CIDEntry &entry : entries) {
        names.push_back(NameWithLabel(entry));
        codes.emplace_back(entry.CIDDate);
        rows.push_back({names.back(), entry.CIDConvertedNumber, codes.back().text(), entry.CIDNumber, entry.CIDName});
    }
    const int row = list.addRowsSorted(rows, state().SendEmail);
    const bool newestFirst = list.sortColumn() == CallListModel::TimeColumn && list.sortOrder() == Qt::DescendingOrder;
    const int shown = newestFirst ? 0 : row;
    list.setSelectedRow(shown);
    list.scrollToRow(shown);
}

void ConvertListRows(CallListModel &list)
{
    list.convertShownTexts([](const QString &receivedName, const QString &receivedNumber) {
        // Only the received name and number go in; the shown name, number and label come back from
        // ConvertName.
        CIDEntry received;
        received.CIDName = receivedName;
        received.CIDNumber = receivedNumber;
        const CIDEntry converted = ConvertName(received);
        return CallListStore::ShownTexts{NameWithLabel(converted), converted.CIDConvertedNumber};
    });
}

}  // namespace Globals
