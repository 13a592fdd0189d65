// The call list's contents, cell by cell, from a call log full of awkward rows: loaded at start,
// sorted by every column both ways, given pipeline calls and e-mail marks, and converted again
// after the contacts and the name settings changed. Every state is written out as text and
// compared with the reference file beside this test, which records what the list showed.
//
// To write the reference again (only when a change of the list's contents is intended), run the
// test with RMX_WRITE_CALLLIST_REFERENCE=1 and review the difference.

#include "FakeAddressBook.h"
#include "TestState.h"
#include "processing/CallListModel.h"
#include "processing/CallListRows.h"
#include "processing/CallLogLoad.h"
#include "processing/NameConversion.h"
#include "records/CallLog.h"
#include "records/Globals.h"
#include "shell/wMain.h"
#include "shell/wSmallCID.h"
#include "sources/CallSources.h"

#include <QFile>
#include <QTableView>
#include <QtTest>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

using M = CallListModel;

// Stored in this order, which is not the order of their dates: ties, dates that are not SQL
// date-time text, names beyond Latin-1 and bytes that are not UTF-8, NULL fields, and dates stored
// as blobs, which the ordered query gives after every text, so that they arrive out of date order.
// More rows than the list places one at a time, so that every sort is a sort of the whole list.
constexpr const char *storedCalls = R"sql(
insert into CALLLOG values ('2026-03-21 09:00:00', 'SMITH JOHN', '5550100001');
insert into CALLLOG values ('2026-03-20 18:30:00', 'JONES MARY', '(555) 010-0002');
insert into CALLLOG values ('2026-03-21 09:00:00', 'WIRELESS CALLER', '5550100003');
insert into CALLLOG values ('2026-03-19 07:15:00', 'ZOË ØRSTED', '5550100004');
insert into CALLLOG values ('2026-03-22 12:00:00', '王小明', '5550100005');
insert into CALLLOG values (NULL, 'NO DATE', '5550100006');
insert into CALLLOG values ('yesterday', 'BAD DATE', '5550100007');
insert into CALLLOG values ('2026-02-30 10:00:00', 'FEBRUARY THIRTIETH', '5550100008');
insert into CALLLOG values ('2026-03-20 18:30:00', NULL, '5550100009');
insert into CALLLOG values ('2026-03-18 23:59:59', 'PRIVATE', NULL);
insert into CALLLOG values ('2026-03-21 09:00:00', 'smith john', '5550100001');
insert into CALLLOG values ('2026-03-22 12:00:00', 'CALLER', '5551234567');
insert into CALLLOG values ('2026-03-17 08:00:00', 'CALLER', '5559876543');
insert into CALLLOG values ('2026-03-16 10:00:00', 'EMOJI 😀 CALLER', '5550100014');
insert into CALLLOG values ('0999-12-31 23:59:59', 'OLD TIMER', '5550100015');
insert into CALLLOG values (cast('2026-03-15 06:00:00' as blob), 'BLOB DATE', '5550100016');
insert into CALLLOG values ('2026-03-19 07:15:00', x'FF41C3', '5550100017');
insert into CALLLOG values (20260321, 'NUMBER DATE', '5550100018');
insert into CALLLOG values ('2026-03-21 24:00:00', 'HOUR 24', '5550100019');
insert into CALLLOG values ('2026-03-14 11:11:11', 'SMITH JOHN', '5550100001');
insert into CALLLOG values ('2026-03-13 13:13:13', 'BOB', '555-010-0021');
insert into CALLLOG values ('2026-03-12 12:12:12', 'LUKASZ', '5550100022');
insert into CALLLOG values ('2026-03-11 11:11:11', '  spaced   NAME ', '5550100023');
insert into CALLLOG values ('2026-03-10 10:10:10', '', '');
insert into CALLLOG values (cast('2026-03-21 09:00:00' as blob), 'BLOB TIE', '5550100025');
insert into CALLLOG values ('2026-03-21T09:00:01', 'ISO DATE', '5550100026');
insert into CALLLOG values ('2026-03-22 12:00:00', 'ann smith', '5550100027');
insert into CALLLOG values ('2026-03-09 09:09:09', 'Ölaf', '5550100028');
insert into CALLLOG values ('2026-03-09 09:09:09', 'olaf', '5550100029');
with recursive n(i) as (select 0 union all select i + 1 from n where i < 12)
insert into CALLLOG select printf('2026-03-%02d %02d:30:00', 1 + (i * 5) % 4, 8 + (i * 3) % 2),
  case i % 5 when 0 then 'REPEAT CALLER' when 1 then 'repeat caller' when 2 then 'ÅSA LINDQVIST'
             when 3 then '张伟' else NULL end,
  case i % 3 when 0 then '5550100040' when 1 then '5551234567' else NULL end from n;
)sql";

