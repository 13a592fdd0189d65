/*
 * Tests Globals::ConvertName and Globals::FindAddressBookPerson, mostly against a FakeAddressBook
 * that init fills with the people of contacts(). One test instead uses a VCardAddressBook that
 * reads .vcf files from a temporary folder. Before each test, init builds a fresh TestState
 * fixture with a fixed clock, installs the book as the address-book service and sets two number
 * formats. That lets each test compare a converted entry's name, label, shown number, script and
 * date exactly. The book's search counter and the state's ABCache show when the book was searched
 * and when an answer came from the cache.
 */
#include "FakeAddressBook.h"
#include "TestState.h"
#include "platform/VCardAddressBook.h"
#include "processing/NameConversion.h"
#include "records/Globals.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The fixture's clock reads this time during every test, so a call that arrives without a date is
// expected back dated exactly to it.
const QDateTime conversionTime(QDate(2026, 11, 5), QTime(9, 41, 33));

// Builds a received call with CIDFound set and a fixed date that differs from conversionTime.
// Tests can then tell whether conversion kept the received date and flag or replaced them.
CIDEntry call(const QString &name, const QString &number)
{
    CIDEntry e;
    e.CIDName = name;
    e.CIDNumber = number;
    e.CIDDate = QDateTime(QDate(2026, 3, 21), QTime(14, 5, 0));
    e.CIDFound = true;
    return e;
}

// Sets the nickname, organisation, company flag and full name on a person from
// FakeAddressBook::person. The Names rows of lookup_data use these fields to show which one
// becomes the shown name, for example the organisation for a company and the nickname for a
// person.
AddressBookPerson named(AddressBookPerson p, const QString &nickname, const QString &organization, bool company,
                        const QString &fullName = {})
{
    p.nickname = nickname;
    p.organization = organization;
    p.isCompany = company;
    p.fullName = fullName;
    return p;
}

// The contacts of the lookup cases, in this order.
QList<AddressBookPerson> contacts()
{
    using B = FakeAddressBook;
    // The phone strings read as label=number or as a bare number. "=555 555 1298" gives an empty
    // label, as the row "unlabelled number of a person with two" expects. Order matters: dan and
    // eve both hold a number ending in 5555551299, and the lookup rows expect dan because he comes
    // first.
    return {
        B::person(u"ann"_s, u"Ann"_s, u"Smith"_s, {u"mobile=+1 555 555 1212"_s}),
        B::person(u"bob"_s, u"Bob"_s, u"Jones"_s, {u"home=555-1213"_s, u"work=1 (555) 555-1214"_s}),
        B::person(u"cat"_s, u"Cat"_s, u"Martin"_s, {u"30 12 34 56 78"_s}),
        B::person(u"dan"_s, u"Dan"_s, u"First"_s, {u"main=(555) 555-1299"_s, u"=555 555 1298"_s}),
        B::person(u"eve"_s, u"Eve"_s, u"Second"_s, {u"mobile=5555551299"_s}),
        B::person(u"fay"_s, u"Fay"_s, u"Short"_s, {u"1234"_s}),
        named(B::person(u"acme"_s, u"Wile"_s, u"Coyote"_s, {u"8005550199"_s}), u"Nick"_s, u"Acme Corp"_s, true),
        named(B::person(u"nick"_s, u"John"_s, u"Smith"_s, {u"8005550188"_s}), u"Johnny"_s, u"Org"_s, false),
        named(B::person(u"first"_s, u"Jo"_s, QString(), {u"8005550177"_s}), QString(), QString(), false),
        named(B::person(u"fn"_s, QString(), QString(), {u"8005550166"_s}), QString(), QString(), false, u"Full"_s),
        named(B::person(u"bare"_s, QString(), QString(), {u"8005550155"_s}), QString(), u"Org"_s, false),
        named(B::person(u"co-fn"_s, QString(), QString(), {u"8005550144"_s}), QString(), QString(), true,
              u"Company Full"_s),
    };
}

}  // namespace

