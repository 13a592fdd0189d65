#pragma once

// Reading contact cards: vCard 2.1, 3.0 and 4.0, as address-book programs and contact-sync tools
// write them. Only what the caller lookup needs is kept of a card.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <limits>

// One telephone number of a card.
struct VCardPhone
{
    QString label;   // as the user sees it ("mobile", "home fax", a text of the user's own); empty when none
    QString number;  // the stored text; for a tel: URI, the number it holds
};

// What is read of one card.
struct VCard
{
    bool isPerson = true;      // false for groups, locations and other cards that are not a person or company
    bool isCompany = false;    // the card stands for a company (X-ABShowAs:COMPANY or KIND:org)
    QString uid;               // UID, else X-ABUID; empty when the card has neither
    QString formattedName;     // FN
    QString nickname;          // the first NICKNAME
    QString firstName;         // N's given name
    QString lastName;          // N's family name
    QString organization;      // ORG's first component (the organisation's name)
    QList<VCardPhone> phones;  // every TEL, in card order
    QByteArray photo;          // an inline picture (base64 or a data: URI), decoded; empty when none
};

// A logical line (after unfolding) longer than this is skipped, and so is a line with more than 64
// parameter values.
inline constexpr qsizetype VCardMaxLineBytes = 8 * 1024 * 1024;

// Bounds on what one read keeps, so that memory stays in proportion to real address books.
struct VCardLimits
{
    // Cards read; the bytes after the last one are not looked at.
    qsizetype cards = std::numeric_limits<qsizetype>::max();
    // TEL and X-ABLabel lines kept over all cards; later ones are left out.
    qsizetype phonesAndLabels = std::numeric_limits<qsizetype>::max();
};

// Every card in the bytes, in order. UTF-8 unless a 2.1 property names another CHARSET; bytes that
// are not valid UTF-8 are read as Latin-1. Malformed lines are skipped; a card that ends without
// END:VCARD still counts. With withPhotos false, photo stays empty (faster when pictures are not
// wanted). Limits, when given, bound the read and are lowered by what it used.
QList<VCard> parseVCards(QByteArrayView data, bool withPhotos = true, VCardLimits *limits = nullptr);
