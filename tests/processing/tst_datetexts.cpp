#include "processing/DateTexts.h"
#include "records/Globals.h"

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
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void dateCodeMatchesTheSqlText_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::newRow("afternoon") << at(21, 14, 5, 7);
        QTest::newRow("midnight") << QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0));
        QTest::newRow("last second") << QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59));
        QTest::newRow("three-digit year") << QDateTime(QDate(999, 2, 3), QTime(4, 5, 6));
        QTest::newRow("five-digit year") << QDateTime(QDate(10000, 2, 3), QTime(4, 5, 6));
        QTest::newRow("invalid") << QDateTime();
    }

    void dateCodeMatchesTheSqlText()
    {
        QFETCH(QDateTime, date);
        QCOMPARE(Globals::DateCodeText(date), Globals::SQLDateTime(date));
        if (date.isValid() && date.date().year() >= 1000 && date.date().year() <= 9999)
            QCOMPARE(Globals::ParseDateCode(Globals::DateCodeText(date)), date);
    }

    void parseDateCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("date");
        QTest::newRow("date-time") << u"2026-03-21 09:05:00"_s << at(21, 9, 5);
        QTest::newRow("no such day") << u"2026-02-30 09:05:00"_s << QDateTime();
        QTest::newRow("letters") << u"2026-0x-21 09:05:00"_s << QDateTime();
        QTest::newRow("empty") << QString() << QDateTime();
        QTest::newRow("date only") << u"2026-03-21"_s << QDateTime();
    }

    void parseDateCode()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, date);
        QCOMPARE(Globals::ParseDateCode(text), date);
    }

    void abbreviatedDate_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << u"MMM d, yyyy"_s
                               << u"Mar 21, 2026"_s;
        QTest::newRow("C") << QLocale::c() << u"d MMM yyyy"_s << u"21 Mar 2026"_s;
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << u"d. MMM yyyy"_s << u"21. März 2026"_s;
        QTest::newRow("weekday last") << QLocale(QLocale::Japanese, QLocale::Japan) << u"yyyy年M月d日"_s
                                      << u"2026年3月21日"_s;
    }

    void abbreviatedDate()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, format);
        QFETCH(QString, text);
        QCOMPARE(Globals::AbbreviatedDateFormat(locale), format);
        QCOMPARE(locale.toString(QDate(2026, 3, 21), Globals::AbbreviatedDateFormat(locale)), text);
    }

    void dateTexts()
    {
        QCOMPARE(Globals::CallListTimeText(at(21, 9, 5)), u"9:05 AM Mar 21, 2026"_s);
        QCOMPARE(Globals::ShortDateTimeText(at(21, 9, 5)), u"9:05 AM 3/21/26"_s);
    }

    // The list takes its rows' date codes from the buffer: the same text as DateCodeText, for
    // every date DateCodeText handles.
    void dateCodeBufferHoldsTheSameText_data() { dateCodeMatchesTheSqlText_data(); }

    void dateCodeBufferHoldsTheSameText()
    {
        QFETCH(QDateTime, date);
        const Globals::DateCodeBuffer code(date);
        QCOMPARE(code.text().toString(), Globals::DateCodeText(date));
        const Globals::DateCodeBuffer copy = code;
        QCOMPARE(copy.text().toString(), Globals::DateCodeText(date));
    }
};

QTEST_GUILESS_MAIN(TestDateTexts)
#include "tst_datetexts.moc"
