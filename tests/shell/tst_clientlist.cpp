// The client-list window with real sources: the KITE server's subscriber rows set directly, NCID
// clients connected from loopback addresses to the NCID server on a free port.

#include "FreePorts.h"
#include "TestState.h"
#include "shell/App.h"
#include "shell/wSubscribe.h"
#include "sources/CallSources.h"
#include "sources/KITEProtocol.h"
#include "sources/NCIDServerProtocol.h"

#include <QApplication>
#include <QHeaderView>
#include <QHostAddress>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTreeWidget>
#include <QtTest>

#include <list>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Upper bound in milliseconds for waiting until the NCID server lists a newly connected client.
constexpr int WaitMs = 10000;

using Rows = QList<QStringList>;

// Reads the list back as text, one triple per top-level row (type, address, port from columns 0 to
// 2), so tests can compare it with rows built by kite() and ncid().
Rows rowsOf(const wSubscribe &window)
{
    Rows rows;
    for (int row = 0; row < window.lbIP->topLevelItemCount(); ++row) {
        const QTreeWidgetItem *item = window.lbIP->topLevelItem(row);
        rows.append({item->text(0), item->text(1), item->text(2)});
    }
    return rows;
}

// Expected KITE row. The port may be an empty QString when the subscriber text gave none, and it
// compares equal to the empty text an item returns.
QStringList kite(const QString &address, const QString &port)
{
    return {u"KITE"_s, address, port};
}

// Expected NCID row. Its port column is always empty.
QStringList ncid(const QString &address)
{
    return {u"NCID"_s, address, QString()};
}

// Counts visible top-level wSubscribe windows, each adding 0 or 1. A window that was closed but
// not yet deleted is hidden, so it doesn't count.
int openWindows()
{
    int open = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        open += qobject_cast<wSubscribe *>(widget) && widget->isVisible();
    return open;
}

// Lets a window that was closed with WA_DeleteOnClose go.
void deleteClosed()
{
    // Flushes only DeferredDelete events, for every receiver, so a window closed with
    // WA_DeleteOnClose is destroyed without running any other posted work.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The columns share the list's visible width: a fifth each for the first and the last.
bool columnsFit(const QTreeWidget &list)
{
    // Integer division sets the shares. With a 282-pixel viewport, columns 0 and 2 must be 56 each
    // and column 1 must take the remaining 170, so the three add up exactly to the width.
    const int width = list.viewport()->width();
    const QHeaderView *header = list.header();
    return header->sectionSize(0) == width / 5 && header->sectionSize(2) == width / 5
           && header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2) == width;
}

QStringList numberedSubscribers(int count)
{
    QStringList rows;
    for (int i = 1; i <= count; ++i)
        rows.append(u"10.0.0.%1|4551"_s.arg(i));
    return rows;
}

// Which change refreshedWhileOpen makes: a clientsChanged signal from either KITE object, or a
// real NCID client joining or leaving.
enum class Change { KITEServer, KITEClient, NCIDConnects, NCIDLeaves };

}  // namespace

// Each test function gets fresh state, sources, NCID server and program from init(), torn down
// again by cleanup().
class TestClientList : public QObject
{
    Q_OBJECT

    std::optional<TestState> fixture;
    // The program's windows go before its sources; the test's NCID clients before both.
    std::optional<CallSources> sources;
    // Holds the client-list window, if any. It only borrows sources through a pointer set in
    // init().
    std::optional<App::Program> program;
    // QTcpSocket can't be copied or moved. std::list builds each socket in place and never
    // relocates it, so the reference connectNCID keeps stays valid as more clients are added.
    std::list<QTcpSocket> clients;

    // Tests assign this list directly, which emits nothing. The window sees the change only at the
    // next show or clientsChanged signal.
    QStringList &subscribers() { return sources->KITEServer->ClientList; }
    NCIDServerProtocol &ncidServer() { return *sources->myNCIDServer; }
    // Null when the program holds no client list or that list has no window. closeAndReopen
    // expects null straight after a close.
    wSubscribe *window() const { return program->clientList ? program->clientList->window() : nullptr; }