QString cellsOf(const M &list, int row)
{
    QStringList cells;
    for (int c = 0; c < M::ColumnCount; ++c)
        cells.append(list.data(list.index(row, c), Qt::DisplayRole).toString());
    const QModelIndex code = list.index(row, M::DateCodeColumn);
    const QModelIndex name = list.index(row, M::NameColumn);
    QString marks;
    marks += list.data(code, M::PendingMailRole).toBool() ? u'P' : u'-';
    marks += list.data(code, Qt::FontRole).isValid() ? u'i' : u'-';
    marks += list.data(name, M::SentMailRole).toBool() ? u'S' : u'-';
    marks += list.data(name, Qt::DecorationRole).isValid() ? u'p' : u'-';
    return marks + u'\t' + cells.join(u'\t');
}

QString lastCallText()
{
    const CIDEntry &last = Globals::state().LastCall;
    return u"last call\t"_s
           + QStringList{last.CIDName, last.CIDNumber, last.CIDConvertedName, last.CIDConvertedNumber,
                         Globals::DBDateTime(last.CIDDate)}
                 .join(u'\t');
}

// A call of the pipeline, converted as the pipeline converts it.
void pipelineCall(M &list, const QString &name, const QString &number, const QDateTime &date)
{
    CIDEntry e;
    e.CIDName = name;
    e.CIDNumber = number;
    e.CIDDate = date;
    Globals::AddToListBox(list, Globals::ConvertName(e), false);
}

}  // namespace

