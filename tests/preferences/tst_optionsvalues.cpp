/*
 * Data-driven tests for three OptionsValues helpers: NumberFromText, IsUsablePort and
 * MergeSubList. Each _data slot fills a table, and Qt Test runs the matching slot once per row
 * with QFETCH. The rows and pairs helpers turn readable "left=right" strings into QList<SubEntry>
 * and back. This keeps the merge tables short and makes QCOMPARE print plain string lists when a
 * row fails.
 */
#include "preferences/OptionsValues.h"

#include <QtTest>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Splits each string at '=' and keeps parts 0 and 1 as the two SubEntry values. QStringList::value
// gives an empty string for a missing part, so "abc" becomes {"abc", ""}. Anything after a second
// '=' is dropped. For example, "111=a" gives {"111", "a"}.
QList<SubEntry> rows(const QStringList &pairs)
{
    QList<SubEntry> list;
    for (const QString &pair : pairs) {
        const QStringList parts = pair.split(u'=');
        list.append({parts.value(0), parts.value(1)});
    }
    return list;
}

// Inverse of rows: joins ONumber and OScript with '='. The merge result can then be compared
// string by string, with order included.
QStringList pairs(const QList<SubEntry> &list)
{
    QStringList out;
    for (const SubEntry &row : list)
        out.append(row.ONumber + u'=' + row.OScript);
    return out;
}

}  // namespace

class OptionsValuesTest : public QObject
{
    Q_OBJECT

private slots:
    // The rows pin the parse. Leading blanks are skipped and one sign is taken. Digits are read up
    // to the first non-digit: "12abc" gives 12, "3.7" gives 3 and "1 2" gives 1. Text with no
    // digit at all, a lone sign included, gives 0. Out-of-range values clamp to the int limits
    // instead of wrapping.
    void numberFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        constexpr int max = std::numeric_limits<int>::max();
        constexpr int min = std::numeric_limits<int>::min();
        QTest::newRow("digits") << u"4550"_s << 4550;
        QTest::newRow("empty") << u""_s << 0;
        QTest::newRow("letters") << u"abc"_s << 0;
        QTest::newRow("leading blanks") << u"  42"_s << 42;
        QTest::newRow("trailing text") << u"12abc"_s << 12;
        QTest::newRow("fraction") << u"3.7"_s << 3;
        QTest::newRow("minus") << u"-3"_s << -3;
        QTest::newRow("plus") << u"+5"_s << 5;
        QTest::newRow("sign alone") << u"-"_s << 0;
        QTest::newRow("blank inside") << u"1 2"_s << 1;
        QTest::newRow("largest") << u"2147483647"_s << max;
        // One past the largest int, 2147483648, must give the maximum, not a wrapped negative
        // number.
        QTest::newRow("one above") << u"2147483648"_s << max;
        QTest::newRow("far above") << u"99999999999999999999999"_s << max;
        QTest::newRow("smallest") << u"-2147483648"_s << min;
        QTest::newRow("far below") << u"-99999999999"_s << min;
        // Nineteen characters, but the leading zeros don't count toward overflow, so the value is
        // 65535.
        QTest::newRow("leading zeros") << u"0000000000000065535"_s << 65535;
        // Only ASCII digits are accepted; a digit character from another script yields 0.
        QTest::newRow("other digits are no digits") << u"\u0663"_s << 0;
    }
    void numberFromText()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(OptionsValues::NumberFromText(text), number);
    }

    // The four boundary rows around 1 and 65535, plus a negative row, fix the accepted range to
    // 1..65535 inclusive.
    void usablePorts_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("usable");
        QTest::newRow("0") << 0 << false;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("65535") << 65535 << true;
        QTest::newRow("65536") << 65536 << false;
        QTest::newRow("negative") << -1 << false;
    }
    void usablePorts()
    {
        QFETCH(int, port);
        QFETCH(bool, usable);
        QCOMPARE(OptionsValues::IsUsablePort(port), usable);
    }

    // What the main window's sheet stored while the preferences were open survives their Save.
    void mergeSubList_data()
    {
        // loaded is the list read when the preferences opened, current is what the sheet holds at
        // Save, and edited is the window's list; saved is the expected merge.
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<QStringList>("current");
        QTest::addColumn<QStringList>("edited");
        QTest::addColumn<QStringList>("saved");
        const QStringList base{u"Default=None"_s, u"111=a"_s, u"222=b"_s};
        // When current equals loaded, the sheet changed nothing, so the result is exactly the
        // window's list, deletions and additions included.
        QTest::newRow("nothing from the sheet: the window's rows")
            << base << base << QStringList{u"222=b"_s, u"333=c"_s} << QStringList{u"222=b"_s, u"333=c"_s};
        QTest::newRow("a row the sheet appended")
            << base << (base + QStringList{u"444=d"_s}) << QStringList{u"Default=None"_s, u"111=x"_s}
            << QStringList{u"Default=None"_s, u"111=x"_s, u"444=d"_s};
        // A row the sheet appended that the window also holds is not appended a second time.
        QTest::newRow("the window added the same row")
            << base << (base + QStringList{u"444=d"_s}) << (base + QStringList{u"444=d"_s})
            << (base + QStringList{u"444=d"_s});
        // The sheet's change from 111=a to 111=z replaces 111=a wherever the window moved it; here
        // that is the middle position.
        QTest::newRow("a row the sheet changed, kept in the window: changed in place")
            << base << QStringList{u"Default=None"_s, u"111=z"_s, u"222=b"_s}
            << QStringList{u"222=b"_s, u"111=a"_s, u"Default=None"_s}
            << QStringList{u"222=b"_s, u"111=z"_s, u"Default=None"_s};
        QTest::newRow("a row the sheet changed, deleted in the window: appended")
            << base << QStringList{u"Default=None"_s, u"111=z"_s, u"222=b"_s}
            << QStringList{u"Default=None"_s, u"222=b"_s} << QStringList{u"Default=None"_s, u"222=b"_s, u"111=z"_s};
        // Duplicates are matched one to one. One of the two 5=a rows became 5=b in current, so
        // only the first 5=a in edited is replaced, giving 5=b, 5=a.
        QTest::newRow("a duplicate row changed: only one of the two")
            << QStringList{u"5=a"_s, u"5=a"_s} << QStringList{u"5=a"_s, u"5=b"_s} << QStringList{u"5=a"_s, u"5=a"_s}
            << QStringList{u"5=b"_s, u"5=a"_s};
        QTest::newRow("empty lists") << QStringList{} << QStringList{} << QStringList{} << QStringList{};
    }
    void mergeSubList()
    {
        QFETCH(QStringList, loaded);
        QFETCH(QStringList, current);
        QFETCH(QStringList, edited);
        QFETCH(QStringList, saved);
        // Strings are converted to rows on the way in and back to strings on the way out, so the
        // comparison covers both row order and content.
        QCOMPARE(pairs(OptionsValues::MergeSubList(rows(loaded), rows(current), rows(edited))), saved);
    }
};

// No widgets are used, so the test runs with a core application and no GUI.
QTEST_GUILESS_MAIN(OptionsValuesTest)
#include "tst_optionsvalues.moc"
