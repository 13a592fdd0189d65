#include "processing/CallListStore.h"

#include "processing/DateTexts.h"
#include "processing/HashSlots.h"
#include "records/SQLDateTime.h"

#include <QAnyStringView>
#include <QHashFunctions>
#include <QLatin1StringView>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <string_view>
#include <utility>

namespace {

// The texts a caller holds, in this order.
enum CallerText : int { NameText, TelephoneText, ReceivedNumberText, ReceivedNameText, CallerTextCount };
// The date of a row is no caller text.
constexpr int DateText = -1;
constexpr int NoText = -2;

// Which text a column shows, and which one it sorts by.
int textOfColumn(int column)
{
    switch (column) {
    case CallListStore::NameColumn:
        return NameText;
    case CallListStore::TimeColumn:
    case CallListStore::DateCodeColumn:
        return DateText;
    case CallListStore::TelephoneColumn:
        return TelephoneText;
    case CallListStore::ReceivedNumberColumn:
        return ReceivedNumberText;
    case CallListStore::ReceivedNameColumn:
        return ReceivedNameText;
    default:
        return NoText;
    }
}

using CallerTexts = std::array<QStringView, CallerTextCount>;

// Where the callers keep their texts: large blocks handed out piece by piece and freed together.
class TextStore
{
public:
    // `bytes` bytes, aligned for UTF-16.
    char *allocate(size_t bytes)
    {
        bytes = (bytes + 1) & ~size_t(1);
        if (bytes > blockSize / 8) {
            mBlocks.push_back(std::make_unique_for_overwrite<char[]>(bytes));
            return mBlocks.back().get();
        }
        if (bytes > mLeft) {
            mBlocks.push_back(std::make_unique_for_overwrite<char[]>(blockSize));
            mFree = mBlocks.back().get();
            mLeft = blockSize;
        }
        char *piece = mFree;
        mFree += bytes;
        mLeft -= bytes;
        return piece;
    }

private:
    static constexpr size_t blockSize = size_t(1) << 16;
    std::vector<std::unique_ptr<char[]>> mBlocks;
    char *mFree = nullptr;
    size_t mLeft = 0;
};

}  // namespace

// One row: its date key (or, for a DateCode that is no SQL date-time text, the index of its text
// in mOddDates), its caller and its marks. A million rows take 16 MB.
struct CallListStore::Row
{
    quint64 date;
    CallerId caller;
    quint32 flags;

    static constexpr quint32 PendingMail = 1;
    static constexpr quint32 SentMail = 2;
    static constexpr quint32 OddDate = 4;

    bool flag(quint32 f) const { return flags & f; }
    void setFlag(quint32 f, bool on) { flags = on ? (flags | f) : (flags & ~f); }
};

// The rows in order of appending, in blocks that never move as the list grows.
class CallListStore::RowStore
{
public:
    size_t size() const { return mSize; }
    Row &operator[](size_t i) { return mBlocks[i >> blockBits][i & blockMask]; }
    const Row &operator[](size_t i) const { return mBlocks[i >> blockBits][i & blockMask]; }

    quint32 push(const Row &row)
    {
        if ((mSize >> blockBits) == mBlocks.size())
            mBlocks.push_back(std::make_unique_for_overwrite<Row[]>(size_t(1) << blockBits));
        (*this)[mSize] = row;
        return quint32(mSize++);
    }
    void clear()
    {
        mBlocks.clear();
        mSize = 0;
    }

private:
    static constexpr int blockBits = 16;
    static constexpr size_t blockMask = (size_t(1) << blockBits) - 1;
    std::vector<std::unique_ptr<Row[]>> mBlocks;
    size_t mSize = 0;
};

// The callers: each one's four texts one after the other, Latin-1 (one byte a character) when
// every character fits, otherwise UTF-16; and a table that finds a caller by its texts.
class CallListStore::Callers
{
public:
    size_t size() const { return mCallers.size(); }

    CallerId findOrAdd(const CallerTexts &texts)
    {
        const quint32 hash = hashOf(texts);
        const CallerId found =
            mSlots.find(hash, [&](CallerId id) { return mCallers[id].hash == hash && holds(id, texts); });
        return found != HashSlots::NotFound ? found : add(texts, hash);
    }

