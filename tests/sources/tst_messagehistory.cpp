// A network source's message history: what its window is told, and its bound.

#include "sources/MessageHistory.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

// Tests MessageHistory through its public calls and signals: append keeps text in order and emits
// appended with it, clear empties the list and emits cleared, and past MaxMessages the oldest
// entries go first. Each test attaches its QSignalSpy before the first call so no emission is
// missed.
class TestMessageHistory : public QObject
{
    Q_OBJECT

private slots:
    void appendAndClear()
    {
        MessageHistory history;
        QSignalSpy appended(&history, &MessageHistory::appended);
        QSignalSpy cleared(&history, &MessageHistory::cleared);

        history.append(u"one"_s);
        history.append(u"two"_s);
        QCOMPARE(history.messages(), (QStringList{u"one"_s, u"two"_s}));
        QCOMPARE(appended.size(), 2);
        // The second emission's first argument is the text just appended.
        QCOMPARE(appended.at(1).at(0).toString(), u"two"_s);

        history.clear();
        QVERIFY(history.messages().isEmpty());
        QCOMPARE(cleared.size(), 1);
        history.append(u"three"_s);
        QCOMPARE(history.messages(), QStringList{u"three"_s});
    }

    void oldestGoPastTheBound()
    {
        MessageHistory history;
        QSignalSpy appended(&history, &MessageHistory::appended);
        // Five appends past the bound: "0" to "4" are dropped, so the first kept is "5", yet
        // appended still fires for every call.
        const qsizetype total = MessageHistory::MaxMessages + 5;
        for (qsizetype i = 0; i < total; ++i)
            history.append(QString::number(i));
        QCOMPARE(history.messages().size(), MessageHistory::MaxMessages);
        QCOMPARE(history.messages().first(), u"5"_s);
        QCOMPARE(history.messages().last(), QString::number(total - 1));
        QCOMPARE(appended.size(), total);
    }
};

QTEST_GUILESS_MAIN(TestMessageHistory)
#include "tst_messagehistory.moc"