// Runs its private slots as QtTest test functions, with init and cleanup around each one, so no
// address book, cache or state carries over from one test to the next.
class TestNameConversion : public QObject
{
    Q_OBJECT

private slots:
    // Resetting book here also sets its searches counter back to zero, and the searches column of
    // lookup counts from that zero. The book is installed by address, so it must stay alive while
    // ConvertName runs.
    void init()
    {
        QVERIFY(fixture.emplace().isValid());
        fixture->clock.current = conversionTime;
        book = FakeAddressBook();
        book.persons = contacts();
        Globals::services().addressBook = &book;
        // The rows expect ten digits to show as (###) ###-#### and seven as ###-####. For example,
        // 4445556666 matches nobody and is shown as (444) 555-6666.
        Globals::state().NumberFormats = {u"(###) ###-####"_s, u"###-####"_s};
    }
    // Dropping the fixture ends this test's state; the next init builds a new one and a new book.
    void cleanup() { fixture.reset(); }

    // Each row gives a received number and what ConvertName should make of it: the contact's id,
    // the shown name, the phone label, the shown number and how many times the book was searched.
    // A row with an empty id expects the received name "SMITH JOHN" to stay the name and the
    // number to be formatted by NumberFormats rather than taken from a card.
    void lookup_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shownNumber");
        QTest::addColumn<int>("searches");

        const QString received = u"SMITH JOHN"_s;

        // Keys: digits without leading zeros.
        QTest::newRow("leading zeros") << u"00 555 555 1212"_s << u"ann"_s << u"Ann Smith"_s << QString()
                                       << u"+1 555 555 1212"_s << 1;
        // Punctuation is stripped to give the key 5555551212, and ann's +1 555 555 1212 ends with
        // it. The shown number is then the card's own text, not a formatted one.
        QTest::newRow("punctuated") << u"(555) 555-1212"_s << u"ann"_s << u"Ann Smith"_s << QString()
                                    << u"+1 555 555 1212"_s << 1;
        QTest::newRow("digits") << u"5555551212"_s << u"ann"_s << u"Ann Smith"_s << QString() << u"+1 555 555 1212"_s
                                << 1;
        // After its leading zero goes, 0123 leaves 123, and the book is not searched at all. 01234
        // leaves 1234 and is searched once. Together these two rows pin where a key becomes
        // searchable.
        QTest::newRow("0123 is never looked up") << u"0123"_s << QString() << received << QString() << u"0123"_s << 0;
        QTest::newRow("01234 is") << u"01234"_s << u"fay"_s << u"Fay Short"_s << QString() << u"1234"_s << 1;
        // A text with no digits gives an empty key, so the book is never searched and the text is
        // shown as received.
        QTest::newRow("Private") << u"Private"_s << QString() << received << QString() << u"Private"_s << 0;
        QTest::newRow("No Number Sent") << u"No Number Sent"_s << QString() << received << QString()
                                        << u"No Number Sent"_s << 0;

        // Matching: the card's number ends with the key.
        QTest::newRow("shorter card number does not match")
            << u"5555551213"_s << QString() << received << QString() << u"(555) 555-1213"_s << 1;
        // Matching runs one way: the card's digits must end with the key. 5551213 is a tail of
        // bob's 555-1213. In the row above, 5555551213 has more digits than that card, so it finds
        // nobody.
        QTest::newRow("seven-digit call")
            << u"5551213"_s << u"bob"_s << u"Bob Jones"_s << u"home"_s << u"555-1213"_s << 1;
        QTest::newRow("card number with a country code")
            << u"5555551214"_s << u"bob"_s << u"Bob Jones"_s << u"work"_s << u"1 (555) 555-1214"_s << 1;
        // Blanks on the card are ignored when matching but kept in the shown number.
        QTest::newRow("card number split by blanks")
            << u"3012345678"_s << u"cat"_s << u"Cat Martin"_s << QString() << u"30 12 34 56 78"_s << 1;
        // dan and eve both match here. dan comes first in contacts(), so his id and the label of
        // his matching number win.
        QTest::newRow("first person in order wins")
            << u"5555551299"_s << u"dan"_s << u"Dan First"_s << u"main"_s << u"(555) 555-1299"_s << 1;
        QTest::newRow("unlabelled number of a person with two")
            << u"5555551298"_s << u"dan"_s << u"Dan First"_s << QString() << u"555 555 1298"_s << 1;
        // A miss still costs one search; the received name is kept and the number gets formatted.
        QTest::newRow("not in the contacts")
            << u"4445556666"_s << QString() << received << QString() << u"(444) 555-6666"_s << 1;

