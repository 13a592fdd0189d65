#pragma once

// The client-list window: the subscribers of the program's KITE server and the clients connected
// to its NCID server, one row each, the KITE rows first. It shows what the two servers hold when
// UpdateList runs; while it is open, its owner runs UpdateList whenever their clients change.
//
// Positions and sizes are in the window's content area: 319 × 207 at first and at least; the list
// follows all four edges.

#include <QMainWindow>
#include <QObject>
#include <QPointer>

class CallSources;
class QTreeWidget;

class wSubscribe : public QMainWindow
{
    Q_OBJECT

public:
    // Column of lbIP.
    enum Column { TypeColumn, AddressColumn, PortColumn };

    // The list reads the KITE server's subscribers and the NCID server's clients of `sources`,
    // which must outlive the window; without sources it stays empty.
    explicit wSubscribe(const CallSources *sources, QWidget *parent = nullptr);

    // The list of clients; no event of it is handled.
    QTreeWidget *lbIP;

    // Rebuilds the list: a row for each KITE subscriber ("KITE", address, port), in the order of
    // the subscriber list, then one for each NCID client ("NCID", remote address, no port).
    void UpdateList();

signals:
    // The user closed the window (the design's Event_Close).
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitColumns();

    const CallSources *mSources;
};

// The program's one client-list window: made on the first show (or the first after the user
// closed it), refreshed by the servers' client changes while it is open, forgotten when closed.
class ClientListOwner : public QObject
{
    Q_OBJECT

public:
    // `sources` must outlive the owner; null: the window lists nothing and nothing refreshes it.
    explicit ClientListOwner(CallSources *sources, QObject *parent = nullptr);
    // Closes the window that is still open.
    ~ClientListOwner() override;

    // Makes the window when there is none, shows it, brings it to the front and rebuilds its list.
    void show();

    // The open window, or null.
    wSubscribe *window() const;

private:
    Q_DISABLE_COPY_MOVE(ClientListOwner)

    void refresh();

    CallSources *mSources;
    QPointer<wSubscribe> mWindow;
};
