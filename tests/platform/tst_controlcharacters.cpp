/*
 * Checks ControlCharacters against Qt's own Unicode data. IsControl is compared with QChar's
 * category for every UTF-16 code unit. Blanked is run on each data row twice, once with a space
 * and once with an underscore as the blank. For the space rows, the one-argument Blanked call is
 * compared as well, which holds it to the same output as an explicit space.
 */
#include "platform/ControlCharacters.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestControlCharacters : public QObject
{
    Q_OBJECT

private slots:
    // Every UTF-16 code unit against Unicode's own tables: the control characters (Cc) and the
    // line and paragraph separators (Zl, Zp), nothing else.
    void isControl()
    {
        // The counter is char32_t so that it can reach 0x10000 and end the loop; a char16_t
        // counter would wrap from 0xFFFF back to 0 and never stop.
        for (char32_t u = 0; u <= 0xFFFF; ++u) {
            const QChar c{char16_t(u)};
            const bool expected = c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
                                  || c.category() == QChar::Separator_Paragraph;
            // QFAIL returns at the first mismatch and names the code unit in four hex digits, for
            // example U+2028.
            if (ControlCharacters::IsControl(c) != expected)
                QFAIL(qPrintable(u"U+%1"_s.arg(quint32(u), 4, 16, QChar(u'0'))));
        }
    }

    // Each text with a blank and with "_" in place of its control characters.
    void blanked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("blank");
        QTest::addColumn<QString>("expected");
        // Adds two rows per text, named "<name>, blank" and "<name>, underscore", so each case is
        // checked with both blanks.
        const auto rows = [](const char *name, const QString &text, const QString &blanked,
                             const QString &underscored) {
            QTest::addRow("%s, blank", name) << text << QChar(u' ') << blanked;
            QTest::addRow("%s, underscore", name) << text << QChar(u'_') << underscored;
        };
        rows("none", u"Zoë Smith ☎ 555 1212"_s, u"Zoë Smith ☎ 555 1212"_s, u"Zoë Smith ☎ 555 1212"_s);
        rows("empty", QString(), QString(), QString());
        rows("first and last", u"\u0000A\u2029"_s, u" A "_s, u"_A_"_s);
        // The "\r\n" pair is two code units and gives two blanks, so "A\r\nB" becomes "A  B";
        // U+0085 and U+2028 give one blank each.
        rows("line ends of every kind", u"A\r\nB\u0085C\u2028D"_s, u"A  B C D"_s, u"A__B_C_D"_s);
        rows("escape sequence", u"\u001b[2J"_s, u" [2J"_s, u"_[2J"_s);
        // U+1F4DE is a surrogate pair, and neither half is a control or separator code unit, so
        // the pair stays whole and only the tab is replaced.
        rows("emoji stays whole", u"\U0001F4DE\t"_s, u"\U0001F4DE "_s, u"\U0001F4DE_"_s);
    }

    void blanked()
    {
        QFETCH(QString, text);
        QFETCH(QChar, blank);
        QFETCH(QString, expected);
        QCOMPARE(ControlCharacters::Blanked(text, blank), expected);
        if (blank == u' ')
            QCOMPARE(ControlCharacters::Blanked(text), expected);
    }
};

QTEST_GUILESS_MAIN(TestControlCharacters)
#include "tst_controlcharacters.moc"