        // Names.
        QTest::newRow("company: organisation")
            << u"8005550199"_s << u"acme"_s << u"Acme Corp"_s << QString() << u"8005550199"_s << 1;
        // For a person who is not a company, the nickname wins over the first and last name. For
        // acme, a company, the organisation wins over its nickname.
        QTest::newRow("nickname first") << u"8005550188"_s << u"nick"_s << u"Johnny"_s << QString() << u"8005550188"_s
                                        << 1;
        // With only a first name, the expected name is "Jo " with its trailing blank, so the empty
        // last name still gets its separator.
        QTest::newRow("first name and blank")
            << u"8005550177"_s << u"first"_s << u"Jo "_s << QString() << u"8005550177"_s << 1;
        QTest::newRow("blank name: full name")
            << u"8005550166"_s << u"fn"_s << u"Full"_s << QString() << u"8005550166"_s << 1;
        // A blank name with no full name gives an empty shown name, not the received one, even
        // though the contact is found. The organisation of a person who is not a company is not
        // used.
        QTest::newRow("blank name, no full name")
            << u"8005550155"_s << u"bare"_s << QString() << QString() << u"8005550155"_s << 1;
        // A company without an organisation falls back to its full name.
        QTest::newRow("company without organisation: full name")
            << u"8005550144"_s << u"co-fn"_s << u"Company Full"_s << QString() << u"8005550144"_s << 1;
    }
    // Converts a call received as "SMITH JOHN" and checks each converted field, the search count
    // and the cache. A found number leaves exactly one ABCache entry; a miss leaves none.
    void lookup()
    {
        QFETCH(QString, number);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, label);
        QFETCH(QString, shownNumber);
        QFETCH(int, searches);

        const CIDEntry c = Globals::ConvertName(call(u"SMITH JOHN"_s, number));

        QCOMPARE(c.CIDABUniqueID, id);
        QCOMPARE(c.CIDConvertedName, name);
        QCOMPARE(c.CIDNumberType, label);
        QCOMPARE(c.CIDConvertedNumber, shownNumber);
        QCOMPARE(book.searches, searches);
        QCOMPARE(Globals::state().ABCache.size(), id.isEmpty() ? 0 : 1);
    }

    // With ReformatName on and no contact found, the received name is title-cased. A letter at the
    // start or after a blank, comma, apostrophe or hyphen becomes upper case, and every other
    // letter lower case. So "3RD" becomes "3rd" and "mcDONALD" becomes "Mcdonald". Blanks are kept
    // as they are.
    void titleCase_data()
    {
        QTest::addColumn<bool>("reformat");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");

        const QString unknown = u"4445556666"_s;
        QTest::newRow("off") << false << unknown << u"SMITH JOHN"_s << u"SMITH JOHN"_s;
        QTest::newRow("on") << true << unknown << u"SMITH JOHN"_s << u"Smith John"_s;
        QTest::newRow("mixed case") << true << unknown << u"mcDONALD aNN"_s << u"Mcdonald Ann"_s;
        QTest::newRow("blanks kept") << true << unknown << u"  A  B "_s << u"  A  B "_s;
        QTest::newRow("comma") << true << unknown << u"SMITH,JOHN"_s << u"Smith,John"_s;
        QTest::newRow("apostrophe and hyphen") << true << unknown << u"O'BRIEN MARY-ANN"_s << u"O'Brien Mary-Ann"_s;
        QTest::newRow("digits") << true << unknown << u"3RD FLOOR"_s << u"3rd Floor"_s;
        QTest::newRow("accents") << true << unknown << u"ÉLODIE ÆRØ"_s << u"Élodie Ærø"_s;
        // Reformatting applies even when the number carries no digits and the book is not
        // searched.
        QTest::newRow("no number") << true << u"Private"_s << u"WIRELESS CALLER"_s << u"Wireless Caller"_s;
        // A found contact's name is shown as the contact has it, even with reformatting on.
        QTest::newRow("found: the contact's name as it is")
            << true << u"5555551212"_s << u"SMITH JOHN"_s << u"Ann Smith"_s;
    }
    // Also checks that CIDName keeps the received text, so reformatting only ever touches
    // CIDConvertedName.
    void titleCase()
    {
        QFETCH(bool, reformat);
        QFETCH(QString, number);
        QFETCH(QString, name);
        QFETCH(QString, shown);

        Globals::state().ReformatName = reformat;
        const CIDEntry c = Globals::ConvertName(call(name, number));
        QCOMPARE(c.CIDConvertedName, shown);
        QCOMPARE(c.CIDName, name);
    }

    // Each row becomes a SubList pair of number and script. The expected CIDScript shows the
    // rules. A row matches when its digits equal the call's digits exactly, ignoring punctuation
    // but counting leading zeros and extra digits. The first matching row wins. A row named
    // Default, in any case, sets the fallback, and a later one replaces an earlier one. "None"
    // comes back when nothing applies.
    void scripts_data()
    {
        QTest::addColumn<QStringList>("rows");  // number=script
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("script");

        QTest::newRow("no rows") << QStringList{} << u"5551212"_s << u"None"_s;
        QTest::newRow("only Default") << QStringList{u"Default=d.sh"_s} << u"5551212"_s << u"d.sh"_s;
        QTest::newRow("Default with None") << QStringList{u"Default=None"_s} << u"5551212"_s << u"None"_s;
        QTest::newRow("no match, no Default") << QStringList{u"5551213=a.sh"_s} << u"5551212"_s << u"None"_s;
        QTest::newRow("same digits, other punctuation")
            << QStringList{u"555-1212=a.sh"_s, u"5551212=b.sh"_s} << u"5551212"_s << u"a.sh"_s;
        QTest::newRow("second row matches")
            << QStringList{u"555-1213=a.sh"_s, u"5551212=b.sh"_s} << u"5551212"_s << u"b.sh"_s;
        QTest::newRow("Default before a match")
            << QStringList{u"Default=d.sh"_s, u"(555) 1212=m.sh"_s} << u"5551212"_s << u"m.sh"_s;
        QTest::newRow("later Default replaces earlier")
            << QStringList{u"default=d1.sh"_s, u"DEFAULT=d2.sh"_s} << u"5551212"_s << u"d2.sh"_s;
        QTest::newRow("more digits are other digits")
            << QStringList{u"15551212=a.sh"_s, u"Default=d.sh"_s} << u"5551212"_s << u"d.sh"_s;
        QTest::newRow("leading zeros count") << QStringList{u"05551212=a.sh"_s} << u"5551212"_s << u"None"_s;
        // Both the row and the call have no digits, and such empty digit strings count as equal,
        // so p.sh wins over the Default.
        QTest::newRow("row without digits matches a call without digits")
            << QStringList{u"Private=p.sh"_s, u"Default=d.sh"_s} << u"Out of Area"_s << u"p.sh"_s;
        QTest::newRow("row without digits, call with digits")
            << QStringList{u"Private=p.sh"_s, u"Default=d.sh"_s} << u"5551212"_s << u"d.sh"_s;
    }
    void scripts()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, number);
        QFETCH(QString, script);

        // Each row is split at its first '=' into the number text and the script name, in the
        // order given, because the first matching row wins.
        for (const QString &row : rows) {
            const qsizetype eq = row.indexOf(u'=');
            Globals::state().SubList.append({row.first(eq), row.sliced(eq + 1)});
        }
        QCOMPARE(Globals::ConvertName(call(u"A"_s, number)).CIDScript, script);
    }

    // The converted copy: received fields as they were, shown fields afresh, the entry untouched.
    void convertedCopy()
    {
        // The input carries stale converted fields, so the test can show that they are recomputed
        // rather than carried over. 5555551213 matches nobody, so the label and id come back
        // empty, the name is the received one and the number is formatted.
        CIDEntry in = call(u"ANN"_s, u"5555551213"_s);
        in.CIDFound = false;
        in.CIDConvertedName = u"old"_s;
        in.CIDScript = u"old.sh"_s;
        in.CIDConvertedNumber = u"old"_s;
        in.CIDNumberType = u"old"_s;
        in.CIDABUniqueID = u"old"_s;
        // Copied before the call. The loop at the end compares every text field through pointers
        // to members, showing that ConvertName returned a new entry and left its argument
        // unchanged.
        const CIDEntry before = in;

        const CIDEntry c = Globals::ConvertName(in);

        QCOMPARE(c.CIDName, u"ANN"_s);
        QCOMPARE(c.CIDNumber, u"5555551213"_s);
        QCOMPARE(c.CIDDate, in.CIDDate);
        // CIDFound passes through exactly as received, even when false.
        QCOMPARE(c.CIDFound, false);
        QCOMPARE(c.CIDConvertedName, u"ANN"_s);
        QCOMPARE(c.CIDConvertedNumber, u"(555) 555-1213"_s);
        QCOMPARE(c.CIDScript, u"None"_s);
        QCOMPARE(c.CIDNumberType, QString());
        QCOMPARE(c.CIDABUniqueID, QString());
        for (auto field : {&CIDEntry::CIDName, &CIDEntry::CIDNumber, &CIDEntry::CIDConvertedName, &CIDEntry::CIDScript,
                           &CIDEntry::CIDConvertedNumber, &CIDEntry::CIDNumberType, &CIDEntry::CIDABUniqueID})
            QCOMPARE(in.*field, before.*field);
    }

    // An invalid date is replaced by the fixture clock's current time, conversionTime.
    void callWithoutDateIsDatedNow()
    {
        CIDEntry in = call(u"A"_s, u"1"_s);
        in.CIDDate = QDateTime();
        QCOMPARE(Globals::ConvertName(in).CIDDate, conversionTime);
    }

    // With no address-book service, conversion still formats the number and finds nobody, without
    // searching or failing.
    void withoutContactsNobodyIsFound()
    {
        Globals::services().addressBook = nullptr;
        const CIDEntry c = Globals::ConvertName(call(u"A"_s, u"5555551212"_s));
        QCOMPARE(c.CIDConvertedNumber, u"(555) 555-1212"_s);
        QCOMPARE(c.CIDABUniqueID, QString());
    }

    // A number found once is answered from the cache for the rest of the run, whatever the
    // contacts say later; a number not found is searched again each time.
    void cache()
    {
        // The first lookup searches once and caches, under the digit key, the id, the shown name,
        // the label and the card's number, in that order.
        const CIDEntry first = Globals::ConvertName(call(u"A"_s, u"5555551214"_s));
        QCOMPARE(Globals::state().ABCache.value(u"5555551214"_s),
                 (QStringList{u"bob"_s, u"Bob Jones"_s, u"work"_s, u"1 (555) 555-1214"_s}));

        // Emptying the book proves that later answers come from the cache. All three spellings
        // reduce to the key 5555551214; the third loses its leading zero.
        book.persons.clear();
        for (const QString &number : {u"5555551214"_s, u"(555) 555-1214"_s, u"0 555 555 1214"_s}) {
            const CIDEntry again = Globals::ConvertName(call(u"A"_s, number));
            QCOMPARE(again.CIDABUniqueID, first.CIDABUniqueID);
            QCOMPARE(again.CIDConvertedName, first.CIDConvertedName);
            QCOMPARE(again.CIDNumberType, first.CIDNumberType);
            QCOMPARE(again.CIDConvertedNumber, first.CIDConvertedNumber);
        }
        // Three more lookups and still only the first search.
        QCOMPARE(book.searches, 1);

        // Misses are not cached. Two misses add two searches, three in all, and a contact added
        // afterwards is found on the next lookup.
        Globals::ConvertName(call(u"A"_s, u"4445556666"_s));
        Globals::ConvertName(call(u"A"_s, u"4445556666"_s));
        QCOMPARE(book.searches, 3);
        book.persons.append(FakeAddressBook::person(u"new"_s, u"New"_s, u"One"_s, {u"444 555 6666"_s}));
        QCOMPARE(Globals::ConvertName(call(u"A"_s, u"4445556666"_s)).CIDABUniqueID, u"new"_s);
        // The cache now holds two keys, bob's and the new contact's.
        QCOMPARE(Globals::state().ABCache.size(), 2);
    }

    void notFoundChangesNothing()
    {
        // On a miss FindAddressBookPerson returns false and leaves the name and label it was
        // given. The converted number and the id stay empty.
        CIDEntry e = call(u"A"_s, u"4445556666"_s);
        e.CIDConvertedName = u"kept"_s;
        e.CIDNumberType = u"kept"_s;
        QVERIFY(!Globals::FindAddressBookPerson(e));
        QCOMPARE(e.CIDConvertedName, u"kept"_s);
        QCOMPARE(e.CIDNumberType, u"kept"_s);
        QVERIFY(e.CIDConvertedNumber.isEmpty());
        QVERIFY(e.CIDABUniqueID.isEmpty());
    }

    // The real contacts: an edited card is seen for a number not yet cached, never for a cached one.
    void editedCardWithVCardFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Writes the card one folder down, so the test also shows that cards in subfolders are
        // read. Truncate makes the second write replace the first card whole.
        auto write = [&](const QByteArray &bytes) {
            QFile file(dir.filePath(u"sub/ann.vcf"_s));
            QVERIFY(QDir().mkpath(dir.filePath(u"sub"_s)));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        };
        // The first card labels its mobile number through an item1 X-ABLabel line, and the test
        // expects that label shown as "mobile".
        write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;Ann;;;\r\nFN:Ann Smith\r\nUID:ann\r\n"
              "item1.TEL:+1 555 555 1212\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\nTEL;TYPE=HOME:555 555 1213\r\n"
              "END:VCARD\r\n");
        VCardAddressBook contactsFolder(dir.path(), std::chrono::milliseconds(0));
        Globals::services().addressBook = &contactsFolder;

        // The lookup of 5555551212 caches this card's answer under that key.
        CIDEntry c = Globals::ConvertName(call(u"A"_s, u"5555551212"_s));
        QCOMPARE(c.CIDConvertedName, u"Ann Smith"_s);
        QCOMPARE(c.CIDNumberType, u"mobile"_s);
        QCOMPARE(c.CIDConvertedNumber, u"+1 555 555 1212"_s);

        // The edited card renames Ann and relabels both numbers. The cached 5555551212 still
        // answers "Ann Smith". 5555551213 was never looked up, so it is read from the new file
        // with its TYPE=WORK label shown as "work".
        write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Jones;Ann;;;\r\nFN:Ann Jones\r\nUID:ann\r\n"
              "TEL;TYPE=CELL:+1 555 555 1212\r\nTEL;TYPE=WORK:555 555 1213\r\nEND:VCARD\r\n");
        c = Globals::ConvertName(call(u"A"_s, u"5555551212"_s));
        QCOMPARE(c.CIDConvertedName, u"Ann Smith"_s);
        c = Globals::ConvertName(call(u"A"_s, u"5555551213"_s));
        QCOMPARE(c.CIDConvertedName, u"Ann Jones"_s);
        QCOMPARE(c.CIDNumberType, u"work"_s);
    }

private:
    // Emplaced in init and reset in cleanup, so each test runs on its own TestState.
    std::optional<TestState> fixture;
    // Rebuilt by assignment in init. Tests read its persons and searches directly to change the
    // contacts and count the lookups.
    FakeAddressBook book;
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestNameConversion)
#include "tst_nameconversion.moc"