class TestCallListContents : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(fixture.emplace().isValid());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Globals::services().addressBook = &book;
        Globals::State &s = Globals::state();
        s.RMKAppSupportFI = fixture->path();
        s.CallLogFI = fixture->filePath(u"RingmarkX Call Log.sdb"_s);
        s.LoadCalls = true;
        s.ReformatName = true;
        s.SendEmail = true;
        s.SubList.append(SubEntry{u"Default"_s, u"None"_s});
        s.LastCall.CIDName = u"No Last Call"_s;
        Globals::PrepareDB();
        QVERIFY(s.CallLogDB);
        QCOMPARE(sqlite3_exec(s.CallLogDB->handle(), storedCalls, nullptr, nullptr, nullptr), SQLITE_OK);

        book.persons = {
            FakeAddressBook::person(u"p1"_s, u"Ann"_s, u"Smith"_s,
                                    {u"home=555 123 4567"_s, u"mobile=(555) 987-6543"_s}),
            FakeAddressBook::person(u"p2"_s, u"Robert"_s, u"Brown"_s, {u"555-010-0021"_s}),
            FakeAddressBook::person(u"p3"_s, u"Łukasz"_s, u"Żółć"_s, {u"work=555.010.0022"_s, u"home=1"_s}),
        };
    }
    void cleanup()
    {
        fixture.reset();
        QLocale::setDefault(QLocale::c());
    }

    void everyCellAfterEverySortAndRefresh()
    {
        CallSources sources{nullptr};
        wSmallCID mini;
        wMain main{&mini, &sources};
        M &list = main.callList();
        main.setHooks({[&list] { Globals::LoadAllCalls(list); }, {}});

        QStringList text;
        auto snapshot = [&](const QString &label) {
            text.append(u"## "_s + label);
            text.append(u"sort %1 %2, selected %3, %4 rows"_s.arg(list.sortColumn())
                            .arg(list.sortOrder() == Qt::AscendingOrder ? u"ascending"_s : u"descending"_s)
                            .arg(list.selectedRow())
                            .arg(list.rowCount()));
            for (int r = 0; r < list.rowCount(); ++r)
                text.append(cellsOf(list, r));
        };
        auto sortBy = [&](int column, Qt::SortOrder order) {
            main.lbCallLog->sortByColumn(column, order);
            snapshot(u"sorted by column %1 %2"_s.arg(column).arg(order == Qt::AscendingOrder ? u"up"_s : u"down"_s));
        };

        main.Init();
        text.append(lastCallText());
        snapshot(u"start"_s);

        // Each sort starts from the order the one before left: ties show that the sorts are stable.
        for (int column = 0; column < M::ColumnCount; ++column) {
            sortBy(column, Qt::AscendingOrder);
            sortBy(column, Qt::DescendingOrder);
        }
        for (int column = M::ColumnCount - 1; column >= 0; --column)
            sortBy(column, Qt::AscendingOrder);

        // Pipeline calls on the newest-first list: a new one, one that ties with stored calls and an
        // older one; then the first e-mail sent.
        sortBy(M::TimeColumn, Qt::DescendingOrder);
        pipelineCall(list, u"NEW CALLER"_s, u"5550100030"_s, QDateTime(QDate(2026, 3, 23), QTime(8, 0)));
        pipelineCall(list, u"TIED CALLER"_s, u"5551234567"_s, QDateTime(QDate(2026, 3, 21), QTime(9, 0)));
        pipelineCall(list, u"ÉMILE"_s, u"5550100001"_s, QDateTime(QDate(2026, 3, 15), QTime(6, 0)));
        list.setSentMailPicture(1, true);
        list.setPendingMail(1, false);
        snapshot(u"after three calls"_s);

        // A contact added for a number that was not found, and names no longer title-cased; the
        // earlier matches stay in the lookup cache.
        book.persons.append(FakeAddressBook::person(u"p4"_s, u"Mary"_s, u"Jones-Ñúñez"_s, {u"555 010 0002"_s}));
        Globals::state().ReformatName = false;
        list.setSelectedRow(4);
        main.RefreshList();
        snapshot(u"refreshed: a contact added, names as received"_s);
        sortBy(M::NameColumn, Qt::AscendingOrder);
        sortBy(M::TelephoneColumn, Qt::DescendingOrder);

        // Contacts changed and the cache emptied: every match is looked up again.
        book.persons[0] = FakeAddressBook::person(u"p1"_s, u"Anne"_s, u"Smyth 李"_s,
                                                  {u"cell=555 123 4567"_s, u"mobile=(555) 987-6543"_s});
        book.persons[1] =
            FakeAddressBook::person(u"p2"_s, u"Robert"_s, u"Brown"_s, {u"work=555-010-0021"_s, u"fax=555-010-9999"_s});
        book.persons.removeAt(2);
        Globals::state().ABCache.clear();
        Globals::state().ReformatName = true;
        list.setSelectedRow(-1);
        main.RefreshList();
        snapshot(u"refreshed: contacts changed"_s);

        // A refresh of the list sorted by name leaves it to be sorted again by the next call.
        pipelineCall(list, u"aaron first"_s, u"5550100031"_s, QDateTime(QDate(2026, 3, 24), QTime(7, 0)));
        snapshot(u"a call on the list sorted by number after a refresh"_s);
        sortBy(M::NameColumn, Qt::AscendingOrder);
        main.RefreshList();
        pipelineCall(list, u"zed last"_s, u"5550100032"_s, QDateTime(QDate(2026, 3, 24), QTime(7, 30)));
        snapshot(u"a call on the list sorted by name after a refresh"_s);
        for (int column : {M::TimeColumn, M::ReceivedNameColumn, M::TelephoneColumn})
            sortBy(column, Qt::DescendingOrder);
        sortBy(M::TimeColumn, Qt::AscendingOrder);

        const QString reference = QStringLiteral(RMX_CALLLIST_REFERENCE);
        const QByteArray actual = text.join(u'\n').toUtf8() + '\n';
        if (qEnvironmentVariableIntValue("RMX_WRITE_CALLLIST_REFERENCE") == 1) {
            QFile out(reference);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(actual);
            QSKIP("reference written");
        }
        QFile in(reference);
        QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(reference));
        const QStringList expected = QString::fromUtf8(in.readAll()).split(u'\n');
        const QStringList got = QString::fromUtf8(actual).split(u'\n');
        QString section;
        for (qsizetype i = 0; i < std::min(expected.size(), got.size()); ++i) {
            if (expected[i].startsWith(u"## "_s))
                section = expected[i];
            QVERIFY2(
                got[i] == expected[i],
                qPrintable(u"%1, line %2:\n   got: %3\n  want: %4"_s.arg(section).arg(i + 1).arg(got[i], expected[i])));
        }
        QCOMPARE(got.size(), expected.size());
    }

private:
    std::optional<TestState> fixture;
    FakeAddressBook book;
};

QTEST_MAIN(TestCallListContents)
#include "tst_calllistcontents.moc"
