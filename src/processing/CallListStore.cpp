#include "processing/CallListStore.h"

#include "processing/DateTexts.h"

#include <QAnyStringView>
#include <QLatin1StringView>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <utility>

namespace {

// The stored texts of a row, in this order.
enum Text : int { NameText, TelephoneText, DateCodeText, ReceivedNumberText, ReceivedNameText, TextCount };

// Which stored text a column shows, and which one it sorts by.
int textOfColumn(int column)
{
    switch (column) {
    case CallListStore::NameColumn:
        return NameText;
    case CallListStore::TimeColumn:
    case CallListStore::DateCodeColumn:
        return DateCodeText;
    case CallListStore::TelephoneColumn:
        return TelephoneText;
    case CallListStore::ReceivedNumberColumn:
        return ReceivedNumberText;
    case CallListStore::ReceivedNameColumn:
        return ReceivedNameText;
    default:
        return -1;
    }
}

}  // namespace

// Where the rows keep their texts: large blocks handed out piece by piece and freed together.
class CallListStore::TextStore
{
public:
    // `bytes` bytes, aligned for UTF-16.
    char *allocate(size_t bytes)
    {
        bytes = (bytes + 1) & ~size_t(1);
        mUsed += bytes;
        if (bytes > blockSize / 8) {
            mBlocks.emplace_back(new char[bytes]);
            return mBlocks.back().get();
        }
        if (bytes > mLeft) {
            mBlocks.emplace_back(new char[blockSize]);
            mFree = mBlocks.back().get();
            mLeft = blockSize;
        }
        char *piece = mFree;
        mFree += bytes;
        mLeft -= bytes;
        return piece;
    }

    size_t used() const { return mUsed; }

private:
    static constexpr size_t blockSize = size_t(1) << 20;
    std::vector<std::unique_ptr<char[]>> mBlocks;
    char *mFree = nullptr;
    size_t mLeft = 0;
    size_t mUsed = 0;
};

// One row's texts, one after the other in the text store: Latin-1, one byte a character, when
// every character fits, otherwise UTF-16. A million rows must fit in a few hundred megabytes.
class CallListStore::Row
{
public:
    Row(TextStore &store, const std::array<QStringView, TextCount> &texts) { pack(store, texts); }

    QAnyStringView text(int k) const
    {
        const quint32 begin = k == 0 ? 0 : mEnd[k - 1];
        const qsizetype length = qsizetype(mEnd[k] - begin);
        if (mFlags & Wide)
            return QStringView(reinterpret_cast<const char16_t *>(mData) + begin, length);
        return QLatin1StringView(mData + begin, length);
    }

    // The bytes the row's texts take in the store.
    size_t bytes() const { return size_t(mEnd[TextCount - 1]) * (mFlags & Wide ? 2 : 1); }

    // Two rows' text k, character by character (case sensitive) or without regard to case.
    static int compare(const Row &a, const Row &b, int k, Qt::CaseSensitivity cs)
    {
        if (cs == Qt::CaseSensitive && !(a.mFlags & Wide) && !(b.mFlags & Wide)) {
            const QAnyStringView ta = a.text(k);
            const QAnyStringView tb = b.text(k);
            const qsizetype common = std::min(ta.size(), tb.size());
            if (const int c = common ? std::memcmp(ta.data(), tb.data(), size_t(common)) : 0)
                return c;
            return ta.size() < tb.size() ? -1 : (ta.size() > tb.size() ? 1 : 0);
        }
        return QAnyStringView::compare(a.text(k), b.text(k), cs);
    }