    // An NCID client from `from`, once the server lists it.
    bool connectNCID(const QString &from)
    {
        // The socket is owned by `clients`, so it outlives this call and is cleared in cleanup()
        // before the sources go.
        QTcpSocket &client = clients.emplace_back();
        // Binding to the given loopback address with port 0 makes the server see `from` as the
        // peer address, on an ephemeral port.
        client.bind(QHostAddress(from), 0);
        client.connectToHost(QHostAddress::LocalHost, ncidServer().listeningPort());
        // Waits on the server's own client list rather than the socket's state, because a row can
        // only appear once the server has registered the peer. Returns false after WaitMs.
        return QTest::qWaitFor([&] { return ncidServer().clientAddresses().contains(from); }, WaitMs);
    }

    // Goes through the program's entry point and returns whatever window it then holds, which may
    // be one that was already open.
    wSubscribe *show()
    {
        App::ShowClientList(*program);
        return window();
    }

private slots:
    // Order matters: state first, then sources with no parent, then the NCID server on its port,
    // and last the program, which is given the sources.
    void init()
    {
        QVERIFY(fixture.emplace().isValid());
        sources.emplace(nullptr);
        // A free port for each test, set before ListenOnPort, so the server doesn't clash with
        // another listener.
        ncidServer().ServerPort = freeTcpPort();
        ncidServer().ListenOnPort();
        QVERIFY(ncidServer().isListening());
        program.emplace();
        program->sources = &*sources;
    }

    // Roughly the reverse of init(). The program goes first, then the posted deletions of closed
    // windows run while the sources still exist, then the sockets close, then the server and
    // state.
    void cleanup()
    {
        program.reset();
        deleteClosed();
        clients.clear();
        sources.reset();
        fixture.reset();
    }

    void layout()
    {
        // show() runs with no subscribers and no NCID clients, so only the empty list is checked.
        wSubscribe *shown = show();
        QVERIFY(shown);
        QVERIFY(QTest::qWaitForWindowExposed(shown));

        QCOMPARE(shown->windowTitle(), u"Subscribed Clients"_s);
        // Design size of the central area. minimumSize() matches it, so the window can't be made
        // smaller.
        QCOMPARE(shown->centralWidget()->size(), QSize(319, 207));
        QCOMPARE(shown->minimumSize(), QSize(319, 207));
        QCOMPARE(shown->centralWidget()->maximumSize(), QSize(32000, 32000));
        QVERIFY(shown->menuWidget() == nullptr);
        const Qt::WindowFlags flags = shown->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowMaximizeButtonHint);
        // The list is the central widget's only direct child.
        QCOMPARE(shown->centralWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size(), 1);

