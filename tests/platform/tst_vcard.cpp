/*
 * Runs parseVCards over byte strings shaped like address-book exports and reduces each returned
 * card with describe to one line of text for comparison. cards_data groups its rows by whole
 * exports, line handling, value decoding, phone labels, kinds and pictures. cards parses each row
 * with the default arguments. The last three tests pass the optional arguments: false to leave
 * pictures out, and a VCardLimits that parsing counts down.
 */
#include "platform/VCard.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A card as one line of text: its kind, then each field that is set.
QString describe(const VCard &card)
{
    // The kind always comes first: not a person whenever isPerson is unset, whatever isCompany
    // holds.
    QStringList parts{card.isPerson ? (card.isCompany ? u"company"_s : u"person"_s) : u"not a person"_s};
    const QList<QPair<QString, QString>> fields{{u"uid"_s, card.uid},       {u"fn"_s, card.formattedName},
                                                {u"nick"_s, card.nickname}, {u"first"_s, card.firstName},
                                                {u"last"_s, card.lastName}, {u"org"_s, card.organization}};
    // Fields appear in a fixed order and empty ones are left out, so expected lines name only the
    // fields that are set.
    for (const auto &[name, value] : fields) {
        if (!value.isEmpty())
            parts.append(name + u'=' + value);
    }
    // Phones appear in parsed order as label, colon, number; an empty label gives tel=: and then
    // the number.
    for (const VCardPhone &phone : card.phones)
        parts.append(u"tel="_s + phone.label + u':' + phone.number);
    // Pictures are compared as hex of their decoded bytes.
    if (!card.photo.isEmpty())
        parts.append(u"photo="_s + QString::fromLatin1(card.photo.toHex()));
    return parts.join(u"; "_s);
}

QByteArray crlf(const QList<QByteArray> &lines)
{
    QByteArray out;
    for (const QByteArray &line : lines)
        out += line + "\r\n";
    return out;
}

// Apple 3.0 export. Labels come from item-grouped X-ABLabel lines, and the photo's base64 is
// folded onto a second line. With no UID, X-ABUID gives the uid. X-ABShowAs marks the second card
// as a company, and the third card is a group.
const QByteArray appleExport = crlf({
    "BEGIN:VCARD",
    "VERSION:3.0",
    "PRODID:-//Apple Inc.//macOS 14.0//EN",
    "N:Appleseed;John;Q.;Mr.;Jr.",
    "FN:Mr. John Q. Appleseed Jr.",
    "NICKNAME:Johnny",
    "ORG:Apple Inc.;Engineering",
    "item1.TEL;type=pref:+1 (408) 555-0100",
    "item1.X-ABLabel:_$!<Mobile>!$_",
    "TEL;type=IPHONE;type=CELL;type=VOICE:+1 408 555 0101",
    "item2.TEL:408-555-0102",
    "item2.X-ABLabel:Studio\\, back door",
    "TEL;type=HOME;type=FAX:408 555 0103",
    "item3.EMAIL;type=INTERNET:john@example.com",
    "item3.X-ABLabel:_$!<Other>!$_",
    "item4.TEL:408 555 0104",
    "item4.X-ABLabel:_$!<WorkFAX>!$_",
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ",
    " SkZJRg==",
    "X-ABUID:5B7B4A8E-0001:ABPerson",
    "END:VCARD",
    "BEGIN:VCARD",
    "VERSION:3.0",
    "N:;;;;",
    "FN:Acme Widgets",
    "ORG:Acme Widgets;",
    "item1.TEL;type=pref:800-555-0199",
    "item1.X-ABLabel:_$!<Main>!$_",
    "X-ABShowAs:COMPANY",
    "UID:acme-0001",
    "END:VCARD",
    "BEGIN:VCARD",
    "VERSION:3.0",
    "N:Friends",
    "FN:Friends",
    "X-ADDRESSBOOKSERVER-KIND:group",
    "X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:acme-0001",
    "END:VCARD",
});

