// Name conversion of live calls against a contacts folder of vCard files: 100,000 calls from
// 10,000 distinct numbers (half of them in the contacts) against 5,000 cards, one file per card
// in two address-book folders. Reports conversions per second and the process's peak memory.

#include "platform/VCardAddressBook.h"
#include "processing/NameConversion.h"
#include "records/Globals.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// Both benchmarks share one temporary folder of cards and one list of calls, made once by a
// fixed-seed generator in the function-local static that contacts() returns. BM_LoadContacts
// builds a new VCardAddressBook each iteration, and one lookup makes it read the folder.
// BM_ConvertCalls reads the folder once before timing, sets the book as the address-book service
// and empties the lookup cache at the start of each pass, so every pass converts without a warm
// cache. Globals state is reset before the usual settings are set, and again at the end.
constexpr int CardCount = 5000;
constexpr int DistinctNumbers = 10000;
constexpr int CallCount = 100000;

double peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// The first digit is 2 to 9, then two groups of three digits (100 to 999) and one of four (1000 to
// 9999): ten digits, e.g. 2, 123, 456, 1000 gives "21234561000". The shared used set keeps any
// number from being returned twice, so the numbers made as non-contacts never match a card.
QString tenDigits(QRandomGenerator &rng, QSet<QString> &used)
{
    for (;;) {
        QString n = QString::number(2 + rng.bounded(8)) + QString::number(rng.bounded(100, 1000))
                    + QString::number(rng.bounded(100, 1000)) + QString::number(rng.bounded(1000, 10000));
        if (!used.contains(n)) {
            used.insert(n);
            return n;
        }
    }
}

// The stored form of a number, as people type them.
QString stored(const QString &n, int style)
{
    // For "3135551212": style 0 gives "+1 (313) 555-1212", 1 gives "313-555-1212", 2 gives "313
    // 555 1212", and 3 leaves it bare; the first(3) and sliced(3, 3) calls need at least six
    // characters, which tenDigits' ten always meet.
    switch (style % 4) {
    case 0:
        return u"+1 ("_s + n.first(3) + u") "_s + n.sliced(3, 3) + u'-' + n.sliced(6);
    case 1:
        return n.first(3) + u'-' + n.sliced(3, 3) + u'-' + n.sliced(6);
    case 2:
        return n.first(3) + u' ' + n.sliced(3, 3) + u' ' + n.sliced(6);
    default:
        return n;
    }
}

class Contacts
{
public:
    Contacts()
    {
        // A fixed seed makes the same cards, numbers and calls on every run, so results compare
        // across runs.
        QRandomGenerator rng(20261216);
        QSet<QString> used;
        const QStringList types{QStringLiteral("CELL"), QStringLiteral("HOME"), QStringLiteral("WORK")};
        for (int i = 0; i < CardCount; ++i) {
            QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//bench//EN\r\n";
            const QByteArray first = "Given" + QByteArray::number(i);
            // Family names repeat every 997 cards, so several cards share a last name.
            const QByteArray last = "Family" + QByteArray::number(i % 997);
            card += "N:" + last + ";" + first + ";;;\r\nFN:" + first + " " + last + "\r\n";
            card += "UID:bench-" + QByteArray::number(i) + "\r\n";
            // Every tenth card carries a company name and is marked to show as a company.
            if (i % 10 == 0)
                card += "ORG:Company " + QByteArray::number(i) + ";\r\nX-ABShowAs:COMPANY\r\n";
            card += "EMAIL;TYPE=INTERNET:person" + QByteArray::number(i) + "@example.com\r\n";
            // One to three numbers per card; the second is written as a grouped item with a label
            // rather than a typed TEL, and the style i + p varies the stored spelling between
            // cards and between one card's numbers.
            const int phones = 1 + rng.bounded(3);
            for (int p = 0; p < phones; ++p) {
                const QString n = tenDigits(rng, used);
                known.append(n);
                if (p == 1) {
                    card += "item1.TEL:" + stored(n, i + p).toUtf8() + "\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\n";
                } else {
                    card += "TEL;TYPE=" + types.at(p % 3).toUtf8() + ":" + stored(n, i + p).toUtf8() + "\r\n";
                }
            }
            card += "ADR;TYPE=HOME:;;" + QByteArray::number(i) + " Main Street;Springfield;;12345;USA\r\n";
            card += "NOTE:A generated contact with a note long enough to look like a real one.\r\nEND:VCARD\r\n";
            // Odd cards go to one folder, even cards to the other.
            const QString book = i % 2 ? QStringLiteral("personal") : QStringLiteral("work");
            QDir().mkpath(dir.filePath(book));
            QFile file(dir.filePath(book + u"/card-"_s + QString::number(i) + u".vcf"_s));
            if (file.open(QIODevice::WriteOnly))
                file.write(card);
        }

        // Half the distinct numbers are in the contacts, half are not; calls pick among them.
        QStringList distinct;
        // Half the entries are drawn from the cards' numbers, the rest are new numbers that no
        // card holds.
        for (int i = 0; i < DistinctNumbers / 2; ++i)
            distinct.append(known.at(rng.bounded(int(known.size()))));
        while (distinct.size() < DistinctNumbers)
            distinct.append(tenDigits(rng, used));
        const QStringList names{QStringLiteral("SMITH JOHN"), QStringLiteral("WIRELESS CALLER"),
                                QStringLiteral("O'BRIEN MARY-ANN"), QStringLiteral("JONES,BOB")};
        // Every call has the same date; only the number and name vary.
        const QDateTime date(QDate(2026, 3, 21), QTime(14, 5, 0));
        for (int i = 0; i < CallCount; ++i) {
            CIDEntry call;
            call.CIDNumber = distinct.at(rng.bounded(DistinctNumbers));
            call.CIDName = names.at(i % names.size());
            call.CIDDate = date;
            call.CIDFound = true;
            calls.append(call);
        }
    }