    QAnyStringView text(CallerId id, int k) const
    {
        const Caller &c = mCallers[id];
        const quint32 begin = k == 0 ? 0 : c.end[k - 1];
        const qsizetype length = qsizetype(c.end[k] - begin);
        if (c.wide)
            return QStringView(reinterpret_cast<const char16_t *>(c.data) + begin, length);
        return QLatin1StringView(c.data + begin, length);
    }

    CallerTexts viewsOf(CallerId id, std::array<QString, CallerTextCount> &copies) const
    {
        CallerTexts views;
        for (int k = 0; k < CallerTextCount; ++k) {
            copies[size_t(k)] = text(id, k).toString();
            views[size_t(k)] = copies[size_t(k)];
        }
        return views;
    }

    // Two callers' text k, without regard to case (or character by character).
    int compare(CallerId a, CallerId b, int k, Qt::CaseSensitivity cs) const
    {
        if (a == b)
            return 0;
        return QAnyStringView::compare(text(a, k), text(b, k), cs);
    }

private:
    struct Caller
    {
        const char *data;
        quint32 end[CallerTextCount];  // where each text ends, in characters
        quint32 hash;
        bool wide;
    };

    quint32 hashOf(const CallerTexts &texts) const
    {
        size_t h = mSeed;
        for (const QStringView t : texts)
            h = qHash(t, h) ^ (h << 1);
        return quint32(h);
    }

    bool holds(CallerId id, const CallerTexts &texts) const
    {
        for (int k = 0; k < CallerTextCount; ++k) {
            const QAnyStringView mine = text(id, k);
            if (mine.size() != texts[size_t(k)].size() || !QAnyStringView::equal(mine, texts[size_t(k)]))
                return false;
        }
        return true;
    }

    CallerId add(const CallerTexts &texts, quint32 hash)
    {
        Caller c{};
        quint32 total = 0;
        char16_t high = 0;
        for (int k = 0; k < CallerTextCount; ++k) {
            const QStringView t = texts[size_t(k)];
            total += quint32(t.size());
            c.end[k] = total;
            for (const char16_t ch : std::u16string_view(t.utf16(), size_t(t.size())))
                high |= ch;
        }
        c.wide = high > 0xFF;
        c.hash = hash;
        char *data = mTexts.allocate(size_t(total) * (c.wide ? 2 : 1));
        if (c.wide) {
            auto *out = reinterpret_cast<char16_t *>(data);
            for (const QStringView t : texts)
                out = std::copy(t.utf16(), t.utf16() + t.size(), out);
        } else {
            char *out = data;
            for (const QStringView t : texts) {
                for (const char16_t ch : std::u16string_view(t.utf16(), size_t(t.size())))
                    *out++ = char(ch);
            }
        }
        c.data = data;
        const auto id = CallerId(mCallers.size());
        mCallers.push_back(c);
        mSlots.added(mCallers.size(), [this](size_t caller) { return mCallers[caller].hash; });
        return id;
    }

    TextStore mTexts;
    std::vector<Caller> mCallers;
    HashSlots mSlots;  // finds a caller by its texts
    size_t mSeed = QHashSeed::globalSeed();
};

// Room before the first row for `rows` rows and a quarter of the rows more.
void CallListStore::DisplayOrder::makeFrontRoom(size_t rows)
{
    const size_t room = std::max<size_t>(64, rows + size() / 4);
    std::vector<quint32> buffer;
    buffer.reserve(room + size() + size() / 4);
    buffer.resize(room);
    buffer.insert(buffer.end(), begin(), end());
    mBuffer = std::move(buffer);
    mFront = room;
}

void CallListStore::DisplayOrder::insert(size_t at, quint32 row)
{
    insert(at, std::span<const quint32>(&row, 1));
}

void CallListStore::DisplayOrder::insert(size_t at, std::span<const quint32> rows)
{
    const size_t count = rows.size();
    if (at >= size() / 2) {
        mBuffer.insert(mBuffer.begin() + qsizetype(mFront + at), rows.begin(), rows.end());
        return;
    }
    if (mFront < count)
        makeFrontRoom(count);
    mFront -= count;
    std::copy(begin() + count, begin() + count + at, begin());
    std::copy(rows.begin(), rows.end(), begin() + at);
}