    // The digits of an SQL date-time text ("2026-03-21 14:05:07") as one number, which orders such
    // texts as comparing them character by character does; false for any other text.
    bool dateCodeKey(int k, quint64 &key) const
    {
        if (mFlags & Wide)
            return false;
        const QAnyStringView t = text(k);
        if (t.size() != 19)
            return false;
        static constexpr char form[] = "dddd-dd-dd dd:dd:dd";
        const auto *c = static_cast<const char *>(t.data());
        quint64 value = 0;
        for (int i = 0; i < 19; ++i) {
            if (form[i] != 'd') {
                if (c[i] != form[i])
                    return false;
            } else if (c[i] >= '0' && c[i] <= '9') {
                value = value * 10 + quint64(c[i] - '0');
            } else {
                return false;
            }
        }
        key = value;
        return true;
    }

    // Replaces text k; the row's old texts stay in the store unused.
    void setText(TextStore &store, int k, QStringView value)
    {
        std::array<QString, TextCount> copies;
        std::array<QStringView, TextCount> views;
        for (int i = 0; i < TextCount; ++i) {
            if (i != k)
                copies[size_t(i)] = text(i).toString();
            views[size_t(i)] = i == k ? value : QStringView(copies[size_t(i)]);
        }
        pack(store, views);
    }

    // Copies the row's texts into another store.
    void moveTo(TextStore &store)
    {
        char *data = store.allocate(bytes());
        std::copy(mData, mData + bytes(), data);
        mData = data;
    }

    bool flag(quint8 f) const { return mFlags & f; }
    void setFlag(quint8 f, bool on) { mFlags = on ? quint8(mFlags | f) : quint8(mFlags & ~f); }

    static constexpr quint8 Wide = 1;
    static constexpr quint8 PendingMail = 2;
    static constexpr quint8 SentMail = 4;

private:
    void pack(TextStore &store, const std::array<QStringView, TextCount> &texts)
    {
        quint32 total = 0;
        char16_t high = 0;
        for (int k = 0; k < TextCount; ++k) {
            const QStringView t = texts[size_t(k)];
            total += quint32(t.size());
            mEnd[k] = total;
            const char16_t *in = t.utf16();
            for (qsizetype i = 0; i < t.size(); ++i)
                high |= in[i];
        }
        const bool wide = high > 0xFF;
        setFlag(Wide, wide);
        char *data = store.allocate(bytes());
        if (wide) {
            auto *out = reinterpret_cast<char16_t *>(data);
            for (const QStringView t : texts)
                out = std::copy(t.utf16(), t.utf16() + t.size(), out);
        } else {
            char *out = data;
            for (const QStringView t : texts) {
                const char16_t *in = t.utf16();
                for (qsizetype i = 0; i < t.size(); ++i)
                    out[i] = char(in[i]);
                out += t.size();
            }
        }
        mData = data;
    }

    const char *mData = nullptr;   // in the list's text store
    quint32 mEnd[TextCount] = {};  // where each text ends, in characters
    quint8 mFlags = 0;
};

// The rows in order of appending; a deque, so that rows never move as the list grows.
struct CallListStore::RowStore
{
    std::deque<Row> rows;
};

CallListStore::CallListStore()
    : mTexts(std::make_unique<TextStore>())
    , mRows(std::make_unique<RowStore>())
{
}

CallListStore::~CallListStore() = default;

const CallListStore::Row &CallListStore::rowAt(int displayRow) const
{
    return mRows->rows[mOrder[size_t(displayRow)]];
}

CallListStore::Row &CallListStore::rowAt(int displayRow)
{
    return mRows->rows[mOrder[size_t(displayRow)]];
}

QString CallListStore::cell(int row, int column) const
{
    if (!validRow(row))
        return {};
    const int k = textOfColumn(column);
    if (k < 0)
        return {};
    const QAnyStringView text = rowAt(row).text(k);
    if (column == TimeColumn)
        return Globals::CallListTimeText(Globals::ParseDateCode(text.toString()));
    return text.toString();
}

