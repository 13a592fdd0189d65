/*
 * Implements the call-list table model over a CallListStore. Every change is made in the store
 * inside the matching Qt model notification. Rows go in either one by one with an insert notice,
 * or in bulk between beginLoading and endLoading under a single model reset. Sorting has two
 * paths: when few rows are unsorted, each is moved into place with a move notice; otherwise the
 * whole layout changes and persistent indexes are remapped. The two mail marks are stored per row,
 * while their font and picture belong to the model and are handed out by role.
 */
#include "processing/CallListModel.h"

#include <vector>

CallListModel::CallListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

CallListModel::~CallListModel() = default;

int CallListModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has rows, and no cell has children.
    return parent.isValid() ? 0 : mStore.rowCount();
}

int CallListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CallListModel::data(const QModelIndex &index, int role) const
{
    // A row the store rejects or a column past the last returns an empty value for every role.
    if (!index.isValid() || !mStore.validRow(index.row()) || index.column() >= ColumnCount)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return mStore.cell(index.row(), index.column());
    case Qt::FontRole:
        // The pending-mail font applies only to the DateCode cell and the sent-mail picture only
        // to the Name cell; the two custom roles answer for any column of the row.
        if (index.column() == DateCodeColumn && mStore.pendingMail(index.row()))
            return mPendingMailFont;
        return {};
    case Qt::DecorationRole:
        if (index.column() == NameColumn && mStore.sentMail(index.row()))
            return mSentMailPicture;
        return {};
    case PendingMailRole:
        return mStore.pendingMail(index.row());
    case SentMailRole:
        return mStore.sentMail(index.row());
    default:
        return {};
    }
}

QVariant CallListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return QStringLiteral("Name");
    case TimeColumn:
        return QStringLiteral("Time");
    case TelephoneColumn:
        return QStringLiteral("Telephone");
    case DateCodeColumn:
        return QStringLiteral("DateCode");
    case ReceivedNumberColumn:
    // The two received columns have empty header texts.
    case ReceivedNameColumn:
        return QString();
    default:
        return {};
    }
}

Qt::ItemFlags CallListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void CallListModel::setCell(int row, int column, const QString &text)
{
    if (!mStore.setCell(row, column, text))
        return;
    // A DateCode change also reports the Time cell, since the store derives the shown time from
    // the date code.
    if (column == DateCodeColumn)
        emitRowChanged(row, TimeColumn, {Qt::DisplayRole});
    emitRowChanged(row, column, {Qt::DisplayRole});
}

void CallListModel::convertShownTexts(const CallListStore::Conversion &convert)
{
    mStore.convertShownTexts(convert);
    // All rows are reported as changed in the block from NameColumn to TelephoneColumn.
    if (rowCount() > 0)
        emit dataChanged(index(0, NameColumn), index(rowCount() - 1, TelephoneColumn), {Qt::DisplayRole});
}

void CallListModel::emitRowChanged(int row, int column, const QList<int> &roles)
{
    const QModelIndex i = index(row, column);
    emit dataChanged(i, i, roles);
}

void CallListModel::setPendingMail(int row, bool on)
{
    if (mStore.setPendingMail(row, on))
        emitRowChanged(row, DateCodeColumn, {Qt::FontRole, PendingMailRole});
}

void CallListModel::setSentMailPicture(int row, bool on)
{
    if (mStore.setSentMail(row, on))
        emitRowChanged(row, NameColumn, {Qt::DecorationRole, SentMailRole});
}

void CallListModel::setMarkAppearance(const QVariant &pendingMailFont, const QVariant &sentMailPicture)
{
    mPendingMailFont = pendingMailFont;
    mSentMailPicture = sentMailPicture;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::FontRole, Qt::DecorationRole});
}

int CallListModel::appendRow(CallerId caller, quint64 dateKey)
{
    // While loading, no insert notice is sent, because the reset in endLoading covers these rows;
    // the store's returned index is passed on.
    if (mLoading)
        return mStore.appendRow(caller, dateKey);
    const int r = mStore.rowCount();
    beginInsertRows(QModelIndex(), r, r);
    mStore.appendRow(caller, dateKey);
    endInsertRows();
    return r;
}

int CallListModel::appendRow(QStringView name, QStringView telephone, QStringView dateCode, QStringView receivedNumber,
                             QStringView receivedName)
{
    if (mLoading)
        return mStore.appendRow(name, telephone, dateCode, receivedNumber, receivedName);
    const int r = mStore.rowCount();
    beginInsertRows(QModelIndex(), r, r);
    mStore.appendRow(name, telephone, dateCode, receivedNumber, receivedName);
    endInsertRows();
    return r;
}