CallListStore::CallListStore()
    : mCallers(std::make_unique<Callers>())
    , mRows(std::make_unique<RowStore>())
{
}

CallListStore::~CallListStore() = default;

const CallListStore::Row &CallListStore::rowAt(int displayRow) const
{
    return (*mRows)[mOrder[size_t(displayRow)]];
}

CallListStore::Row &CallListStore::rowAt(int displayRow)
{
    return (*mRows)[mOrder[size_t(displayRow)]];
}

QString CallListStore::dateCodeOf(const Row &row) const
{
    if (row.flag(Row::OddDate))
        return mOddDates[size_t(row.date)];
    QChar text[Globals::SQLDateTimeLength];
    Globals::WriteSQLDateTime(row.date, text);
    return QString(text, Globals::SQLDateTimeLength);
}

void CallListStore::setDateCode(Row &row, QStringView text)
{
    quint64 key;
    if (Globals::SQLDateTimeKey(text, key)) {
        if (row.flag(Row::OddDate)) {
            mOddDates[size_t(row.date)] = QString();
            --mOddDateRows;
        }
        row.date = key;
        row.setFlag(Row::OddDate, false);
        return;
    }
    if (row.flag(Row::OddDate)) {
        mOddDates[size_t(row.date)] = text.toString();
        return;
    }
    row.date = mOddDates.size();
    mOddDates.push_back(text.toString());
    row.setFlag(Row::OddDate, true);
    ++mOddDateRows;
}

QString CallListStore::cell(int row, int column) const
{
    if (!validRow(row))
        return {};
    const int k = textOfColumn(column);
    if (k == NoText)
        return {};
    const Row &r = rowAt(row);
    if (k == DateText) {
        const QString code = dateCodeOf(r);
        if (column == TimeColumn)
            return Globals::CallListTimeText(Globals::ParseSQLDateTime(code));
        return code;
    }
    return mCallers->text(r.caller, k).toString();
}

bool CallListStore::setCell(int row, int column, const QString &text)
{
    const int k = textOfColumn(column);
    if (!validRow(row) || k == NoText || column == TimeColumn)
        return false;
    Row &r = rowAt(row);
    if (k == DateText) {
        setDateCode(r, text);
    } else {
        std::array<QString, CallerTextCount> copies;
        CallerTexts texts = mCallers->viewsOf(r.caller, copies);
        texts[size_t(k)] = text;
        r.caller = mCallers->findOrAdd(texts);
        // Rewriting many rows leaves callers behind that no row shows any more.
        if (mCallers->size() > 2 * mCallersKept + 4096)
            dropUnusedCallers();
    }
    if (k == textOfColumn(mSortColumn) && row < mSortedCount)
        mSortedCount = 0;
    return true;
}

// Keeps only the callers that rows show.
void CallListStore::dropUnusedCallers()
{
    constexpr CallerId none = ~CallerId(0);
    std::vector<CallerId> kept(mCallers->size(), none);
    auto callers = std::make_unique<Callers>();
    std::array<QString, CallerTextCount> copies;
    for (size_t s = 0; s < mRows->size(); ++s) {
        Row &r = (*mRows)[s];
        CallerId &id = kept[r.caller];
        if (id == none)
            id = callers->findOrAdd(mCallers->viewsOf(r.caller, copies));
        r.caller = id;
    }
    mCallers = std::move(callers);
    mCallersKept = mCallers->size();
}