bool CallListStore::setCell(int row, int column, const QString &text)
{
    const int k = textOfColumn(column);
    if (!validRow(row) || k < 0 || column == TimeColumn)
        return false;
    Row &r = rowAt(row);
    mUnusedBytes += r.bytes();
    r.setText(*mTexts, k, text);
    // Rewriting many rows (a refresh of the whole list) leaves their old texts behind: once they
    // are more than half of the store, the rows move to a new one.
    if (mUnusedBytes > (size_t(1) << 20) && mUnusedBytes > mTexts->used() / 2) {
        auto store = std::make_unique<TextStore>();
        for (Row &each : mRows->rows)
            each.moveTo(*store);
        mTexts = std::move(store);
        mUnusedBytes = 0;
    }
    if (k == textOfColumn(mSortColumn) && row < mSortedCount)
        mSortedCount = 0;
    return true;
}

bool CallListStore::mark(int row, quint8 flag) const
{
    return validRow(row) && rowAt(row).flag(flag);
}

bool CallListStore::setMark(int row, quint8 flag, bool on)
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

quint32 CallListStore::storeRow(QStringView name, QStringView telephone, QStringView dateCode,
                                QStringView receivedNumber, QStringView receivedName)
{
    mRows->rows.emplace_back(
        *mTexts, std::array<QStringView, TextCount>{name, telephone, dateCode, receivedNumber, receivedName});
    return quint32(mRows->rows.size() - 1);
}

int CallListStore::appendRow(QStringView name, QStringView telephone, QStringView dateCode, QStringView receivedNumber,
                             QStringView receivedName)
{
    const int r = rowCount();
    mOrder.push_back(storeRow(name, telephone, dateCode, receivedNumber, receivedName));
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
    mOrder.insert(mOrder.begin() + r, quint32(mRows->rows.size() - 1));
    if (mSelected >= r)
        ++mSelected;
    ++mSortedCount;
}

void CallListStore::clear()
{
    mRows->rows.clear();
    mOrder.clear();
    mTexts = std::make_unique<TextStore>();
    mUnusedBytes = 0;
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

bool CallListStore::before(quint32 a, quint32 b) const
{
    const int k = textOfColumn(mSortColumn);
    const Qt::CaseSensitivity cs = k == DateCodeText ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int c = Row::compare(mRows->rows[a], mRows->rows[b], k, cs);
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

// Sorting by time when every row holds an SQL date-time text: the texts' digits as numbers, in one
// compact array, give the same order much faster than comparing the texts.
bool CallListStore::sortByDateCodeKeys()
{
    const int k = textOfColumn(mSortColumn);
    if (k != DateCodeText)
        return false;
    std::vector<std::pair<quint64, quint32>> keyed(mOrder.size());
    for (size_t r = 0; r < mOrder.size(); ++r) {
        keyed[r].second = mOrder[r];
        if (!mRows->rows[mOrder[r]].dateCodeKey(k, keyed[r].first))
            return false;
    }
    if (mSortOrder == Qt::AscendingOrder)
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    else
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (size_t r = 0; r < keyed.size(); ++r)
        mOrder[r] = keyed[r].second;
    return true;
}

void CallListStore::sortAll(std::span<int> followedRows)
{
    std::vector<quint32> followed;
    followed.reserve(followedRows.size());
    for (const int row : followedRows)
        followed.push_back(mOrder[size_t(row)]);
    const qint64 selectedStorage = mSelected >= 0 ? qint64(mOrder[size_t(mSelected)]) : -1;

    if (!sortByDateCodeKeys())
        std::stable_sort(mOrder.begin(), mOrder.end(), [this](quint32 a, quint32 b) { return before(a, b); });
    mSortedCount = rowCount();

    if (!followed.empty() || selectedStorage >= 0) {
        std::vector<quint32> position(mRows->rows.size());
        for (size_t r = 0; r < mOrder.size(); ++r)
            position[mOrder[r]] = quint32(r);
        for (size_t i = 0; i < followed.size(); ++i)
            followedRows[i] = int(position[followed[i]]);
        if (selectedStorage >= 0)
            mSelected = int(position[size_t(selectedStorage)]);
    }
}
