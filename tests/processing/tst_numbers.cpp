/*
 * Tests the number helpers of Globals. FormatCIDNumber fits a number made only of ASCII digits
 * into the first NumberFormats pattern with as many '#' as the number has digits. StripOutNumber
 * and NormalizeNumber reduce text to its ASCII digits. Each test function runs on a fresh
 * TestState set up in init and dropped in cleanup.
 */
#include "TestState.h"
#include "processing/Numbers.h"
#include "records/Globals.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestNumbers : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(fixture.emplace().isValid()); }
    void cleanup() { fixture.reset(); }

    // The rows show the rule. A number of ASCII digits only is poured into the first format whose
    // count of '#' equals its digit count, keeping any text around the '#'; 5551212 with "###-####
    // (home)" gives "555-1212 (home)". Any other number, or one that no format fits, is returned
    // as given.
    void format_data()
    {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("shown");

        const QStringList us{u"(###) ###-####"_s};
        const QStringList two{u"###-####"_s, u"(###) ###-####"_s};

        QTest::newRow("ten digits") << us << u"5555551212"_s << u"(555) 555-1212"_s;
        QTest::newRow("nine digits: no format fits") << us << u"555551212"_s << u"555551212"_s;
        QTest::newRow("eleven digits: no format fits") << us << u"15555551212"_s << u"15555551212"_s;
        // With two formats, seven digits skip nothing and take the seven-'#' one, and ten digits
        // pass it for the ten-'#' one. So format order matters only among formats with the same
        // count.
        QTest::newRow("seven digits take the first") << two << u"5551212"_s << u"555-1212"_s;
        QTest::newRow("ten digits take the second") << two << u"5555551212"_s << u"(555) 555-1212"_s;
        QTest::newRow("first of two ten-digit formats")
            << QStringList{u"###.###.####"_s, u"(###) ###-####"_s} << u"5555551212"_s << u"555.555.1212"_s;
        QTest::newRow("punctuated number is kept") << us << u"(555) 555-1212"_s << u"(555) 555-1212"_s;
        QTest::newRow("plus sign is kept")
            << QStringList{u"# ### ### ####"_s} << u"+15555551212"_s << u"+15555551212"_s;
        QTest::newRow("blank inside is kept") << QStringList{u"###-####"_s} << u"555 1212"_s << u"555 1212"_s;
        QTest::newRow("Private") << us << u"Private"_s << u"Private"_s;
        QTest::newRow("Out of Area") << us << u"Out of Area"_s << u"Out of Area"_s;
        QTest::newRow("No Number Sent") << us << u"No Number Sent"_s << u"No Number Sent"_s;
        QTest::newRow("empty") << us << QString() << QString();
        QTest::newRow("no formats") << QStringList{} << u"5555551212"_s << u"5555551212"_s;
        QTest::newRow("text after the last #")
            << QStringList{u"###-#### (home)"_s} << u"5551212"_s << u"555-1212 (home)"_s;
        QTest::newRow("text before the first #")
            << QStringList{u"+1 ### ###-####"_s} << u"5555551212"_s << u"+1 555 555-1212"_s;
        QTest::newRow("format without #") << QStringList{u"none"_s} << u"1"_s << u"1"_s;
        QTest::newRow("leading zeros stay")
            << QStringList{u"## ## ## ## ##"_s} << u"0612345678"_s << u"06 12 34 56 78"_s;
        // A non-ASCII digit makes the number not all-digit, so it is left as given.
        QTest::newRow("non-ASCII digits are not digits") << QStringList{u"#-#"_s} << u"1٣"_s << u"1٣"_s;
    }
    void format()
    {
        QFETCH(QStringList, formats);
        QFETCH(QString, number);
        QFETCH(QString, shown);

        Globals::state().NumberFormats = formats;
        QCOMPARE(Globals::FormatCIDNumber(number), shown);
    }

    // StripOutNumber keeps only the ASCII digits when there are any, and otherwise returns the
    // text unchanged. NormalizeNumber gives the same digits, or an empty string when there are
    // none. Leading zeros stay in both.
    void reductions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stripped");
        QTest::addColumn<QString>("normalized");

        QTest::newRow("punctuated") << u"(555) 555-1212"_s << u"5555551212"_s << u"5555551212"_s;
        QTest::newRow("Private") << u"Private"_s << u"Private"_s << QString();
        QTest::newRow("empty") << QString() << QString() << QString();
        QTest::newRow("plus and blank") << u"+1 555"_s << u"1555"_s << u"1555"_s;
        QTest::newRow("letters and digits") << u"ext 12a3"_s << u"123"_s << u"123"_s;
        QTest::newRow("sign, point, bracket only") << u"-.( )"_s << u"-.( )"_s << QString();
        QTest::newRow("leading zeros stay") << u"00 33 1"_s << u"00331"_s << u"00331"_s;
        QTest::newRow("fullwidth digits are not digits") << u"１２"_s << u"１２"_s << QString();
    }
    void reductions()
    {
        QFETCH(QString, text);
        QFETCH(QString, stripped);
        QFETCH(QString, normalized);

        QCOMPARE(Globals::StripOutNumber(text), stripped);
        QCOMPARE(Globals::NormalizeNumber(text), normalized);
    }

private:
    // Emplaced in init and reset in cleanup, giving each test its own state.
    std::optional<TestState> fixture;
};

QTEST_GUILESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
