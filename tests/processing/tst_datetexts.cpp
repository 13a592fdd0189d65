/*
 * Checks the locale-aware date texts: AbbreviatedDateFormat must return, for each locale, a format
 * that writes the date in that locale's own order, checked both as a string and by formatting a
 * fixed day. Two more checks fix the list's call time text and the short date-time text under the
 * US default locale.
 */
#include "processing/DateTexts.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second));
}

}  // namespace

class TestDateTexts : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts with the US locale, and cleanup puts back the C locale so nothing later in
    // the process inherits it.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void abbreviatedDate_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << u"MMM d, yyyy"_s
                               << u"Mar 21, 2026"_s;
        QTest::newRow("C") << QLocale::c() << u"d MMM yyyy"_s << u"21 Mar 2026"_s;
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << u"d. MMM yyyy"_s << u"21. März 2026"_s;
        // The expected format follows that locale's own year, month and day order and marks.
        QTest::newRow("weekday last") << QLocale(QLocale::Japanese, QLocale::Japan) << u"yyyy年M月d日"_s
                                      << u"2026年3月21日"_s;
    }

    void abbreviatedDate()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, format);
        QFETCH(QString, text);
        QCOMPARE(Globals::AbbreviatedDateFormat(locale), format);
        // Formatting a fixed day with the returned format must give the expected text, not just a
        // matching format string.
        QCOMPARE(locale.toString(QDate(2026, 3, 21), Globals::AbbreviatedDateFormat(locale)), text);
    }

    void dateTexts()
    {
        // Time first, then the abbreviated date; the short text uses the numeric short date
        // instead.
        QCOMPARE(Globals::CallListTimeText(at(21, 9, 5)), u"9:05 AM Mar 21, 2026"_s);
        QCOMPARE(Globals::ShortDateTimeText(at(21, 9, 5)), u"9:05 AM 3/21/26"_s);
    }
};

QTEST_GUILESS_MAIN(TestDateTexts)
#include "tst_datetexts.moc"