int CallListModel::addRowSorted(QStringView name, QStringView telephone, QStringView dateCode,
                                QStringView receivedNumber, QStringView receivedName)
{
    // The persistent index follows the appended row through the sort, so its row after sorting is
    // the row's final place.
    if (mLoading || !mStore.isSorted()) {
        // Not in order yet: append and sort everything, then find the row again.
        const QPersistentModelIndex added(index(appendRow(name, telephone, dateCode, receivedNumber, receivedName), 0));
        sort(sortColumn(), sortOrder());
        return added.row();
    }
    // In order: one insertion where the sort puts the row, after the rows it compares equal to.
    const int r = mStore.prepareSortedRow(name, telephone, dateCode, receivedNumber, receivedName);
    beginInsertRows(QModelIndex(), r, r);
    mStore.insertPreparedRow();
    endInsertRows();
    return r;
}

int CallListModel::addRowsSorted(std::span<const NewRow> rows, bool pendingMail)
{
    if (rows.empty())
        return -1;
    // Rows that go together to one place (before or after every row, or between two rows) are
    // shown there at once; others are appended and sorted in.
    const CallListStore::RowsPlace place = mStore.prepareRows(rows, pendingMail);
    // The new rows are announced as one contiguous block starting at place.first, except while
    // loading.
    if (!mLoading)
        beginInsertRows(QModelIndex(), place.first, place.first + int(rows.size()) - 1);
    mStore.insertPreparedRows();
    if (!mLoading)
        endInsertRows();
    // If the store could not place the rows in sorted order, the last new row is tracked through a
    // full sort so that its final index is returned.
    if (place.sorted)
        return place.last;
    const QPersistentModelIndex added(index(place.last, 0));
    sort(sortColumn(), sortOrder());
    return added.row();
}

void CallListModel::removeAllRows()
{
    // The store is cleared inside a reset; selectionChanged then reports whatever selection the
    // store holds after clearing.
    beginResetModel();
    mStore.clear();
    endResetModel();
    emit selectionChanged(mStore.selectedRow());
}

void CallListModel::beginLoading()
{
    // A repeated beginLoading does nothing, so beginResetModel is never nested, and a single
    // endLoading ends the load.
    if (mLoading)
        return;
    beginResetModel();
    mLoading = true;
}

void CallListModel::endLoading()
{
    if (!mLoading)
        return;
    mLoading = false;
    endResetModel();
}

void CallListModel::setSelectedRow(int row)
{
    emit selectionChanged(mStore.setSelectedRow(row));
}

void CallListModel::scrollToRow(int row)
{
    emit scrollRequested(row);
}

void CallListModel::sort(int column, Qt::SortOrder order)
{
    // The sort is only carried out when setSort reports true. It then sorts just the rows past
    // sortedCount. For example, with 1000 rows of which 998 are sorted, the 2 remaining rows are
    // moved one at a time when 2 ≤ InsertionLimit; a larger tail gets one full layout change.
    if (!mStore.setSort(column, order))
        return;
    const int unsorted = mStore.rowCount() - mStore.sortedCount();
    if (unsorted <= 0)
        return;
    if (unsorted <= CallListStore::InsertionLimit)
        placeUnsortedRows();
    else
        sortAll();
}

// The rows after the sorted ones, each moved to where a stable sort puts it and each move told to
// the views as a move of one row.
void CallListModel::placeUnsortedRows()
{
    while (!mStore.isSorted()) {
        const int from = mStore.sortedCount();
        const int to = mStore.placeOfNextUnsortedRow();
        const bool moves = to != from;
        // Qt rejects a move onto the row's own position, so a row that is already in place is only
        // marked as sorted, with no move notice.
        if (moves)
            beginMoveRows(QModelIndex(), from, from, QModelIndex(), to);
        mStore.moveNextUnsortedRow(to);
        if (moves)
            endMoveRows();
    }
}

void CallListModel::sortAll()
{
    // The store reorders its rows and rewrites the collected row numbers in place. Each persistent
    // index is then moved to its new row, keeping its column, before layoutChanged.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList persistent = persistentIndexList();
    std::vector<int> rows;
    rows.reserve(size_t(persistent.size()));
    for (const QModelIndex &i : persistent)
        rows.push_back(i.row());
    mStore.sortAll(rows);
    if (!persistent.isEmpty()) {
        QModelIndexList moved;
        moved.reserve(persistent.size());
        for (qsizetype i = 0; i < persistent.size(); ++i)
            moved.append(index(rows[size_t(i)], persistent[i].column()));
        changePersistentIndexList(persistent, moved);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
