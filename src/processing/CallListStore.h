#pragma once

// The rows of the call list: six text columns a row, kept compactly enough for a million calls,
// in the order of the list's sort, with the two e-mail marks of each row and the selected row.
// It knows nothing of views: CallListModel shows it and tells the views what changed.
//
// A call log holds the same callers again and again, so a row keeps only its date, as a number,
// and the index of its caller: the four texts a caller's rows share (the shown name and number,
// the received number and name), each caller's texts stored once.

#include <QString>
#include <QStringView>
#include <QtCore/qnamespace.h>

#include <functional>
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

    // Rows appended since the last sort are put in place one by one up to this many; more rows
    // get a full sort.
    static constexpr int InsertionLimit = 32;

    // A caller: the texts of the Name, Telephone, ReceivedNumber and ReceivedName columns that
    // rows share. Valid until the next setCell, convertShownTexts or clear.
    using CallerId = quint32;

    CallListStore();
    ~CallListStore();
    CallListStore(const CallListStore &) = delete;
    CallListStore &operator=(const CallListStore &) = delete;

    int rowCount() const { return int(mOrder.size()); }
    bool validRow(int row) const { return row >= 0 && row < rowCount(); }

    // Appends one row, which becomes the last row; returns its index. No mark is set.
    int appendRow(QStringView name, QStringView telephone, QStringView dateCode, QStringView receivedNumber,
                  QStringView receivedName);
    // The same in two steps, for many rows of few callers: the caller's id (the same texts give
    // the same caller), then a row of that caller at the date whose key (Globals::SQLDateTimeKey)
    // is given.
    CallerId caller(QStringView name, QStringView telephone, QStringView receivedNumber, QStringView receivedName);
    int appendRow(CallerId caller, quint64 dateKey);

    // Adds one row where a stable sort puts a row appended last, in two steps, so that the views
    // can be told of the insertion between them. Only while every row is in order (isSorted()).
    // The first stores the row and returns the index it will have; the second shows it there,
    // and the selected row moves down with its row.
    int prepareSortedRow(QStringView name, QStringView telephone, QStringView dateCode, QStringView receivedNumber,
                         QStringView receivedName);
    void insertPreparedRow();

    // Adds several rows in two steps in the same way. The first stores them, with the pending-mail
    // mark when asked, and tells where they go: together to one place of a sorted list (after
    // every row or before every row, as the rows of calls that come in date order go, or between
    // two rows, as a caller's calls of one minute go after the caller's rows of it), in the order
    // a stable sort gives them; otherwise at the end, unsorted, for a sort to put them in place.
    // The second shows them there; the selected row moves down with its row.
    struct NewRow
    {
        QStringView name;
        QStringView telephone;
        QStringView dateCode;
        QStringView receivedNumber;
        QStringView receivedName;
    };
    struct RowsPlace
    {
        int first = 0;        // the index the first of them will have
        bool sorted = false;  // in the sort's order; false: at the end, to be sorted
        int last = 0;         // the index the last row given will have
    };
    RowsPlace prepareRows(std::span<const NewRow> rows, bool pendingMail);
    void insertPreparedRows();

    // Deletes every row; no row is selected afterwards.
    void clear();

    // The text of a cell; empty outside the list.
    QString cell(int row, int column) const;
    // Replaces a cell's text; false when nothing changed: the Time column cannot be written (it
    // follows DateCode), and a row or column outside the list is ignored. The marks of the row stay.
    bool setCell(int row, int column, const QString &text);

    // The shown name and number of a received name and number.
    struct ShownTexts
    {
        QString name;
        QString telephone;
    };
    using Conversion = std::function<ShownTexts(const QString &receivedName, const QString &receivedNumber)>;
    // Rewrites the Name and Telephone cells of every row with what `convert` makes of the row's
    // ReceivedName and ReceivedNumber cells, as setCell would. `convert` is called once for each
    // caller, in the order of the caller's first row; when it throws, no row has changed.
    void convertShownTexts(const Conversion &convert);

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
    struct Row;
    class RowStore;
    class Callers;

    // The display order: storage rows in one array with room before the first one as well, so
    // that a row inserted in the upper half moves the rows above it up and one in the lower half
    // the rows below it down; a new call at the top of a long list moves none.
    class DisplayOrder
    {
    public:
        size_t size() const { return mBuffer.size() - mFront; }
        bool empty() const { return size() == 0; }
        quint32 *begin() { return mBuffer.data() + mFront; }
        quint32 *end() { return mBuffer.data() + mBuffer.size(); }
        const quint32 *begin() const { return mBuffer.data() + mFront; }
        const quint32 *end() const { return mBuffer.data() + mBuffer.size(); }
        quint32 &operator[](size_t i) { return mBuffer[mFront + i]; }
        quint32 operator[](size_t i) const { return mBuffer[mFront + i]; }

        void push_back(quint32 row) { mBuffer.push_back(row); }
        void insert(size_t at, quint32 row);
        // The rows, in their order, from index `at` on.
        void insert(size_t at, std::span<const quint32> rows);
        void makeFrontRoom(size_t rows);
        void clear()
        {
            mBuffer.clear();
            mFront = 0;
        }

    private:
        std::vector<quint32> mBuffer;
        size_t mFront = 0;  // the rows are mBuffer[mFront, end)
    };

    const Row &rowAt(int displayRow) const;
    Row &rowAt(int displayRow);
    bool mark(int row, quint32 flag) const;
    bool setMark(int row, quint32 flag, bool on);
    quint32 storeRow(QStringView name, QStringView telephone, QStringView dateCode, QStringView receivedNumber,
                     QStringView receivedName);
    void setDateCode(Row &row, QStringView text);
    QString dateCodeOf(const Row &row) const;
    int compareDates(const Row &a, const Row &b) const;
    int placeAmongSorted(quint32 storageRow) const;
    bool before(quint32 a, quint32 b) const;  // storage rows a and b in the current sort
    void sortByDate();
    void sortByCallerText(int text);
    void mergeUnsortedRows();
    void dropUnusedCallers();

    std::unique_ptr<Callers> mCallers;  // the callers' texts
    std::unique_ptr<RowStore> mRows;    // the rows, in order of appending ("storage rows")
    std::vector<QString> mOddDates;     // the DateCode texts that are not SQL date-time text
    qsizetype mOddDateRows = 0;         // rows whose DateCode is one of them
    size_t mCallersKept = 0;            // callers after the last drop of unused ones
    DisplayOrder mOrder;                // display row -> storage row
    int mSortedCount = 0;               // display rows [0, mSortedCount) are in the current sort's order
    int mSortColumn = TimeColumn;
    Qt::SortOrder mSortOrder = Qt::AscendingOrder;
    int mSelected = -1;
    int mPreparedPlace = -1;  // where the row stored by prepareSortedRow goes
    // The rows stored by prepareRows, in the order they go in, and where.
    std::vector<quint32> mPreparedRows;
    RowsPlace mPreparedRowsPlace;
};