// 2.1 export with quoted-printable values, including one split by a soft line break. It also has a
// Windows-1252 ORG, a base64 photo on indented lines closed by an empty line, and a nested AGENT
// card.
const QByteArray quotedPrintable21 = crlf({
    "BEGIN:VCARD",
    "VERSION:2.1",
    "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=B6rg;;;",
    "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=B6rg M=C3=BCller aus dem sch=",
    "=C3=B6nen Ort",
    "TEL;CELL;PREF:+49 171 1234567",
    "TEL;HOME;VOICE:030 12 34 56 78",
    "TEL;WORK;FAX:(030) 555-1212",
    "TEL;FAX:(030) 555-1213",
    "TEL;PAGER:(030) 555-1214",
    "ORG;CHARSET=Windows-1252:M\x80ller \x93"
    "AG\x94",
    "PHOTO;ENCODING=BASE64;TYPE=JPEG:",
    "  /9j/4AAQ",
    "  SkZJRg==",
    "",
    "AGENT:",
    "BEGIN:VCARD",
    "VERSION:2.1",
    "N:Assistant;Ann",
    "TEL:5551234",
    "END:VCARD",
    "TEL;X-OWN:(030) 555-1215",
    "END:VCARD",
});

// 4.0 export with KIND for person, organization and group, tel: URIs with parameters and percent
// escapes, a data URI photo and a photo given only by URL.
const QByteArray version40 = crlf({
    "BEGIN:VCARD",
    "VERSION:4.0",
    "KIND:individual",
    "UID:urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1",
    "FN:Jane Doe",
    "N:Doe;Jane;;Dr.;",
    "NICKNAME:JD,Janie",
    "TEL;VALUE=uri;TYPE=\"voice,cell\";PREF=1:tel:+1-555-555-5555;ext=5555",
    "TEL;VALUE=uri;TYPE=home:tel:+33%2001%2023%2045%2067",
    "TEL;TYPE=\"work,voice\";VALUE=text:+1 555 555 5556",
    "PHOTO:data:image/png;base64,iVBORw0KGgo=",
    "END:VCARD",
    "BEGIN:VCARD",
    "VERSION:4.0",
    "KIND:org",
    "FN:ABC\\, Inc.",
    "ORG:ABC\\, Inc.;North American Division",
    "TEL;TYPE=work;VALUE=uri:tel:+1-555-555-1212",
    "PHOTO:http://www.example.com/pub/photos/abc.gif",
    "END:VCARD",
    "BEGIN:VCARD",
    "VERSION:4.0",
    "KIND:group",
    "FN:Team",
    "MEMBER:urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1",
    "END:VCARD",
});

}  // namespace

class TestVCard : public QObject
{
    Q_OBJECT

private slots:
    void cards_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("cards");