void CallListStore::convertShownTexts(const Conversion &convert)
{
    constexpr CallerId none = ~CallerId(0);
    std::vector<CallerId> converted(mCallers->size(), none);
    auto callers = std::make_unique<Callers>();
    for (const quint32 s : mOrder) {
        const CallerId old = (*mRows)[s].caller;
        if (converted[old] != none)
            continue;
        const QString receivedNumber = mCallers->text(old, ReceivedNumberText).toString();
        const QString receivedName = mCallers->text(old, ReceivedNameText).toString();
        const ShownTexts shown = convert(receivedName, receivedNumber);
        converted[old] = callers->findOrAdd({shown.name, shown.telephone, receivedNumber, receivedName});
    }
    // A row stored but not shown yet (between prepareSortedRow and insertPreparedRow) keeps its texts.
    std::array<QString, CallerTextCount> copies;
    for (size_t s = 0; s < mRows->size(); ++s) {
        Row &r = (*mRows)[s];
        CallerId &id = converted[r.caller];
        if (id == none)
            id = callers->findOrAdd(mCallers->viewsOf(r.caller, copies));
        r.caller = id;
    }
    mCallers = std::move(callers);
    mCallersKept = mCallers->size();

    const int k = textOfColumn(mSortColumn);
    if ((k == NameText || k == TelephoneText) && !mOrder.empty() && mSortedCount > 0)
        mSortedCount = 0;
}

bool CallListStore::mark(int row, quint32 flag) const
{
    return validRow(row) && rowAt(row).flag(flag);
}

bool CallListStore::setMark(int row, quint32 flag, bool on)
{
    if (!validRow(row))
        return false;
    rowAt(row).setFlag(flag, on);
    return true;
}

bool CallListStore::pendingMail(int row) const
{
    return mark(row, Row::PendingMail);
}

bool CallListStore::setPendingMail(int row, bool on)
{
    return setMark(row, Row::PendingMail, on);
}

bool CallListStore::sentMail(int row) const
{
    return mark(row, Row::SentMail);
}

bool CallListStore::setSentMail(int row, bool on)
{
    return setMark(row, Row::SentMail, on);
}

CallListStore::CallerId CallListStore::caller(QStringView name, QStringView telephone, QStringView receivedNumber,
                                              QStringView receivedName)
{
    return mCallers->findOrAdd({name, telephone, receivedNumber, receivedName});
}

quint32 CallListStore::storeRow(QStringView name, QStringView telephone, QStringView dateCode,
                                QStringView receivedNumber, QStringView receivedName)
{
    Row row{0, caller(name, telephone, receivedNumber, receivedName), 0};
    setDateCode(row, dateCode);
    return mRows->push(row);
}

int CallListStore::appendRow(QStringView name, QStringView telephone, QStringView dateCode, QStringView receivedNumber,
                             QStringView receivedName)
{
    const int r = rowCount();
    mOrder.push_back(storeRow(name, telephone, dateCode, receivedNumber, receivedName));
    return r;
}

int CallListStore::appendRow(CallerId caller, quint64 dateKey)
{
    const int r = rowCount();
    mOrder.push_back(mRows->push(Row{dateKey, caller, 0}));
    return r;
}

int CallListStore::prepareSortedRow(QStringView name, QStringView telephone, QStringView dateCode,
                                    QStringView receivedNumber, QStringView receivedName)
{
    Q_ASSERT(isSorted());
    mPreparedPlace = placeAmongSorted(storeRow(name, telephone, dateCode, receivedNumber, receivedName));
    return mPreparedPlace;
}

void CallListStore::insertPreparedRow()
{
    Q_ASSERT(mPreparedPlace >= 0);
    const int r = std::exchange(mPreparedPlace, -1);
    mOrder.insert(size_t(r), quint32(mRows->size() - 1));
    if (mSelected >= r)
        ++mSelected;
    ++mSortedCount;
}

CallListStore::RowsPlace CallListStore::prepareRows(std::span<const NewRow> rows, bool pendingMail)
{
    mPreparedRows.clear();
    for (const NewRow &row : rows) {
        const quint32 s = storeRow(row.name, row.telephone, row.dateCode, row.receivedNumber, row.receivedName);
        (*mRows)[s].setFlag(Row::PendingMail, pendingMail);
        mPreparedRows.push_back(s);
    }
    RowsPlace place{rowCount(), false, rowCount() + int(rows.size()) - 1};
    if (!isSorted() || rows.empty()) {
        mPreparedRowsPlace = place;
        return place;
    }
    const auto inOrder = [this](quint32 a, quint32 b) { return before(a, b); };
    std::stable_sort(mPreparedRows.begin(), mPreparedRows.end(), inOrder);
    // The first and the last of them go to the same place among the rows: so do all of them.
    const int first = placeAmongSorted(mPreparedRows.front());
    if (first == placeAmongSorted(mPreparedRows.back()))
        place = {first, true, 0};
    if (place.sorted) {
        const quint32 lastGiven = quint32(mRows->size() - 1);
        place.last =
            place.first + int(std::find(mPreparedRows.begin(), mPreparedRows.end(), lastGiven) - mPreparedRows.begin());
    } else {
        // At the end in the order given, for the sort.
        std::sort(mPreparedRows.begin(), mPreparedRows.end());
    }
    mPreparedRowsPlace = place;
    return place;
}

