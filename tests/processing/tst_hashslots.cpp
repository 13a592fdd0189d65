#include "processing/HashSlots.h"

#include <QtTest>

#include <vector>

namespace {

enum class Spread { Wide, OneHash, LastSlot, TwoHashes };

quint32 hashOf(Spread spread, int key)
{
    switch (spread) {
    case Spread::Wide:
        return quint32(key) * 2654435761u;
    case Spread::OneHash:
        return 7;
    case Spread::LastSlot:
        return ~quint32(0);
    case Spread::TwoHashes:
        return quint32(key % 2);
    }
    return 0;
}

}  // namespace

class TestHashSlots : public QObject
{
    Q_OBJECT

private slots:
    void emptyFindsNothing()
    {
        const HashSlots table;
        QCOMPARE(table.find(0, [](quint32) { return true; }), HashSlots::NotFound);
    }

    // Entries are found by their keys however their hashes fall: spread, all alike, all at the last
    // slot (a search runs over the end), or two; and through every growth of the slots.
    void findsEveryEntry_data()
    {
        QTest::addColumn<int>("spread");
        QTest::addColumn<int>("count");
        QTest::newRow("spread") << int(Spread::Wide) << 5000;
        QTest::newRow("one hash for all") << int(Spread::OneHash) << 300;
        QTest::newRow("last slot, running over the end") << int(Spread::LastSlot) << 300;
        QTest::newRow("two hashes") << int(Spread::TwoHashes) << 300;
    }

    void findsEveryEntry()
    {
        QFETCH(int, spread);
        QFETCH(int, count);
        const auto hash = [spread](int key) { return hashOf(Spread(spread), key); };
        // The table's entries: the key of entry n is 3n + 1.
        std::vector<int> keys;
        HashSlots table;
        const auto find = [&](int key) {
            return table.find(hash(key), [&](quint32 entry) { return keys[entry] == key; });
        };
        for (int n = 0; n < count; ++n) {
            const int key = 3 * n + 1;
            QCOMPARE(find(key), HashSlots::NotFound);
            keys.push_back(key);
            table.added(keys.size(), [&](size_t entry) { return hash(keys[entry]); });
        }
        for (int n = 0; n < count; ++n) {
            QCOMPARE(find(3 * n + 1), quint32(n));
            QCOMPARE(find(3 * n + 2), HashSlots::NotFound);
        }
    }
};

QTEST_GUILESS_MAIN(TestHashSlots)
#include "tst_hashslots.moc"