    QString folder() const { return dir.path(); }

    QTemporaryDir dir;
    QStringList known;
    QList<CIDEntry> calls;
};

Contacts &contacts()
{
    static Contacts c;
    return c;
}

void useUsualSettings()
{
    Globals::State &s = Globals::state();
    s.ReformatName = true;
    s.NumberFormats = {QStringLiteral("###-####"), QStringLiteral("(###) ###-####"),
                       QStringLiteral("# (###) ###-####")};
    s.SubList.clear();
    for (int i = 0; i < 20; ++i)
        s.SubList.append({QStringLiteral("(313) 555-%1").arg(1000 + i), QStringLiteral("script%1.sh").arg(i)});
    s.SubList.append({QStringLiteral("Default"), QStringLiteral("None")});
}

// Reading the contacts folder into the index: the first lookup of a run.
void BM_LoadContacts(benchmark::State &state)
{
    Contacts &c = contacts();
    for (auto _ : state) {
        VCardAddressBook book(c.folder());
        // The lookup makes the new book read the folder; DoNotOptimize keeps the call from being
        // dropped.
        benchmark::DoNotOptimize(book.personsWithPhoneEndingIn(QStringLiteral("5551212")));
    }
    state.counters["cards"] = CardCount;
    state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_LoadContacts)->Unit(benchmark::kMillisecond);

// 100,000 conversions from an empty lookup cache, the contacts already read.
void BM_ConvertCalls(benchmark::State &state)
{
    Contacts &c = contacts();
    Globals::resetState();
    useUsualSettings();
    VCardAddressBook book(c.folder());
    // This lookup reads the folder before timing starts, so the loop measures conversions only.
    book.personsWithPhoneEndingIn(QStringLiteral("5551212"));
    Globals::services().addressBook = &book;
    qsizetype found = 0;
    for (auto _ : state) {
        // Emptying the cache each pass makes every pass look each number up again.
        Globals::state().ABCache.clear();
        found = 0;
        for (const CIDEntry &call : c.calls) {
            const CIDEntry shown = Globals::ConvertName(call);
            // A call counts as found when its conversion carries an address-book unique ID;
            // found_share uses the last pass's count.
            found += shown.CIDABUniqueID.isEmpty() ? 0 : 1;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * CallCount);
    state.counters["found_share"] = double(found) / CallCount;
    state.counters["cache_entries"] = double(Globals::state().ABCache.size());
    state.counters["peak_MiB"] = peakMemoryMiB();
    Globals::resetState();
}
BENCHMARK(BM_ConvertCalls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