void CallListStore::insertPreparedRows()
{
    const int count = int(mPreparedRows.size());
    const int at = mPreparedRowsPlace.first;
    mOrder.insert(size_t(at), mPreparedRows);
    if (mPreparedRowsPlace.sorted) {
        if (mSelected >= at)
            mSelected += count;
        mSortedCount += count;
    }
    mPreparedRows.clear();
}

void CallListStore::clear()
{
    mRows->clear();
    mOrder.clear();
    mCallers = std::make_unique<Callers>();
    mCallersKept = 0;
    mOddDates.clear();
    mOddDateRows = 0;
    mSortedCount = 0;
    mSelected = -1;
    mPreparedPlace = -1;
}

int CallListStore::setSelectedRow(int row)
{
    mSelected = validRow(row) ? row : -1;
    return mSelected;
}

bool CallListStore::setSort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount)
        return false;
    if (column != mSortColumn || order != mSortOrder) {
        mSortColumn = column;
        mSortOrder = order;
        mSortedCount = 0;
    }
    return true;
}

// Two rows' DateCode texts, character by character.
int CallListStore::compareDates(const Row &a, const Row &b) const
{
    if (!a.flag(Row::OddDate) && !b.flag(Row::OddDate))
        return a.date < b.date ? -1 : (a.date > b.date ? 1 : 0);
    return QStringView(dateCodeOf(a)).compare(QStringView(dateCodeOf(b)));
}

bool CallListStore::before(quint32 a, quint32 b) const
{
    const int k = textOfColumn(mSortColumn);
    const Row &ra = (*mRows)[a];
    const Row &rb = (*mRows)[b];
    const int c =
        k == DateText ? compareDates(ra, rb) : mCallers->compare(ra.caller, rb.caller, k, Qt::CaseInsensitive);
    return mSortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
}

// Where a stable sort puts the storage row among the sorted rows: after the rows it compares
// equal to.
int CallListStore::placeAmongSorted(quint32 storageRow) const
{
    const auto at = std::upper_bound(mOrder.begin(), mOrder.begin() + mSortedCount, storageRow,
                                     [this](quint32 value, quint32 element) { return before(value, element); });
    return int(at - mOrder.begin());
}

int CallListStore::placeOfNextUnsortedRow() const
{
    return placeAmongSorted(mOrder[size_t(mSortedCount)]);
}

void CallListStore::moveNextUnsortedRow(int place)
{
    const int p = mSortedCount;
    if (place != p) {
        const auto end = mOrder.begin() + p;
        std::rotate(mOrder.begin() + place, end, end + 1);
        if (mSelected == p)
            mSelected = place;
        else if (mSelected >= place && mSelected < p)
            ++mSelected;
    }
    ++mSortedCount;
}

