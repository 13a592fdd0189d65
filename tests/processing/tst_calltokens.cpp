/*
 * Checks Globals::CIDTokenReplace, which fills %CIDNAME%, %CIDNUMBER% and %CIDTIME% in a template
 * from a call's converted name and number and its date, in any letter case of the token. The rows
 * pin down the edge cases: unfinished tokens and stray percent signs stay, replacement text is
 * taken literally, and the order of replacement, time, then name, then number, decides which
 * tokens inside a substituted value are replaced again.
 */
#include "processing/CallTokens.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The raw name and number are values no expected text contains, so a passing row proves the
// converted fields were used; the fixed time 14:05:07 gives "2:05 PM" under the US locale.
CIDEntry convertedCall(const QString &name, const QString &number)
{
    CIDEntry e;
    e.CIDName = u"RAW NAME"_s;
    e.CIDNumber = u"5555550000"_s;
    e.CIDDate = QDateTime(QDate(2026, 3, 21), QTime(14, 5, 7));
    e.CIDConvertedName = name;
    e.CIDConvertedNumber = number;
    return e;
}

}  // namespace

class TestCallTokens : public QObject
{
    Q_OBJECT

private slots:
    // The time text follows the default locale, so it is fixed once for the whole test case.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void replace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("expected");

        const QString john = u"John Smith"_s;
        const QString num = u"(555) 555-1212"_s;
        QTest::newRow("no tokens") << u"Hello, world"_s << john << num << u"Hello, world"_s;
        QTest::newRow("empty template") << QString() << john << num << QString();
        QTest::newRow("first-run speech") << u"Call from %CIDNAME%."_s << john << num << u"Call from John Smith."_s;
        QTest::newRow("all three") << u"%CIDTIME% | %CIDNAME% | %CIDNUMBER%"_s << john << num
                                   << u"2:05 PM Mar 21, 2026 | John Smith | (555) 555-1212"_s;
        QTest::newRow("lower case") << u"%cidname% %cidnumber% %cidtime%"_s << john << num
                                    << u"John Smith (555) 555-1212 2:05 PM Mar 21, 2026"_s;
        QTest::newRow("mixed case") << u"%CidName%/%cIdNuMbEr%"_s << john << num << u"John Smith/(555) 555-1212"_s;
        QTest::newRow("token twice") << u"%CIDNAME% and %CIDNAME%"_s << john << num << u"John Smith and John Smith"_s;
        QTest::newRow("adjacent tokens") << u"%CIDNAME%%CIDNUMBER%"_s << john << num << u"John Smith(555) 555-1212"_s;
        QTest::newRow("unfinished token") << u"%CIDNAME %CIDNAME"_s << john << num << u"%CIDNAME %CIDNAME"_s;
        // Only the inner %CIDNAME% forms a token; the outer percent signs are left as they stand.
        QTest::newRow("extra percent signs") << u"%%CIDNAME%%"_s << john << num << u"%John Smith%"_s;
        QTest::newRow("empty name") << u"[%CIDNAME%]"_s << QString() << num << u"[]"_s;
        // The name is put in before the number, so a number token inside the name is replaced too.
        QTest::newRow("number token inside the name is replaced")
            << u"%CIDNAME%"_s << u"Eve %CIDNUMBER%"_s << num << u"Eve (555) 555-1212"_s;
        // Time is replaced before the name, so a time token brought in by the name stays.
        QTest::newRow("time token inside the name stays")
            << u"%CIDNAME%"_s << u"Eve %CIDTIME%"_s << num << u"Eve %CIDTIME%"_s;
        QTest::newRow("name token inside the number stays")
            << u"%CIDNUMBER%"_s << john << u"%cidname%"_s << u"%cidname%"_s;
        // Dollar signs, backslashes and ampersands in a value are copied as they are, never read
        // as references to matched text.
        QTest::newRow("replacement text is literal") << u"%CIDNAME%"_s << u"$1 \\1 & %%"_s << num << u"$1 \\1 & %%"_s;
    }

    void replace()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(QString, expected);
        const CIDEntry entry = convertedCall(name, number);
        const QString original = text;
        QCOMPARE(Globals::CIDTokenReplace(text, entry), expected);
        // The template itself is left unchanged; the result is a new string.
        QCOMPARE(text, original);
    }
};

QTEST_GUILESS_MAIN(TestCallTokens)
#include "tst_calltokens.moc"
