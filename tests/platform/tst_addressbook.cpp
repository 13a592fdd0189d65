/*
 * Tests VCardAddressBook against vCard files written into a new temporary folder for each test:
 * which numbers match a query of trailing digits, what a found person holds, which files are read
 * and in what order, stable ids, pictures, rereading after changes, the check interval, files left
 * out and the reading limits. Each test writes cards with write(), builds a book on the folder and
 * compares the ids from personsWithPhoneEndingIn or the bytes from pictureOf. filesRead counts the
 * files the book has parsed, so a test can tell a cached answer from a reread.
 */
#include "platform/VCardAddressBook.h"

#include <QtTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Builds a vCard 3.0 with FN and N set to name, one TEL;TYPE=CELL line per phone and the extra
// lines just before END:VCARD, each line ending in CRLF. A card whose extra holds no UID or
// X-ABUID gets an id made from its file, as uniqueIds shows.
QByteArray card(const QByteArray &name, const QList<QByteArray> &phones, const QByteArray &extra = {})
{
    QByteArray out = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\nN:;" + name + ";;;\r\n";
    for (const QByteArray &phone : phones)
        out += "TEL;TYPE=CELL:" + phone + "\r\n";
    return out + extra + "END:VCARD\r\n";
}

// Keeps the order the book returned, so comparisons check the order as well as the members.
QStringList idsOf(const QList<AddressBookPerson> &persons)
{
    QStringList ids;
    for (const AddressBookPerson &p : persons)
        ids.append(p.uniqueId);
    return ids;
}

}  // namespace

