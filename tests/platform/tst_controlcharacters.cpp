#include "platform/ControlCharacters.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestControlCharacters : public QObject
{
    Q_OBJECT

private slots:
    // Every edge of the set, from both sides.
    void isControl_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("control");
        QTest::newRow("NUL") << 0x00 << true;
        QTest::newRow("tab") << 0x09 << true;
        QTest::newRow("LF") << 0x0A << true;
        QTest::newRow("CR") << 0x0D << true;
        QTest::newRow("unit separator") << 0x1F << true;
        QTest::newRow("blank") << 0x20 << false;
        QTest::newRow("tilde") << 0x7E << false;
        QTest::newRow("DEL") << 0x7F << true;
        QTest::newRow("first C1") << 0x80 << true;
        QTest::newRow("next line") << 0x85 << true;
        QTest::newRow("last C1") << 0x9F << true;
        QTest::newRow("no-break space") << 0xA0 << false;
        QTest::newRow("e with diaeresis") << 0xEB << false;
        QTest::newRow("before the separators") << 0x2027 << false;
        QTest::newRow("line separator") << 0x2028 << true;
        QTest::newRow("paragraph separator") << 0x2029 << true;
        QTest::newRow("after the separators") << 0x202A << false;
        QTest::newRow("telephone sign") << 0x260E << false;
        QTest::newRow("high surrogate") << 0xD83D << false;
        QTest::newRow("replacement character") << 0xFFFD << false;
    }

    void isControl()
    {
        QFETCH(int, code);
        QFETCH(bool, control);
        QCOMPARE(ControlCharacters::IsControl(QChar(char16_t(code))), control);
    }

    void blanked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("blanked");
        QTest::addColumn<QString>("underscored");
        QTest::newRow("none") << u"Zoë Smith ☎ 555 1212"_s << u"Zoë Smith ☎ 555 1212"_s << u"Zoë Smith ☎ 555 1212"_s;
        QTest::newRow("empty") << QString() << QString() << QString();
        QTest::newRow("first and last") << u"\u0000A\u2029"_s << u" A "_s << u"_A_"_s;
        QTest::newRow("line ends of every kind") << u"A\r\nB\u0085C\u2028D"_s << u"A  B C D"_s << u"A__B_C_D"_s;
        QTest::newRow("escape sequence") << u"\u001b[2J"_s << u" [2J"_s << u"_[2J"_s;
        QTest::newRow("emoji stays whole") << u"\U0001F4DE\t"_s << u"\U0001F4DE "_s << u"\U0001F4DE_"_s;
    }

    void blanked()
    {
        QFETCH(QString, text);
        QFETCH(QString, blanked);
        QFETCH(QString, underscored);
        QCOMPARE(ControlCharacters::Blanked(text), blanked);
        QCOMPARE(ControlCharacters::Blanked(text, u'_'), underscored);
        QCOMPARE(ControlCharacters::Blanked(text).size(), text.size());
    }
};

QTEST_GUILESS_MAIN(TestControlCharacters)
#include "tst_controlcharacters.moc"
