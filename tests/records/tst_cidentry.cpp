/*
 * Checks CIDEntry as a plain record. A new entry takes its date from the fixture's clock and
 * starts with every text empty. CleanedUp changes only the name and the number, in place. The
 * table pins down the order of steps in CleanedUp: the marker and emptiness checks run before the
 * name is trimmed, and the number is never trimmed.
 */
#include "TestState.h"
#include "records/CIDEntry.h"
#include "records/Globals.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestCIDEntry : public QObject
{
    Q_OBJECT

private slots:
    // Each test function and each data row gets a new TestState. A fixture that fails to set up
    // stops the test here.
    void init() { QVERIFY(fixture.emplace().isValid()); }
    void cleanup() { fixture.reset(); }

    void newEntryCarriesNowAndEmptyTexts()
    {
        const CIDEntry e;
        // The date is the fixture clock's current value, not the wall clock, which is why an exact
        // comparison works.
        QCOMPARE(e.CIDDate, fixture->clock.current);
        QVERIFY(!e.CIDFound);
        for (const QString *text : {&e.CIDName, &e.CIDNumber, &e.CIDConvertedName, &e.CIDScript, &e.CIDConvertedNumber,
                                    &e.CIDNumberType, &e.CIDABUniqueID})
            QVERIFY(text->isEmpty());
    }

    void cleanedUp_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("cleanName");
        QTest::addColumn<QString>("cleanNumber");

        // Markers match in either case: a lower-case p and an upper-case O both count.
        QTest::newRow("private name") << u"p"_s << u"5551234567"_s << u"Private"_s << u"5551234567"_s;
        QTest::newRow("out-of-area name") << u"O"_s << u"5551234567"_s << u"Out of Area"_s << u"5551234567"_s;
        QTest::newRow("empty name") << u""_s << u"5551234567"_s << u"No Name Sent"_s << u"5551234567"_s;
        QTest::newRow("private number") << u"Ann"_s << u"P"_s << u"Ann"_s << u"Private"_s;
        QTest::newRow("out-of-area number") << u"Ann"_s << u"o"_s << u"Ann"_s << u"Out of Area"_s;
        QTest::newRow("empty number") << u"Ann"_s << u""_s << u"Ann"_s << u"No Number Sent"_s;
        // Emptiness is judged before trimming. Three blanks are not empty, so no placeholder is
        // set, and the trim then leaves an empty name.
        QTest::newRow("blank-only name ends empty") << u"   "_s << u"1"_s << u""_s << u"1"_s;
        // The marker check also runs before trimming. It sees three characters rather than one
        // letter, so the trimmed P stays as a name.
        QTest::newRow("blanked marker is no marker") << u" P "_s << u"1"_s << u"P"_s << u"1"_s;
        QTest::newRow("number keeps its blanks") << u"Ann"_s << u" 555 "_s << u"Ann"_s << u" 555 "_s;
        QTest::newRow("name is trimmed") << u"\t Ann Smith \r\n"_s << u"1"_s << u"Ann Smith"_s << u"1"_s;
        // Placeholder texts are longer than one letter and not empty, so they pass through
        // unchanged, even in the wrong field.
        QTest::newRow("placeholders stay")
            << u"No Name Sent"_s << u"Out of Area"_s << u"No Name Sent"_s << u"Out of Area"_s;
        QTest::newRow("longer text is no marker") << u"Po"_s << u"Op"_s << u"Po"_s << u"Op"_s;
    }

    void cleanedUp()
    {
        QFETCH(QString, name);
        QFETCH(QString, number);
        CIDEntry e;
        e.CIDName = name;
        e.CIDNumber = number;
        // A value in a third field shows that CleanedUp leaves fields other than the name and
        // number alone.
        e.CIDConvertedName = QStringLiteral("kept");
        const QDateTime date = e.CIDDate;

        CIDEntry &returned = e.CleanedUp();

        QCOMPARE(&returned, &e);  // the very record, changed in place
        QFETCH(QString, cleanName);
        QFETCH(QString, cleanNumber);
        QCOMPARE(e.CIDName, cleanName);
        QCOMPARE(e.CIDNumber, cleanNumber);
        QCOMPARE(e.CIDConvertedName, QStringLiteral("kept"));
        QCOMPARE(e.CIDDate, date);
        QVERIFY(!e.CIDFound);
    }

    // Because trimming follows the emptiness check, cleaning a blank name is not stable. The first
    // call leaves it empty, the second turns the empty name into the placeholder, and the third
    // keeps it.
    void blankNameBecomesPlaceholderOnSecondClean()
    {
        CIDEntry e;
        e.CIDName = QStringLiteral("  ");
        e.CIDNumber = QStringLiteral("1");
        QCOMPARE(e.CleanedUp().CIDName, QString());
        QCOMPARE(e.CleanedUp().CIDName, QStringLiteral("No Name Sent"));
        QCOMPARE(e.CleanedUp().CIDName, QStringLiteral("No Name Sent"));
    }

private:
    // Held in an optional so that init and cleanup decide exactly when each test's fixture is
    // built and destroyed.
    std::optional<TestState> fixture;
};

QTEST_GUILESS_MAIN(TestCIDEntry)
#include "tst_cidentry.moc"