// By date: the rows of a call log come in date order, and a list sorted one way is turned the other
// way, so the order asked for is often there already, or there backwards. Either takes one pass;
// any other order is sorted by the date keys.
void CallListStore::sortByDate()
{
    if (mOddDateRows > 0) {
        std::stable_sort(mOrder.begin(), mOrder.end(), [this](quint32 a, quint32 b) { return before(a, b); });
        return;
    }
    const RowStore &rows = *mRows;
    auto key = [&rows](quint32 s) { return rows[s].date; };
    bool rising = true;
    bool falling = true;
    for (size_t i = 1; i < mOrder.size() && (rising || falling); ++i) {
        const quint64 previous = key(mOrder[i - 1]);
        const quint64 next = key(mOrder[i]);
        rising = rising && previous <= next;
        falling = falling && previous >= next;
    }
    const bool ascending = mSortOrder == Qt::AscendingOrder;
    if (ascending ? rising : falling)
        return;
    if (ascending ? falling : rising) {
        // Backwards: reversed, with the rows of each date turned back into their order.
        std::reverse(mOrder.begin(), mOrder.end());
        for (auto run = mOrder.begin(); run != mOrder.end();) {
            const quint64 date = key(*run);
            const auto end = std::find_if(run + 1, mOrder.end(), [&](quint32 s) { return key(s) != date; });
            std::reverse(run, end);
            run = end;
        }
        return;
    }
    std::vector<std::pair<quint64, quint32>> keyed(mOrder.size());
    for (size_t r = 0; r < mOrder.size(); ++r)
        keyed[r] = {key(mOrder[r]), mOrder[r]};
    if (ascending)
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    else
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (size_t r = 0; r < keyed.size(); ++r)
        mOrder[r] = keyed[r].second;
}

// By a caller's text: the callers are ranked once, callers whose texts compare equal alike, and the
// rows are put in the order of their callers' ranks, keeping their order within a rank.
void CallListStore::sortByCallerText(int text)
{
    const Callers &callers = *mCallers;
    std::vector<CallerId> byText(callers.size());
    std::iota(byText.begin(), byText.end(), CallerId(0));
    // A stable sort stays within its range whatever the comparison says of texts it finds alike.
    std::stable_sort(byText.begin(), byText.end(),
                     [&](CallerId a, CallerId b) { return callers.compare(a, b, text, Qt::CaseInsensitive) < 0; });
    std::vector<quint32> rank(callers.size());
    quint32 ranks = 0;
    for (size_t i = 0; i < byText.size(); ++i) {
        if (i > 0 && callers.compare(byText[i - 1], byText[i], text, Qt::CaseInsensitive) != 0)
            ++ranks;
        rank[byText[i]] = ranks;
    }
    if (mSortOrder == Qt::DescendingOrder) {
        for (quint32 &r : rank)
            r = ranks - r;
    }

    const RowStore &rows = *mRows;
    std::vector<quint32> start(size_t(ranks) + 2, 0);
    for (const quint32 s : mOrder)
        ++start[rank[rows[s].caller] + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<quint32> sorted(mOrder.size());
    for (const quint32 s : mOrder)
        sorted[start[rank[rows[s].caller]]++] = s;
    std::copy(sorted.begin(), sorted.end(), mOrder.begin());
}

// The rows after the sorted ones, sorted among themselves, then merged in: a stable merge puts a
// row after the sorted rows it compares equal to, where a stable sort of the whole list puts a row
// appended last. Rows that calls add to a long list take one pass instead of a sort of it all.
void CallListStore::mergeUnsortedRows()
{
    const auto middle = mOrder.begin() + mSortedCount;
    if (middle == mOrder.end())
        return;
    const auto inOrder = [this](quint32 a, quint32 b) { return before(a, b); };
    std::stable_sort(middle, mOrder.end(), inOrder);
    std::inplace_merge(mOrder.begin(), middle, mOrder.end(), inOrder);
}

void CallListStore::sortAll(std::span<int> followedRows)
{
    std::vector<quint32> followed;
    followed.reserve(followedRows.size());
    for (const int row : followedRows)
        followed.push_back(mOrder[size_t(row)]);
    const qint64 selectedStorage = mSelected >= 0 ? qint64(mOrder[size_t(mSelected)]) : -1;

    const int k = textOfColumn(mSortColumn);
    if (mSortedCount > 0)
        mergeUnsortedRows();
    else if (k == DateText)
        sortByDate();
    else
        sortByCallerText(k);
    mSortedCount = rowCount();

    if (!followed.empty() || selectedStorage >= 0) {
        std::vector<quint32> position(mRows->size());
        for (size_t r = 0; r < mOrder.size(); ++r)
            position[mOrder[r]] = quint32(r);
        for (size_t i = 0; i < followed.size(); ++i)
            followedRows[i] = int(position[followed[i]]);
        if (selectedStorage >= 0)
            mSelected = int(position[size_t(selectedStorage)]);
    }
}