        // Exports of address-book programs.
        QTest::newRow("Apple 3.0 with grouped labels")
            << appleExport
            << QStringList{
                   u"person; uid=5B7B4A8E-0001:ABPerson; fn=Mr. John Q. Appleseed Jr.; nick=Johnny; first=John; "
                   "last=Appleseed; org=Apple Inc.; tel=mobile:+1 (408) 555-0100; tel=iPhone:+1 408 555 0101; "
                   "tel=Studio, back door:408-555-0102; tel=home fax:408 555 0103; tel=work fax:408 555 0104; "
                   "photo=ffd8ffe000104a464946"_s,
                   u"company; uid=acme-0001; fn=Acme Widgets; org=Acme Widgets; tel=main:800-555-0199"_s,
                   u"not a person; fn=Friends; last=Friends"_s};
        // The nested AGENT card adds neither a card nor its TEL, and the TEL after its END:VCARD
        // still belongs to the outer card. TEL;X-OWN has no known type, so its label is empty.
        QTest::newRow("2.1 quoted-printable with charsets and an embedded agent")
            << quotedPrintable21
            << QStringList{u"person; fn=Jörg Müller aus dem schönen Ort; first=Jörg; last=Müller; org=M€ller “AG”; "
                           "tel=mobile:+49 171 1234567; tel=home:030 12 34 56 78; tel=work fax:(030) 555-1212; "
                           "tel=fax:(030) 555-1213; tel=pager:(030) 555-1214; tel=:(030) 555-1215; "
                           "photo=ffd8ffe000104a464946"_s};
        // A tel: URI loses its scheme and its ;ext part and has %20 decoded. NICKNAME keeps only
        // its first comma-separated value, and KIND:org gives a company.
        QTest::newRow("4.0 with tel: URIs and KIND")
            << version40
            << QStringList{u"person; uid=urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1; fn=Jane Doe; nick=JD; "
                           "first=Jane; last=Doe; tel=mobile:+1-555-555-5555; tel=home:+33 01 23 45 67; "
                           "tel=work:+1 555 555 5556; photo=89504e470d0a1a0a"_s,
                           u"company; fn=ABC, Inc.; org=ABC, Inc.; tel=work:+1-555-555-1212"_s,
                           u"not a person; fn=Team"_s};
        // Bare LF line ends; TYPE=WORK,FAX combines into work fax, and an item label replaces the
        // type.
        QTest::newRow("Google-style 3.0 with LF line ends")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:Google Export\nN:Export;Google;;;\nTEL;TYPE=CELL:555 0100\n"
                          "item1.TEL:+1 555-0101\nitem1.X-ABLabel:Boat\nTEL;TYPE=WORK,FAX:555-0102\nEND:VCARD\n")
            << QStringList{u"person; fn=Google Export; first=Google; last=Export; tel=mobile:555 0100; "
                           "tel=Boat:+1 555-0101; tel=work fax:555-0102"_s};

        // Lines.
        QTest::newRow("folded 3.0 line loses one blank")
            << crlf({"BEGIN:VCARD", "VERSION:3.0", "FN:Jo", " hn", "\t Smith", "END:VCARD"})
            << QStringList{u"person; fn=John Smith"_s};
        // In 3.0 each fold drops exactly one leading blank or tab, so in the row above the tab
        // goes and the space before Smith stays. In 2.1 the fold keeps its blank.
        QTest::newRow("folded 2.1 line keeps its blank")
            << crlf({"BEGIN:VCARD", "VERSION:2.1", "FN:John", " Smith", "END:VCARD"})
            << QStringList{u"person; fn=John Smith"_s};
        // A lone CR also ends a line. With no VERSION line the card is still read, and an untyped
        // TEL gets an empty label.
        QTest::newRow("lone CR line ends") << QByteArray("BEGIN:VCARD\rFN:Ann\rTEL:5551234\rEND:VCARD\r")
                                           << QStringList{u"person; fn=Ann; tel=:5551234"_s};
        // A leading UTF-8 byte order mark is skipped before BEGIN:VCARD.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                       "BEGIN:VCARD\nFN:Ann\nEND:VCARD\n")
                                         << QStringList{u"person; fn=Ann"_s};
        // Only spans from BEGIN:VCARD to END:VCARD count, matched in any case; text outside them
        // and a VCALENDAR block are ignored.
        QTest::newRow("several cards, text around them")
            << QByteArray("junk\nBEGIN:VCALENDAR\nFN:No\nEND:VCALENDAR\nBEGIN:VCARD\nFN:A\nEND:VCARD\n"
                          "FN:outside\nbegin:vcard\nfn:B\nend:vcard\n")
            << QStringList{u"person; fn=A"_s, u"person; fn=B"_s};
        // Input that stops inside a card, without a last line break, still yields the card along
        // with its last line.
        QTest::newRow("card without END still counts")
            << QByteArray("BEGIN:VCARD\nFN:Cut\nTEL:555") << QStringList{u"person; fn=Cut; tel=:555"_s};
        // FN has no colon, and the colon after the unclosed quote is not taken as the separator,
        // so both lines are dropped and the card keeps FN:Ok.
        QTest::newRow("lines without a colon are skipped")
            << QByteArray("BEGIN:VCARD\nFN\nTEL;TYPE=\"CELL:5551234\nFN:Ok\nEND:VCARD\n")
            << QStringList{u"person; fn=Ok"_s};
        QTest::newRow("empty") << QByteArray() << QStringList{};
        // Trace: CELL plus 63 V is 64 values, kept as :1, while 65 values drop :2. The same holds
        // for parameters: 65 drop :3 and 64 keep :4. A line over the limit is dropped whole, not
        // cut.
        QTest::newRow("at most 64 parameter values on a line")
            << "BEGIN:VCARD\nTEL;TYPE=CELL" + QByteArray(",V").repeated(63) + ":1\nTEL;TYPE=CELL"
                   + QByteArray(",V").repeated(64) + ":2\nTEL;CELL" + QByteArray(";V").repeated(64) + ":3\nTEL;CELL"
                   + QByteArray(";X-P=1").repeated(63) + ":4\nEND:VCARD\n"
            << QStringList{u"person; tel=mobile:1; tel=mobile:4"_s};

        // Values.
        QTest::newRow("escapes") << crlf({"BEGIN:VCARD", "VERSION:3.0", "N:O\\;Neil;Ann\\nMarie\\\\;;;",
                                          "FN:A\\,B\\:C\\x", "ORG:Smith\\; Sons;Sales", "END:VCARD"})
                                 << QStringList{u"person; fn=A,B:C\\x; first=Ann\nMarie\\; last=O;Neil; "
                                                "org=Smith; Sons"_s};
        QTest::newRow("first value of each kind wins")
            << crlf({"BEGIN:VCARD", "N:One;A", "N:Two;B", "FN:One", "FN:Two", "ORG:One", "ORG:Two", "NICKNAME:One",
                     "NICKNAME:Two", "END:VCARD"})
            << QStringList{u"person; fn=One; nick=One; first=A; last=One; org=One"_s};
        // UID wins over X-ABUID even when X-ABUID comes first.
        QTest::newRow("UID before X-ABUID, in any order")
            << crlf({"BEGIN:VCARD", "X-ABUID:ab-1", "UID:uid-1", "END:VCARD"}) << QStringList{u"person; uid=uid-1"_s};
        // A byte sequence that is not valid UTF-8 makes the value read as Latin-1; the next rows
        // cover valid UTF-8 and a CHARSET parameter.
        QTest::newRow("invalid UTF-8 reads as Latin-1")
            << QByteArray("BEGIN:VCARD\nFN:Jos\xE9\nEND:VCARD\n") << QStringList{u"person; fn=José"_s};
        QTest::newRow("UTF-8") << QByteArray("BEGIN:VCARD\nFN:Zoë 李\nEND:VCARD\n")
                               << QStringList{u"person; fn=Zoë 李"_s};
        QTest::newRow("ISO-8859-1 charset") << QByteArray("BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=ISO-8859-1:Gr\xFC\xDF"
                                                          "e\nEND:VCARD\n")
                                            << QStringList{u"person; fn=Grüße"_s};

        // Labels.
        QTest::newRow("label line before its number, groups in any case")
            << crlf({"BEGIN:VCARD", "item7.x-ablabel:_$!<Pager>!$_", "ITEM7.TEL:5551234", "END:VCARD"})
            << QStringList{u"person; tel=pager:5551234"_s};
        // As the row before shows, an X-ABLabel may come before its TEL, and group names match in
        // any case. Apple keys map to lower-case words with FAX split off, while iPhone and
        // Assistant stay as written.
        QTest::newRow("Apple keys")
            << crlf({"BEGIN:VCARD", "a.TEL:1", "a.X-ABLabel:_$!<Home>!$_", "b.TEL:2", "b.X-ABLabel:_$!<Work>!$_",
                     "c.TEL:3", "c.X-ABLabel:_$!<HomeFAX>!$_", "d.TEL:4", "d.X-ABLabel:_$!<OtherFAX>!$_", "e.TEL:5",
                     "e.X-ABLabel:_$!<iPhone>!$_", "f.TEL:6", "f.X-ABLabel:_$!<Assistant>!$_", "END:VCARD"})
            << QStringList{u"person; tel=home:1; tel=work:2; tel=home fax:3; tel=other fax:4; tel=iPhone:5; "
                           "tel=Assistant:6"_s};
        // An empty grouped label keeps the type's mobile, and an X-ABLabel without a group labels
        // no number.
        QTest::newRow("empty or ungrouped X-ABLabel leaves the type")
            << crlf({"BEGIN:VCARD", "a.TEL;TYPE=CELL:1", "a.X-ABLabel:", "TEL;TYPE=HOME:2", "X-ABLabel:Other",
                     "END:VCARD"})
            << QStringList{u"person; tel=mobile:1; tel=home:2"_s};
        // main and other are kept, voice and pref add nothing, and CELL wins over WORK. In the
        // next row, KIND location and device give not a person, and ORG in any case gives a
        // company. An unknown x- kind and X-ABShowAs:PERSON stay a person.
        QTest::newRow("types") << crlf({"BEGIN:VCARD", "TEL;TYPE=main:1", "TEL;TYPE=other:2", "TEL;TYPE=voice:3",
                                        "tel;type=\"CELL\";type=WORK:4", "TEL;TYPE=pref,HOME:5", "END:VCARD"})
                               << QStringList{u"person; tel=main:1; tel=other:2; tel=:3; tel=mobile:4; tel=home:5"_s};

        // Kinds.
        QTest::newRow("kinds") << QByteArray("BEGIN:VCARD\nKIND:location\nEND:VCARD\nBEGIN:VCARD\nKIND:device\n"
                                             "END:VCARD\nBEGIN:VCARD\nKIND:ORG\nEND:VCARD\nBEGIN:VCARD\n"
                                             "KIND:x-robot\nEND:VCARD\nBEGIN:VCARD\nX-ABShowAs:PERSON\nEND:VCARD\n")
                               << QStringList{u"not a person"_s, u"not a person"_s, u"company"_s, u"person"_s,
                                              u"person"_s};

        // Pictures: inline only.
        QTest::newRow("picture behind a URL is not taken")
            << QByteArray("BEGIN:VCARD\nVERSION:2.1\nPHOTO;VALUE=URL:http://example.com/a.jpg\nEND:VCARD\n"
                          "BEGIN:VCARD\nVERSION:3.0\nPHOTO;VALUE=uri:file:///etc/passwd\nEND:VCARD\n")
            << QStringList{u"person"_s, u"person"_s};
        // Pictures are taken only inline: the URL and uri values in the row before leave photo
        // empty. Here the data URI's %20 is decoded before the bytes are stored.
        QTest::newRow("percent-encoded data URI")
            << QByteArray("BEGIN:VCARD\nPHOTO:data:,A%20B\nEND:VCARD\n") << QStringList{u"person; photo=412042"_s};
    }

    void cards()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, cards);

        QStringList described;
        for (const VCard &card : parseVCards(bytes))
            described.append(describe(card));
        QCOMPARE(described, cards);
    }

    void picturesCanBeLeftOut()
    {
        // With pictures off, the first Apple card loses only its photo; its five numbers are still
        // read, and the EMAIL line is not a phone.
        const QList<VCard> cards = parseVCards(appleExport, false);
        QCOMPARE(cards.size(), 3);
        QVERIFY(cards.at(0).photo.isEmpty());
        QCOMPARE(cards.at(0).phones.size(), 5);
    }

    void limits()
    {
        const QByteArray bytes = "BEGIN:VCARD\nTEL:1\na.TEL:2\na.X-ABLabel:x\nEND:VCARD\n"
                                 "BEGIN:VCARD\nTEL:3\nb.X-ABLabel:y\nb.TEL:4\nEND:VCARD\n"
                                 "BEGIN:VCARD\nTEL:5\nEND:VCARD\n";
        // Trace with 2 cards and 4 phones and labels: TEL:1, a.TEL and a.X-ABLabel use three, and
        // TEL:3 uses the fourth. b.X-ABLabel and b.TEL find none left and are dropped, and the
        // third card is over the card count, so both counters end at 0.
        VCardLimits left{2, 4};
        QStringList described;
        for (const VCard &card : parseVCards(bytes, true, &left))
            described.append(describe(card));
        QCOMPARE(described, (QStringList{u"person; tel=:1; tel=x:2"_s, u"person; tel=:3"_s}));
        QCOMPARE(left.cards, 0);
        QCOMPARE(left.phonesAndLabels, 0);

        // With room to spare all three cards are read, using 3 of 5 cards and 7 of 100 phone and
        // label lines, which leaves 2 and 93.
        left = {5, 100};
        QCOMPARE(parseVCards(bytes, true, &left).size(), 3);
        QCOMPARE(left.cards, 2);
        QCOMPARE(left.phonesAndLabels, 93);
    }

    // A line beyond the limit is dropped on its own; the card and its other lines stay.
    void overlongLineIsSkipped()
    {
        // The PHOTO value has VCardMaxLineBytes / 2 bytes on its first line and three folds of
        // that size, so unfolded it runs to about twice the limit. That line alone is skipped.
        QByteArray bytes = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nPHOTO;ENCODING=b:";
        bytes += QByteArray(VCardMaxLineBytes / 2, 'A');
        for (int i = 0; i < 3; ++i)
            bytes += "\r\n " + QByteArray(VCardMaxLineBytes / 2, 'A');
        bytes += "\r\nTEL:5551234\r\nEND:VCARD\r\n";
        const QList<VCard> cards = parseVCards(bytes);
        QCOMPARE(cards.size(), 1);
        QCOMPARE(describe(cards.at(0)), u"person; fn=Ann; tel=:5551234"_s);
    }
};

QTEST_GUILESS_MAIN(TestVCard)
#include "tst_vcard.moc"