class TestAddressBook : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so files written for one never reach the
    // next; cleanup deletes the folder.
    void init()
    {
        dir.emplace();
        QVERIFY(dir->isValid());
    }
    void cleanup() { dir.reset(); }

    void phonesAreFoundByTheirDigits_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("digits");
        QTest::addColumn<bool>("found");

        QTest::newRow("same digits") << QByteArray("5555551212") << u"5555551212"_s << true;
        QTest::newRow("international form") << QByteArray("+1 555 555 1212") << u"5555551212"_s << true;
        // The stored digits, 3012345678 once the blanks go, equal the query, so a match ignores
        // blanks.
        QTest::newRow("last four digits split by blanks") << QByteArray("30 12 34 56 78") << u"3012345678"_s << true;
        QTest::newRow("tel: URI") << QByteArray("tel:+1-555-555-1212") << u"5555551212"_s << true;
        // The stored digits 5551212 are seven, fewer than the ten asked for: a stored number must
        // hold every queried digit.
        QTest::newRow("shorter stored number") << QByteArray("555-1212") << u"5555551212"_s << false;
        QTest::newRow("last four only") << QByteArray("(555) 555-1212") << u"1212"_s << true;
        // The stored digits 555121299 end in 99, so 1212 inside them does not count.
        QTest::newRow("digits in the middle") << QByteArray("555 1212 99") << u"1212"_s << false;
        QTest::newRow("three digits are too few") << QByteArray("555 1212") << u"212"_s << false;
        QTest::newRow("a query holds digits only") << QByteArray("555 1212") << u"555 1212"_s << false;
        // A stored number shorter than the query is not found, even though the query's last three
        // digits are the whole stored number.
        QTest::newRow("stored number of three digits") << QByteArray("212") << u"0212"_s << false;
    }
    void phonesAreFoundByTheirDigits()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, digits);
        QFETCH(bool, found);

        // The card's UID makes "ann" the id to expect.
        write(u"a.vcf"_s, card("Ann", {stored}, "UID:ann\r\n"));
        VCardAddressBook book(dir->path());
        QCOMPARE(idsOf(book.personsWithPhoneEndingIn(digits)), found ? QStringList{u"ann"_s} : QStringList{});
    }

    void personsAsTheLookupSeesThem()
    {
        write(u"a.vcf"_s, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Appleseed;John;;;\r\nFN:John Appleseed\r\n"
                          "NICKNAME:Johnny\r\nORG:Apple;Dev\r\nX-ABShowAs:COMPANY\r\nitem1.TEL:+1 408 555 0100\r\n"
                          "item1.X-ABLabel:_$!<Mobile>!$_\r\nTEL;TYPE=WORK:408 555 0101\r\nX-ABUID:AB-1:ABPerson\r\n"
                          "PHOTO;ENCODING=b:AAEC\r\nEND:VCARD\r\n");
        VCardAddressBook book(dir->path());
        // This query matches only the second number, yet the person carries both phones in card
        // order.
        const QList<AddressBookPerson> found = book.personsWithPhoneEndingIn(u"4085550101"_s);
        QCOMPARE(found.size(), 1);
        const AddressBookPerson &p = found.at(0);
        // X-ABUID gives the id, X-ABShowAs:COMPANY sets isCompany, ORG gives its first part, and
        // the item1 group's X-ABLabel gives the first phone its label.
        QCOMPARE(p.uniqueId, u"AB-1:ABPerson"_s);
        QVERIFY(p.isCompany);
        QCOMPARE(p.nickname, u"Johnny"_s);
        QCOMPARE(p.firstName, u"John"_s);
        QCOMPARE(p.lastName, u"Appleseed"_s);
        QCOMPARE(p.organization, u"Apple"_s);
        QCOMPARE(p.fullName, u"John Appleseed"_s);
        QCOMPARE(p.phones.size(), 2);
        QCOMPARE(p.phones.at(0).label, u"mobile"_s);
        QCOMPARE(p.phones.at(0).text, u"+1 408 555 0100"_s);
        QCOMPARE(p.phones.at(1).label, u"work"_s);
        QCOMPARE(p.phones.at(1).text, u"408 555 0101"_s);
    }

    // The folder's own files by name, then each direct subfolder by name; deeper folders, other
    // file names, groups and hidden files are not read.
    void filesAndTheirOrder()
    {
        const QByteArray number = "555 0100";
        write(u"b.vcf"_s, card("B", {number}, "UID:b\r\n"));
        write(u"a.vcf"_s, card("A1", {number}, "UID:a1\r\n") + card("A2", {number}, "UID:a2\r\n"));
        write(u"UPPER.VCF"_s, card("U", {number}, "UID:upper\r\n"));
        write(u"a-sub/z.vcf"_s, card("Z", {number}, "UID:z\r\n"));
        write(u"b-sub/c.vcf"_s, card("C", {number}, "UID:c\r\n"));
        write(u"a-sub/deeper/d.vcf"_s, card("D", {number}, "UID:deep\r\n"));
        write(u"notes.txt"_s, card("T", {number}, "UID:text\r\n"));
        write(u".hidden.vcf"_s, card("H", {number}, "UID:hidden\r\n"));
        write(u"group.vcf"_s, card("G", {number}, "UID:group\r\nKIND:group\r\n"));
        VCardAddressBook book(dir->path());
        // UPPER.VCF comes first because capitals sort before small letters, a1 and a2 keep their
        // order within a.vcf, and a-sub comes before b-sub. The deeper folder, notes.txt,
        // .hidden.vcf and the group card are absent.
        QCOMPARE(idsOf(book.personsWithPhoneEndingIn(u"5550100"_s)),
                 (QStringList{u"upper"_s, u"a1"_s, u"a2"_s, u"b"_s, u"z"_s, u"c"_s}));
    }

    void personWithTwoMatchingNumbersIsListedOnce()
    {
        // All three numbers end in 0100, the first and third being the same.
        write(u"a.vcf"_s, card("A", {"555 0100", "556 0100", "555 0100"}, "UID:a\r\n"));
        VCardAddressBook book(dir->path());
        QCOMPARE(idsOf(book.personsWithPhoneEndingIn(u"0100"_s)), QStringList{u"a"_s});
    }

    void uniqueIds()
    {
        write(u"a.vcf"_s, card("A", {"5550100"}, "UID:uid-a\r\nX-ABUID:ab-a\r\n"));
        write(u"sub/b.vcf"_s,
              card("X", {"5550100"}) + card("B", {"5550100"}, "X-ABUID:ab-b\r\n") + card("C", {"5550100"}));
        VCardAddressBook book(dir->path());
        const QStringList first = idsOf(book.personsWithPhoneEndingIn(u"5550100"_s));
        // A card with both a UID and an X-ABUID takes the UID. Cards with neither get the path
        // from the folder, '#' and their place in the file counted from 1: X is first and C third
        // in sub/b.vcf.
        QCOMPARE(first, (QStringList{u"uid-a"_s, u"sub/b.vcf#1"_s, u"ab-b"_s, u"sub/b.vcf#3"_s}));
        // The same files give the same ids.
        VCardAddressBook again(dir->path());
        QCOMPARE(idsOf(again.personsWithPhoneEndingIn(u"5550100"_s)), first);
    }

    void pictures_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("picture");

        QTest::newRow("inline base64") << QByteArray("UID:p\r\nPHOTO;ENCODING=b;TYPE=JPEG:AAEC\r\n") << u"p"_s
                                       << QByteArray("\x00\x01\x02", 3);
        QTest::newRow("data URI") << QByteArray("UID:p\r\nPHOTO:data:image/png;base64,AAEC\r\n") << u"p"_s
                                  << QByteArray("\x00\x01\x02", 3);
        // Without a UID the picture is asked for under the file id, a.vcf#1.
        QTest::newRow("card without UID")
            << QByteArray("PHOTO;ENCODING=b:AAEC\r\n") << u"a.vcf#1"_s << QByteArray("\x00\x01\x02", 3);
        // A picture given only as a URI yields no bytes.
        QTest::newRow("URL is never fetched")
            << QByteArray("UID:p\r\nPHOTO;VALUE=uri:http://127.0.0.1/p.jpg\r\n") << u"p"_s << QByteArray();
        QTest::newRow("no picture") << QByteArray("UID:p\r\n") << u"p"_s << QByteArray();
        QTest::newRow("unknown id") << QByteArray("UID:p\r\nPHOTO;ENCODING=b:AAEC\r\n") << u"q"_s << QByteArray();
        // A group card is not read, so its picture is not found under its UID.
        QTest::newRow("group") << QByteArray("UID:p\r\nKIND:group\r\nPHOTO;ENCODING=b:AAEC\r\n") << u"p"_s
                               << QByteArray();
    }
    void pictures()
    {
        QFETCH(QByteArray, extra);
        QFETCH(QString, id);
        QFETCH(QByteArray, picture);

        write(u"a.vcf"_s, card("A", {"5550100"}, extra));
        VCardAddressBook book(dir->path());
        QCOMPARE(book.pictureOf(id), picture);
    }

    void changesAreSeen()
    {
        write(u"a.vcf"_s, card("A", {"5550100"}, "UID:a\r\n"));
        write(u"b.vcf"_s, card("B", {"5550200"}, "UID:b\r\n"));
        // An interval of zero checks the folder at every lookup, which the counts below need.
        VCardAddressBook book(dir->path(), std::chrono::milliseconds(0));
        QCOMPARE(idsOf(book.personsWithPhoneEndingIn(u"5550100"_s)), QStringList{u"a"_s});
        // Both files are read at the first lookup, though only one matches.
        QCOMPARE(book.filesRead(), 2);

        // Nothing changed: nothing is read again.
        QCOMPARE(idsOf(book.personsWithPhoneEndingIn(u"5550200"_s)), QStringList{u"b"_s});
        QCOMPARE(book.filesRead(), 2);

        // An edited card: only its file is read again.
        write(u"a.vcf"_s, card("A", {"5550300"}, "UID:a\r\nNOTE:edited\r\n"));
        // The reread card has replaced its old number rather than adding to it.
        QCOMPARE(idsOf(book.personsWithPhoneEndingIn(u"5550100"_s)), QStringList{});
        QCOMPARE(idsOf(book.personsWithPhoneEndingIn(u"5550300"_s)), QStringList{u"a"_s});
        QCOMPARE(book.filesRead(), 3);

        // A new file in a new subfolder, and a removed one.
        write(u"sub/c.vcf"_s, card("C", {"5550300"}, "UID:c\r\n"));
        QVERIFY(QFile::remove(dir->filePath(u"b.vcf"_s)));
        QCOMPARE(idsOf(book.personsWithPhoneEndingIn(u"5550300"_s)), (QStringList{u"a"_s, u"c"_s}));
        QCOMPARE(idsOf(book.personsWithPhoneEndingIn(u"5550200"_s)), QStringList{});
        // Only sub/c.vcf is new; dropping b.vcf costs no read and removes its person.
        QCOMPARE(book.filesRead(), 4);
    }

    void folderIsCheckedOncePerInterval()
    {
        write(u"a.vcf"_s, card("A", {"5550100"}, "UID:a\r\n"));
        // With a one-hour interval, b.vcf, written after the first lookup, stays unseen by this
        // book.
        VCardAddressBook book(dir->path(), std::chrono::hours(1));
        QCOMPARE(idsOf(book.personsWithPhoneEndingIn(u"5550100"_s)), QStringList{u"a"_s});
        write(u"b.vcf"_s, card("B", {"5550100"}, "UID:b\r\n"));
        QCOMPARE(idsOf(book.personsWithPhoneEndingIn(u"5550100"_s)), QStringList{u"a"_s});
    }

    void missingFolderIsEmptyUntilItExists()
    {
        const QString folder = dir->filePath(u"contacts"_s);
        // The folder does not exist yet; lookups give nothing until it does, with no error.
        VCardAddressBook book(folder, std::chrono::milliseconds(0));
        QCOMPARE(book.personsWithPhoneEndingIn(u"5550100"_s).size(), 0);
        QCOMPARE(book.pictureOf(u"a"_s), QByteArray());
        write(u"contacts/a.vcf"_s, card("A", {"5550100"}, "UID:a\r\n"));
        QCOMPARE(idsOf(book.personsWithPhoneEndingIn(u"5550100"_s)), QStringList{u"a"_s});
    }

    // Files that must not be read: too large, or not regular files (a pipe would block).
    void unsafeFilesAreLeftOut()
    {
        write(u"a.vcf"_s, card("A", {"5550100"}, "UID:a\r\n"));
        write(u"big.vcf"_s, card("Big", {"5550100"}, "UID:big\r\n"));
        QFile big(dir->filePath(u"big.vcf"_s));
        // One byte past MaxFileBytes, so this file is left out although its card would match.
        QVERIFY(big.resize(VCardAddressBook::MaxFileBytes + 1));  // sparse: cheap to make
        QCOMPARE(::mkfifo(QFile::encodeName(dir->filePath(u"pipe.vcf"_s)).constData(), 0600), 0);
        QVERIFY(QDir().mkpath(dir->filePath(u"dir.vcf"_s)));

        VCardAddressBook book(dir->path());
        QCOMPARE(idsOf(book.personsWithPhoneEndingIn(u"5550100"_s)), QStringList{u"a"_s});
        // Only a.vcf was opened: the big file, the pipe and the folder named dir.vcf were not.
        QCOMPARE(book.filesRead(), 1);
    }

    // However many cards the files hold, reading stops at the limit, in the folder's order; a file
    // that was cut short is read again when room is made before it.
    void readingStopsAtTheLimit()
    {
        const QByteArray filler = card("F", {"5550100"});
        write(u"a.vcf"_s, filler.repeated(9));
        write(u"b.vcf"_s, card("B1", {"5550200"}, "UID:b1\r\n") + card("B2", {"5550200"}, "UID:b2\r\n"));
        write(u"c.vcf"_s, card("C", {"5550200"}, "UID:c\r\n"));
        // From what this test shows, the limits allow 10 cards and 100 numbers. a.vcf holds 9
        // cards and b1 is the tenth, so b2 is cut and c.vcf is not read: two files.
        VCardAddressBook book(dir->path(), std::chrono::milliseconds(0), VCardLimits{10, 100});
        QCOMPARE(idsOf(book.personsWithPhoneEndingIn(u"5550200"_s)), QStringList{u"b1"_s});
        QCOMPARE(book.filesRead(), 2);

        write(u"a.vcf"_s, filler);
        // a.vcf now holds one card, leaving room for b1, b2 and c. a.vcf changed, b.vcf was cut
        // short and c.vcf is new, so all three are read: 2 + 3 = 5.
        QCOMPARE(idsOf(book.personsWithPhoneEndingIn(u"5550200"_s)), (QStringList{u"b1"_s, u"b2"_s, u"c"_s}));
        QCOMPARE(book.filesRead(), 5);

        // Numbers count too.
        VCardAddressBook fewNumbers(dir->path(), std::chrono::milliseconds(0), VCardLimits{10, 2});
        // a.vcf's one filler number and b1's number make two, so b2 is already over the limit.
        QCOMPARE(idsOf(fewNumbers.personsWithPhoneEndingIn(u"5550200"_s)), QStringList{u"b1"_s});
    }

private:
    // Makes any missing folders on the way, so paths such as a-sub/deeper/d.vcf can be written,
    // and truncates, so writing an existing file again replaces its cards.
    void write(const QString &relative, const QByteArray &bytes)
    {
        const QString path = dir->filePath(relative);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // Optional so that init can make a new folder and cleanup can destroy it, removing its files,
    // between tests.
    std::optional<QTemporaryDir> dir;
};

QTEST_GUILESS_MAIN(TestAddressBook)
#include "tst_addressbook.moc"
