#pragma once

// The rows of the call list: six text columns a row, kept compactly enough for a million calls,
// in the order of the list's sort, with the two e-mail marks of each row and the selected row.
// It knows nothing of views: CallListModel shows it and tells the views what changed.

#include <QString>
#include <QStringView>
#include <QtCore/qnamespace.h>

#include <memory>
#include <span>
#include <vector>

class CallListStore
{
public:
    enum Column : int {
        NameColumn = 0,            // the shown name, with the phone label in parentheses
        TimeColumn = 1,            // short time and abbreviated date, made from DateCodeColumn
        TelephoneColumn = 2,       // the shown number
        DateCodeColumn = 3,        // the SQL date-time text; the sort key of TimeColumn
        ReceivedNumberColumn = 4,  // the number as received
        ReceivedNameColumn = 5,    // the name as received
    };
    static constexpr int ColumnCount = 6;

    // The stored texts of one row. The Time column has no text of its own: it is the display
    // form of the DateCode text, made when it is read.
    struct RowTexts
    {
        QString name;
        QString telephone;
        QString dateCode;
        QString receivedNumber;
        QString receivedName;
    };

    // Rows appended since the last sort are put in place one by one up to this many; more rows
    // get a full sort.
    static constexpr int InsertionLimit = 32;

    CallListStore();
    ~CallListStore();
    CallListStore(const CallListStore &) = delete;
    CallListStore &operator=(const CallListStore &) = delete;

    int rowCount() const { return int(mOrder.size()); }
    bool validRow(int row) const { return row >= 0 && row < rowCount(); }

    // Appends one row, which becomes the last row; returns its index. No mark is set.
    int appendRow(QStringView name, QStringView telephone, QStringView dateCode, QStringView receivedNumber,
                  QStringView receivedName);

    // Adds one row where a stable sort puts a row appended last, in two steps, so that the views
    // can be told of the insertion between them. Only while every row is in order (isSorted()).
    // The first stores the row and returns the index it will have; the second shows it there,
    // and the selected row moves down with its row.
    int prepareSortedRow(QStringView name, QStringView telephone, QStringView dateCode, QStringView receivedNumber,
                         QStringView receivedName);
    void insertPreparedRow();

    // Deletes every row; no row is selected afterwards.
    void clear();

    // The text of a cell; empty outside the list.
    QString cell(int row, int column) const;
    // Replaces a cell's text; false when nothing changed: the Time column cannot be written (it
    // follows DateCode), and a row or column outside the list is ignored. The marks of the row stay.
    bool setCell(int row, int column, const QString &text);

    // The pending-mail and sent-mail marks; a set returns false for a row outside the list.
    bool pendingMail(int row) const;
    bool setPendingMail(int row, bool on);
    bool sentMail(int row) const;
    bool setSentMail(int row, bool on);

    // The selected row, -1 for none; a row outside the list means none. Returns the row selected.
    int selectedRow() const { return mSelected; }
    int setSelectedRow(int row);

    // The list's sort. The Time column compares the DateCode texts character by character; the
    // other columns compare their own texts without regard to case. Rows that compare equal keep
    // their order. Setting another sort leaves every row to be sorted again; false for a column
    // outside the list, which changes nothing.
    int sortColumn() const { return mSortColumn; }
    Qt::SortOrder sortOrder() const { return mSortOrder; }
    bool setSort(int column, Qt::SortOrder order);
    // Rows [0, sortedCount()) are in the sort's order; the rows after them are not placed yet.
    int sortedCount() const { return mSortedCount; }
    bool isSorted() const { return mSortedCount == rowCount(); }

    // Placing the rows after the sorted ones one at a time: where the first of them goes among the
    // sorted rows (after the rows it compares equal to), then moving it there. The selected row
    // follows its row.
    int placeOfNextUnsortedRow() const;
    void moveNextUnsortedRow(int place);

    // Sorts every row. `followedRows` holds indexes of rows before the sort and gets their
    // indexes after it; the selected row follows its row too.
    void sortAll(std::span<int> followedRows);

private:
    class TextStore;
    class Row;
    struct RowStore;

    const Row &rowAt(int displayRow) const;
    Row &rowAt(int displayRow);
    bool mark(int row, quint8 flag) const;
    bool setMark(int row, quint8 flag, bool on);
    quint32 storeRow(QStringView name, QStringView telephone, QStringView dateCode, QStringView receivedNumber,
                     QStringView receivedName);
    int placeAmongSorted(quint32 storageRow) const;
    bool before(quint32 a, quint32 b) const;  // storage rows a and b in the current sort
    bool sortByDateCodeKeys();

    std::unique_ptr<TextStore> mTexts;  // the rows' texts
    size_t mUnusedBytes = 0;            // texts in the text store that no row uses any more
    std::unique_ptr<RowStore> mRows;    // the rows, in order of appending ("storage rows")
    std::vector<quint32> mOrder;        // display row -> storage row
    int mSortedCount = 0;               // display rows [0, mSortedCount) are in the current sort's order
    int mSortColumn = TimeColumn;
    Qt::SortOrder mSortOrder = Qt::AscendingOrder;
    int mSelected = -1;
    int mPreparedPlace = -1;  // where the row stored by prepareSortedRow goes
};
