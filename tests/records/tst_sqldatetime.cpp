/*
 * Checks the SQL date-time helpers against Qt's own formatting. It covers the text made from a
 * date, parsing that text back, and the fixed-size buffer that must hold the same text. It also
 * covers the integer key read from either the characters or the UTF-8 bytes of a text. Keys are
 * checked for agreement between both readings and for writing back to the same text. They are also
 * checked for telling real dates from impossible digit patterns, and for ordering exactly as their
 * texts compare.
 */
#include "records/SQLDateTime.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// What is read of a text: the key of a real date, a key whose digits are no real date, or nothing.
enum class Reading { Real, NotReal, NotTheForm };

// Builds a local date-time in March 2026, so each row needs only the day and time.
QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second));
}

// Writes a key back as text into a stack array of exactly SQLDateTimeLength characters; key() uses
// it to show a key keeps every digit it was read from.
QString keyText(quint64 key)
{
    QChar text[Globals::SQLDateTimeLength];
    Globals::WriteSQLDateTime(key, text);
    return QString(text, Globals::SQLDateTimeLength);
}

}  // namespace

class TestSQLDateTime : public QObject
{
    Q_OBJECT

private slots:
    void textIsTheSqlText_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::newRow("afternoon") << at(21, 14, 5, 7);
        QTest::newRow("midnight") << QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0));
        QTest::newRow("last second") << QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59));
        // Years outside 1000 to 9999 must still format as Qt's yyyy does, but they are left out of
        // the parse-back check below.
        QTest::newRow("three-digit year") << QDateTime(QDate(999, 2, 3), QTime(4, 5, 6));
        QTest::newRow("five-digit year") << QDateTime(QDate(10000, 2, 3), QTime(4, 5, 6));
        // An invalid date must give the same text Qt gives for it, which is empty.
        QTest::newRow("invalid") << QDateTime();
    }

    void textIsTheSqlText()
    {
        QFETCH(QDateTime, date);
        QCOMPARE(Globals::SQLDateTime(date), date.toString(u"yyyy-MM-dd HH:mm:ss"_s));
        // Only valid dates with four-digit years are parsed back; the other rows check formatting
        // alone.
        if (date.isValid() && date.date().year() >= 1000 && date.date().year() <= 9999)
            QCOMPARE(Globals::ParseSQLDateTime(Globals::SQLDateTime(date)), date);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("date");
        QTest::newRow("date-time") << u"2026-03-21 09:05:00"_s << at(21, 9, 5);
        // February 30 has the right form but is no date, so parsing gives an invalid QDateTime
        // rather than rolling over into March.
        QTest::newRow("no such day") << u"2026-02-30 09:05:00"_s << QDateTime();
        QTest::newRow("letters") << u"2026-0x-21 09:05:00"_s << QDateTime();
        QTest::newRow("empty") << QString() << QDateTime();
        // A text of the wrong length, even a correct date, also gives an invalid QDateTime.
        QTest::newRow("date only") << u"2026-03-21"_s << QDateTime();
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, date);
        QCOMPARE(Globals::ParseSQLDateTime(text), date);
    }

    // The list takes its rows' date codes from the buffer: the same text as SQLDateTime, for every
    // date SQLDateTime handles.
    void bufferHoldsTheSameText_data() { textIsTheSqlText_data(); }

    void bufferHoldsTheSameText()
    {
        QFETCH(QDateTime, date);
        const Globals::SQLDateTimeBuffer code(date);
        QCOMPARE(code.text().toString(), Globals::SQLDateTime(date));
        // A copied buffer must give the same text as the one it was copied from.
        const Globals::SQLDateTimeBuffer copy = code;
        QCOMPARE(copy.text().toString(), Globals::SQLDateTime(date));
    }

    // The key read from the text's characters or from its UTF-8 bytes: the form alone decides.
    void key_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Reading>("reading");
        const auto row = [](const char *name, const QString &text, Reading reading) {
            QTest::newRow(name) << text << reading;
        };
        row("date-time", u"2026-03-21 14:05:07"_s, Reading::Real);
        row("first second of a year", u"1000-01-01 00:00:00"_s, Reading::Real);
        row("leap day", u"2024-02-29 23:59:59"_s, Reading::Real);
        // These rows keep the fixed digit form, so a key is still read; only IsRealDateTimeKey and
        // the parser reject them.
        row("no leap day", u"2026-02-29 12:00:00"_s, Reading::NotReal);
        row("hour 24", u"2026-03-21 24:00:00"_s, Reading::NotReal);
        row("minute 60", u"2026-03-21 23:60:00"_s, Reading::NotReal);
        row("leap second", u"2026-12-31 23:59:60"_s, Reading::NotReal);
        row("month 13", u"2026-13-01 00:00:00"_s, Reading::NotReal);
        row("day 0", u"2026-03-00 00:00:00"_s, Reading::NotReal);
        row("year 0", u"0000-01-01 00:00:00"_s, Reading::NotReal);
        row("all nines", u"9999-99-99 99:99:99"_s, Reading::NotReal);
        // These rows break the form itself, so neither reader gives a key.
        row("ISO with T", u"2026-03-21T14:05:07"_s, Reading::NotTheForm);
        row("milliseconds", u"2026-03-21 14:05:07.000"_s, Reading::NotTheForm);
        row("one digit short", u"2026-3-21 14:05:07"_s, Reading::NotTheForm);
        row("blank for a digit", u"2026-03-21  4:05:07"_s, Reading::NotTheForm);
        // Only ASCII 0 to 9 count as digits; other scripts' digits make the text not the form.
        row("Arabic-Indic digit", u"2026-03-2\u0661 14:05:07"_s, Reading::NotTheForm);
        row("full-width digit", u"2026-03-2\uFF11 14:05:07"_s, Reading::NotTheForm);
        row("empty", QString(), Reading::NotTheForm);
    }

    void key()
    {
        QFETCH(QString, text);
        QFETCH(Reading, reading);
        quint64 keys[2] = {};  // from the characters, from the bytes
        const bool read = reading != Reading::NotTheForm;
        QCOMPARE(Globals::SQLDateTimeKey(QStringView(text), keys[0]), read);
        // For the non-ASCII rows the UTF-8 bytes are longer than the characters, so the byte
        // reader must reject those by form as well.
        QCOMPARE(Globals::SQLDateTimeKey(QByteArrayView(text.toUtf8()), keys[1]), read);
        if (!read)
            return;
        QCOMPARE(keys[1], keys[0]);
        // The key writes back to the exact text, so even impossible values such as 99 survive in
        // it.
        QCOMPARE(keyText(keys[0]), text);
        QCOMPARE(Globals::IsRealDateTimeKey(keys[0]), reading == Reading::Real);
        // The parser and IsRealDateTimeKey must agree on which keys are real dates.
        QCOMPARE(Globals::ParseSQLDateTime(text).isValid(), reading == Reading::Real);
    }

    // Keys order as their texts compare character by character.
    void keysOrderAsTheirTexts()
    {
        // Includes a three-digit year and all nines, so ordering is checked for keys that are no
        // real date too.
        const QStringList texts{u"0999-12-31 23:59:59"_s, u"1000-01-01 00:00:00"_s, u"2026-03-21 09:05:00"_s,
                                u"2026-03-21 09:05:01"_s, u"2026-03-21 10:00:00"_s, u"2026-04-01 00:00:00"_s,
                                u"2026-12-31 23:59:59"_s, u"2027-01-01 00:00:00"_s, u"9999-99-99 99:99:99"_s};
        for (const QString &a : texts) {
            for (const QString &b : texts) {
                quint64 ka = 0;
                quint64 kb = 0;
                QVERIFY(Globals::SQLDateTimeKey(QStringView(a), ka));
                QVERIFY(Globals::SQLDateTimeKey(QStringView(b), kb));
                // Every pair is tried in both orders, each text also with itself, so strict order
                // and equality are both checked.
                QCOMPARE(ka < kb, a < b);
                QCOMPARE(ka == kb, a == b);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestSQLDateTime)
#include "tst_sqldatetime.moc"
