#include "TestState.h"
#include "preferences/wSubName.h"
#include "records/Globals.h"
#include "shell/wMain.h"
#include "shell/wSmallCID.h"
#include "sources/CallSources.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <optional>

using namespace Qt::StringLiterals;

// The main window takes the number-to-script sheet's row into the stored list.
class TestSubNameSheet : public QObject
{
    Q_OBJECT

    std::optional<TestState> fixture;

private slots:
    void init() { QVERIFY(fixture.emplace().isValid()); }
    void cleanup() { fixture.reset(); }

    void addSubName_data()
    {
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("writes");
        QTest::newRow("new number: appended")
            << u"5550000"_s << u"5550000"_s << QStringList{u"5551234|None"_s, u"Default|None"_s, u"5550000|None"_s}
            << 1;
        QTest::newRow("listed number: that row, no second")
            << u"5551234"_s << u"5559999"_s << QStringList{u"5559999|None"_s, u"Default|None"_s} << 1;
        QTest::newRow("emptied: nothing, nothing written")
            << u"5551234"_s << QString() << QStringList{u"5551234|None"_s, u"Default|None"_s} << 0;
    }
    void addSubName()
    {
        QFETCH(QString, opened);
        QFETCH(QString, typed);
        QFETCH(QStringList, after);
        QFETCH(int, writes);

        CallSources sources{nullptr};
        wSmallCID mini;
        wMain main{&mini, &sources};
        int written = 0;
        main.setHooks({{}, [&] { ++written; }});
        Globals::State &s = Globals::state();
        s.SubList = {{u"5551234"_s, u"None"_s}, {u"Default"_s, u"None"_s}};

        auto *sheet = new wSubName(&main);
        Globals::wSubNamePTR = sheet;
        sheet->AddSubName = [&main] { main.AddSubName(); };
        sheet->ONumber = opened;
        sheet->OScript = u"None"_s;
        sheet->Init();
        sheet->ShowAsSheet();
        sheet->efNumber->setText(typed);
        sheet->pbSave->click();

        QStringList rows;
        for (const SubEntry &entry : s.SubList)
            rows.append(entry.ONumber + u"|"_s + entry.OScript);
        QCOMPARE(rows, after);
        QCOMPARE(written, writes);
        QVERIFY(Globals::wSubNamePTR.isNull());
    }

    // Without an open sheet there is nothing to take.
    void noSheet()
    {
        CallSources sources{nullptr};
        wSmallCID mini;
        wMain main{&mini, &sources};
        int written = 0;
        main.setHooks({{}, [&] { ++written; }});
        Globals::state().SubList = {{u"Default"_s, u"None"_s}};
        main.AddSubName();
        QCOMPARE(Globals::state().SubList.size(), 1);
        QCOMPARE(written, 0);
    }
};

QTEST_MAIN(TestSubNameSheet)
#include "tst_subnamesheet.moc"