        QTreeWidget *list = shown->lbIP;
        QCOMPARE(list->objectName(), u"lbIP"_s);
        // Margins of 20 left, 14 top, 15 right and 20 bottom: 319 − 35 = 284 and 207 − 34 = 173,
        // the same formula resizing() checks.
        QCOMPARE(list->geometry(), QRect(20, 14, 284, 173));
        QCOMPARE(list->font().pixelSize(), 12);
        QCOMPARE(list->header()->font().pixelSize(), 12);
        QCOMPARE(list->columnCount(), 3);
        const QTreeWidgetItem *headings = list->headerItem();
        QCOMPARE((QStringList{headings->text(0), headings->text(1), headings->text(2)}),
                 (QStringList{u"Type"_s, u"IP Address"_s, u"Port"_s}));
        QVERIFY(!list->isHeaderHidden());
        QVERIFY(columnsFit(*list));
        for (int column = 0; column < 3; ++column)
            QCOMPARE(list->header()->sectionResizeMode(column), QHeaderView::Fixed);
        QVERIFY(!list->header()->sectionsMovable());
        QVERIFY(!list->header()->stretchLastSection());
        QVERIFY(!list->isSortingEnabled());
        QVERIFY(!list->rootIsDecorated());
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
        // No row is current when the window opens.
        QCOMPARE(list->currentItem(), nullptr);
        QVERIFY(list->allColumnsShowFocus());
        QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(list->dragDropMode(), QAbstractItemView::NoDragDrop);
        // With no horizontal bar, the columns must always fit the visible width, which columnsFit
        // checks.
        QCOMPARE(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(list->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QVERIFY(list->frameShape() != QFrame::NoFrame);
        QVERIFY(list->focusPolicy() & Qt::TabFocus);
        // Nothing to list: the heading row alone.
        QCOMPARE(list->topLevelItemCount(), 0);
    }

    // The list follows every edge of the window, which never gets smaller than its design size;
    // the columns keep their shares of the visible width, also once the rows need a scroll bar.
    void resizing_data()
    {
        // requested goes to resize(), rows is the number of subscribers, content is the central
        // size expected after the minimum is applied, and scrolls says whether the vertical bar
        // shows.
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QSize>("content");
        QTest::addColumn<bool>("scrolls");

        QTest::newRow("design size") << QSize(319, 207) << 2 << QSize(319, 207) << false;
        QTest::newRow("design size, scrolling") << QSize(319, 207) << 40 << QSize(319, 207) << true;
        QTest::newRow("larger") << QSize(640, 480) << 2 << QSize(640, 480) << false;
        QTest::newRow("larger, scrolling") << QSize(640, 480) << 40 << QSize(640, 480) << true;
        QTest::newRow("wider only") << QSize(1003, 207) << 0 << QSize(1003, 207) << false;
        // The same 40 rows that scroll at design height need no bar at 1000 pixels high.
        QTest::newRow("taller only: 40 rows fit") << QSize(319, 1000) << 40 << QSize(319, 1000) << false;
        // Both dimensions are raised to the design size; in the next row only the width is.
        QTest::newRow("too small") << QSize(100, 50) << 2 << QSize(319, 207) << false;
        QTest::newRow("too narrow") << QSize(200, 600) << 2 << QSize(319, 600) << false;
    }

    void resizing()
    {
        QFETCH(QSize, requested);
        QFETCH(int, rows);
        QFETCH(QSize, content);
        QFETCH(bool, scrolls);

        // Rows are set before show, so the window builds them when it is created, with no signal.
        subscribers() = numberedSubscribers(rows);
        wSubscribe *shown = show();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        shown->resize(requested);
        // Waited for, because the resize reaches the widgets through the event loop.
        QTRY_COMPARE(shown->centralWidget()->size(), content);

        QTreeWidget *list = shown->lbIP;
        // The margins stay fixed while the list grows. At 640×480 the list must be 605×446.
        QCOMPARE(list->geometry(), QRect(20, 14, content.width() - 35, content.height() - 34));
        QTRY_COMPARE(list->verticalScrollBar()->isVisible(), scrolls);
        // When the bar shows, the viewport is narrower than the inside of the frame, so columnsFit
        // then checks the shares of the narrower width.
        QCOMPARE(list->viewport()->width() < list->width() - 2 * list->frameWidth(), scrolls);
        QVERIFY(columnsFit(*list));
        QVERIFY(!list->horizontalScrollBar()->isVisible());

        // Back to the design size: the columns follow the list down again.
        shown->resize(319, 207);
        // Shrinking back must carry the list and its columns down too, not only up.
        QTRY_COMPARE(list->geometry(), QRect(20, 14, 284, 173));
        QTRY_VERIFY(columnsFit(*list));
    }

    // KITE rows first, in the order of the subscriber list, split at the bars; then the NCID
    // clients in the order they connected, with an empty port.
    void rows_data()
    {
        // kiteRows are raw subscriber texts, ncidFrom are loopback addresses to connect from in
        // that order, and expected are the resulting rows.
        QTest::addColumn<QStringList>("kiteRows");
        QTest::addColumn<QStringList>("ncidFrom");
        QTest::addColumn<Rows>("expected");

        QTest::newRow("nobody") << QStringList{} << QStringList{} << Rows{};
        QTest::newRow("address and port")
            << QStringList{u"10.0.0.7|4551"_s} << QStringList{} << Rows{kite(u"10.0.0.7"_s, u"4551"_s)};
        QTest::newRow("no bar: all address, no port")
            << QStringList{u"10.0.0.9"_s} << QStringList{} << Rows{kite(u"10.0.0.9"_s, QString())};
        QTest::newRow("two bars: the port up to the second")
            << QStringList{u"10.0.0.7|4551|9999"_s} << QStringList{} << Rows{kite(u"10.0.0.7"_s, u"4551"_s)};
        QTest::newRow("bar at the end") << QStringList{u"10.0.0.7|"_s} << QStringList{}
                                        << Rows{kite(u"10.0.0.7"_s, QString())};
        QTest::newRow("bar at the start")
            << QStringList{u"|4551"_s} << QStringList{} << Rows{kite(QString(), u"4551"_s)};
        // An empty subscriber text still yields a row, with both address and port empty.
        QTest::newRow("empty text") << QStringList{QString()} << QStringList{} << Rows{kite(QString(), QString())};
        QTest::newRow("IPv6 subscriber") << QStringList{u"fe80::1|4551"_s} << QStringList{}
                                         << Rows{kite(u"fe80::1"_s, u"4551"_s)};
        QTest::newRow("NCID only, in order of connection")
            << QStringList{} << QStringList{u"127.0.0.3"_s, u"127.0.0.2"_s}
            << Rows{ncid(u"127.0.0.3"_s), ncid(u"127.0.0.2"_s)};
        QTest::newRow("two subscribers and one NCID client")
            << QStringList{u"192.168.1.21|4552"_s, u"192.168.1.20|4551"_s} << QStringList{u"127.0.0.2"_s}
            << Rows{kite(u"192.168.1.21"_s, u"4552"_s), kite(u"192.168.1.20"_s, u"4551"_s), ncid(u"127.0.0.2"_s)};
        // A host that is both a KITE subscriber and an NCID client gets two separate rows, not one
        // merged row.
        QTest::newRow("one host as both") << QStringList{u"127.0.0.1|4551"_s} << QStringList{u"127.0.0.1"_s}
                                          << Rows{kite(u"127.0.0.1"_s, u"4551"_s), ncid(u"127.0.0.1"_s)};
    }

    void rows()
    {
        QFETCH(QStringList, kiteRows);
        QFETCH(QStringList, ncidFrom);
        QFETCH(Rows, expected);

        subscribers() = kiteRows;
        // Each connection is awaited before the next, so the order of connection, and with it the
        // NCID row order, is fixed.
        for (const QString &from : ncidFrom)
            QVERIFY(connectNCID(from));
        // Shown only after all sources are set, so the rows come from building the window, not
        // from a refresh.
        wSubscribe *shown = show();
        QVERIFY(shown);

        QCOMPARE(rowsOf(*shown), expected);
        // No row has to be chosen.
        QVERIFY(shown->lbIP->selectedItems().isEmpty());
    }

    // While the window is open, each source's change of clients rebuilds the list at once.
    void refreshedWhileOpen_data()
    {
        // Each case starts from one KITE row and one NCID row.
        QTest::addColumn<Change>("change");
        QTest::addColumn<Rows>("expected");

        QTest::newRow("KITE server") << Change::KITEServer
                                     << Rows{kite(u"10.0.0.7"_s, u"4551"_s), kite(u"10.0.0.8"_s, u"4552"_s),
                                             ncid(u"127.0.0.2"_s)};
        QTest::newRow("KITE client") << Change::KITEClient
                                     << Rows{kite(u"10.0.0.7"_s, u"4551"_s), kite(u"10.0.0.8"_s, u"4552"_s),
                                             ncid(u"127.0.0.2"_s)};
        // The new NCID client is appended after the existing one.
        QTest::newRow("NCID client connects")
            << Change::NCIDConnects << Rows{kite(u"10.0.0.7"_s, u"4551"_s), ncid(u"127.0.0.2"_s), ncid(u"127.0.0.3"_s)};
        // Only the KITE row remains once the single NCID client disconnects.
        QTest::newRow("NCID client leaves") << Change::NCIDLeaves << Rows{kite(u"10.0.0.7"_s, u"4551"_s)};
    }

    void refreshedWhileOpen()
    {
        QFETCH(Change, change);
        QFETCH(Rows, expected);

        // Both kinds of source are filled before showing, so `before` checks the initial build.
        subscribers() = {u"10.0.0.7|4551"_s};
        QVERIFY(connectNCID(u"127.0.0.2"_s));
        wSubscribe *shown = show();
        const Rows before{kite(u"10.0.0.7"_s, u"4551"_s), ncid(u"127.0.0.2"_s)};
        QCOMPARE(rowsOf(*shown), before);

        switch (change) {
        case Change::KITEServer:
        case Change::KITEClient:
            // Appended without a signal, for either case. The expected rows are the same because
            // both signals make the window reread the KITE server's ClientList.
            subscribers().append(u"10.0.0.8|4552"_s);
            // Only the signal rebuilds the list.
            QTest::qWait(20);
            // The event loop has run and the new row is still missing.
            QCOMPARE(rowsOf(*shown), before);
            emit(change == Change::KITEServer ? sources->KITEServer : sources->KITEClient)->clientsChanged();
            // Compared without waiting, so the rebuild happens within the emit itself.
            QCOMPARE(rowsOf(*shown), expected);
            break;
        case Change::NCIDConnects:
            QVERIFY(connectNCID(u"127.0.0.3"_s));
            // NCID changes reach the window only after the server handles the socket on the event
            // loop, hence the retrying compare.
            QTRY_COMPARE(rowsOf(*shown), expected);
            break;
        case Change::NCIDLeaves:
            clients.front().disconnectFromHost();
            QTRY_COMPARE(rowsOf(*shown), expected);
            break;
        }
        // The refresh rebuilt the open window; it didn't replace it or open another.
        QCOMPARE(window(), shown);
        QCOMPARE(openWindows(), 1);
    }

    // A KITE client resubscribes several times a second: rebuilding the list leaves the user's
    // place in it alone, the scroll position and the chosen row.
    void refreshKeepsTheUsersPlace()
    {
        // 40 rows need a vertical bar at design size.
        subscribers() = numberedSubscribers(40);
        wSubscribe *shown = show();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QScrollBar *bar = shown->lbIP->verticalScrollBar();
        // Waits until layout has given the bar a range to scroll.
        QTRY_VERIFY(bar->maximum() > 0);
        // A real click selects row 0 the way a user would.
        QTest::mouseClick(shown->lbIP->viewport(), Qt::LeftButton, {},
                          shown->lbIP->visualItemRect(shown->lbIP->topLevelItem(0)).center());
        QCOMPARE(shown->lbIP->selectedItems(), QList<QTreeWidgetItem *>{shown->lbIP->topLevelItem(0)});
        // In single-selection mode, making row 38 current also moves the selection to it.
        shown->lbIP->setCurrentItem(shown->lbIP->topLevelItem(38));
        bar->setValue(bar->maximum());
        const int bottom = bar->value();

        // Only the last row's text changes, so the rebuild can be seen at the scrolled-to bottom.
        subscribers()[39] = u"10.0.0.99|4551"_s;
        emit sources->KITEServer->clientsChanged();

        // The rebuild is synchronous with the signal.
        QCOMPARE(rowsOf(*shown).last(), kite(u"10.0.0.99"_s, u"4551"_s));
        // The view lays its rows out anew on the event loop.
        QTest::qWait(50);
        // After the new layout the bar is still at the bottom, and row 38 is still current and the
        // only one selected.
        QCOMPARE(bar->value(), bottom);
        QCOMPARE(shown->lbIP->currentIndex().row(), 38);
        QCOMPARE(shown->lbIP->selectedItems(), QList<QTreeWidgetItem *>{shown->lbIP->topLevelItem(38)});
    }

    // A second show brings the open window forward and rebuilds it; no other window opens. A
    // minimised window comes back.
    void atMostOneWindow()
    {
        subscribers() = {u"10.0.0.7|4551"_s};
        wSubscribe *first = show();
        QVERIFY(first);
        QVERIFY(QTest::qWaitForWindowExposed(first));
        first->showMinimized();
        QTRY_VERIFY(first->isMinimized());

        // Changed without a signal: only the show itself can put the row there.
        subscribers().append(u"10.0.0.8|4552"_s);
        // The same pointer comes back, and the minimised window is restored and shows the appended
        // row.
        QCOMPARE(show(), first);
        QVERIFY(!first->isMinimized());
        QVERIFY(first->isVisible());
        QCOMPARE(rowsOf(*first), (Rows{kite(u"10.0.0.7"_s, u"4551"_s), kite(u"10.0.0.8"_s, u"4552"_s)}));

        // A third show still doesn't add a window.
        QCOMPARE(show(), first);
        QCOMPARE(openWindows(), 1);
    }

    // Once closed, the window is forgotten at once: no change of clients reaches it or opens a
    // new one. The next show makes a new window with the rows of that moment.
    void closeAndReopen()
    {
        subscribers() = {u"10.0.0.7|4551"_s};
        // A QPointer becomes null once the window is deleted, so deletion can be told apart from a
        // mere close.
        QPointer<wSubscribe> first = show();
        QVERIFY(QTest::qWaitForWindowExposed(first));
        const Rows shownAtClose = rowsOf(*first);

        QVERIFY(first->close());
        // The program forgets the window at close time, before deletion.
        QCOMPARE(window(), nullptr);
        // Not yet deleted, the closed window gets no refresh.
        subscribers().append(u"10.0.0.8|4552"_s);
        emit sources->KITEServer->clientsChanged();
        // Still alive until deferred deletes run, yet showing the rows it had at close.
        QVERIFY(first);
        QCOMPARE(rowsOf(*first), shownAtClose);
        deleteClosed();
        // The window is gone only after the posted DeferredDelete has run.
        QVERIFY(!first);
        // Neither a new NCID client nor a KITE signal opens a window while none is shown.
        QVERIFY(connectNCID(u"127.0.0.2"_s));
        emit sources->KITEServer->clientsChanged();
        QCOMPARE(window(), nullptr);
        QCOMPARE(openWindows(), 0);

        wSubscribe *second = show();
        QVERIFY(second);
        QVERIFY(second->isVisible());
        // The new window reads both sources at show time, including the changes made while no
        // window existed.
        QCOMPARE(rowsOf(*second),
                 (Rows{kite(u"10.0.0.7"_s, u"4551"_s), kite(u"10.0.0.8"_s, u"4552"_s), ncid(u"127.0.0.2"_s)}));
        subscribers().removeFirst();
        emit sources->KITEServer->clientsChanged();
        // The new window is connected to the signal, as the first one was.
        QCOMPARE(rowsOf(*second), (Rows{kite(u"10.0.0.8"_s, u"4552"_s), ncid(u"127.0.0.2"_s)}));
        QCOMPARE(openWindows(), 1);
    }

    // The window goes with the program.
    void goesWithTheProgram()
    {
        QPointer<wSubscribe> shown = show();
        QVERIFY(shown);
        // Destroying the program deletes the window at once, without running the event loop.
        program.reset();
        QVERIFY(!shown);
    }

    // Addresses are shown as the text they are: markup stays visible and takes its full width.
    void plainText_data()
    {
        // subscriber is the raw KITE text; address and port are the expected cell texts.
        QTest::addColumn<QString>("subscriber");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");

        QTest::newRow("bold") << u"<b>10.0.0.7</b>|4551"_s << u"<b>10.0.0.7</b>"_s << u"4551"_s;
        QTest::newRow("entity") << u"10.0.0.7 &amp; more|&lt;1&gt;"_s << u"10.0.0.7 &amp; more"_s << u"&lt;1&gt;"_s;
        QTest::newRow("image") << u"<img src=\"x\">|1"_s << u"<img src=\"x\">"_s << u"1"_s;
        // With no bar, the whole text, tags included, is the address.
        QTest::newRow("heading") << u"<h1>big</h1>"_s << u"<h1>big</h1>"_s << QString();
    }

    void plainText()
    {
        QFETCH(QString, subscriber);
        QFETCH(QString, address);
        QFETCH(QString, port);

        subscribers() = {subscriber};
        wSubscribe *shown = show();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QCOMPARE(rowsOf(*shown), Rows{kite(address, port)});

        QTreeWidget *list = shown->lbIP;
        // The address cell carries no index widget, such as a label that could render markup.
        QVERIFY(list->indexWidget(list->model()->index(0, wSubscribe::AddressColumn)) == nullptr);
        // Drawn as rich text, the tags would take no room.
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.font = list->font();
        const QModelIndex cell = list->model()->index(0, wSubscribe::AddressColumn);
        // The delegate's size hint must be at least as wide as the full text with its tags
        // measured in the list's font.
        QVERIFY(list->itemDelegateForIndex(cell)->sizeHint(option, cell).width()
                >= QFontMetrics(list->font()).horizontalAdvance(address));
    }

    // With RINGMARKX_SCREENSHOTS set to a folder, saves the window with rows of both kinds there.
    void screenshots()
    {
        // Unless the variable is set, the test is skipped, so normal runs write no files.
        const QString folder = qEnvironmentVariable("RINGMARKX_SCREENSHOTS");
        if (folder.isEmpty())
            QSKIP("RINGMARKX_SCREENSHOTS not set");
        subscribers() = {u"192.168.1.20|4551"_s, u"192.168.1.35|4551"_s, u"10.0.0.7|4560"_s};
        QVERIFY(connectNCID(u"127.0.0.2"_s));
        QVERIFY(connectNCID(u"127.0.0.3"_s));
        wSubscribe *shown = show();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        // Gives the window time to finish painting before it is grabbed.
        QTest::qWait(1000);
        QVERIFY(shown->grab().save(folder + u"/clientlist.png"_s));

        // 12 rows, delivered through the signal, for the scrolling picture.
        subscribers() = numberedSubscribers(12);
        emit sources->KITEServer->clientsChanged();
        QTest::qWait(1000);
        QVERIFY(shown->grab().save(folder + u"/clientlist-scrolling.png"_s));
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs every private slot as a test.
QTEST_MAIN(TestClientList)
#include "tst_clientlist.moc"
