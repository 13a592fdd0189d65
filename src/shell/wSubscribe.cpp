#include "shell/wSubscribe.h"

#include "preferences/PixelFont.h"
#include "records/Guarded.h"
#include "sources/CallSources.h"
#include "sources/KITEProtocol.h"
#include "sources/NCIDServerProtocol.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int contentWidth = 319;
constexpr int contentHeight = 207;
constexpr int maximumContentSize = 32000;

// The list keeps 20 to the left edge, 14 to the top, 15 to the right and 20 to the bottom.
constexpr QMargins listMargins(20, 14, 15, 20);
constexpr int listTextPixels = 12;

// The first and the last column take a fifth of the list's width each.
constexpr int narrowColumnShare = 5;

}  // namespace

wSubscribe::wSubscribe(const CallSources *sources, QWidget *parent)
    : QMainWindow(parent)
    , mSources(sources)
{
    setWindowTitle(u"Subscribed Clients"_s);
    auto *content = new QWidget(this);
    content->setMinimumSize(contentWidth, contentHeight);
    content->setMaximumSize(maximumContentSize, maximumContentSize);
    setCentralWidget(content);

    // A tree without branches is the multi-column list box: a heading row, whole-row items and
    // no grid, and its items' texts are drawn as plain text.
    lbIP = new QTreeWidget(content);
    lbIP->setObjectName(u"lbIP"_s);
    lbIP->setFont(pixelFont(listTextPixels));
    lbIP->setColumnCount(3);
    lbIP->setHeaderLabels({u"Type"_s, u"IP Address"_s, u"Port"_s});
    lbIP->setRootIsDecorated(false);
    lbIP->setItemsExpandable(false);
    lbIP->setUniformRowHeights(true);
    lbIP->setSortingEnabled(false);
    // A row may be chosen, one at a time, and nothing follows from it; none has to be.
    lbIP->setSelectionMode(QAbstractItemView::SingleSelection);
    // The keyboard's row is framed whole, not its first cell alone.
    lbIP->setAllColumnsShowFocus(true);
    lbIP->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lbIP->setDragDropMode(QAbstractItemView::NoDragDrop);
    lbIP->setFrameShape(QFrame::StyledPanel);
    lbIP->setFocusPolicy(Qt::StrongFocus);
    lbIP->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lbIP->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QHeaderView *header = lbIP->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    // The viewport narrows when the vertical scroll bar comes: the columns share what is left.
    lbIP->viewport()->installEventFilter(this);

    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(listMargins);
    layout->addWidget(lbIP);
    resize(contentWidth, contentHeight);
    fitColumns();
}

void wSubscribe::UpdateList()
{
    QList<QStringList> rows;
    if (mSources) {
        for (const QString &subscriber : std::as_const(mSources->KITEServer->ClientList)) {
            // Address and port are the first two fields between bars; a text without a bar is
            // all address.
            const QStringList fields = subscriber.split(u'|');
            rows.append({u"KITE"_s, fields.value(0), fields.value(1)});
        }
        for (const QString &address : mSources->myNCIDServer->clientAddresses())
            rows.append({u"NCID"_s, address, QString()});
    }

    // A KITE client resubscribes several times a second and each time the list is rebuilt: rows
    // are rewritten in place, so that the scroll position and the chosen row stay.
    while (lbIP->topLevelItemCount() > rows.size())
        delete lbIP->takeTopLevelItem(lbIP->topLevelItemCount() - 1);
    for (qsizetype row = 0; row < rows.size(); ++row) {
        QTreeWidgetItem *item = lbIP->topLevelItem(int(row));
        if (!item)
            item = new QTreeWidgetItem(lbIP);
        for (int column = TypeColumn; column <= PortColumn; ++column)
            item->setText(column, rows.at(row).at(column));
    }
}

void wSubscribe::closeEvent(QCloseEvent *event)
{
    guarded(u"wSubscribe:Event_Close"_s, [this] { emit closed(); });
    event->accept();
}

bool wSubscribe::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lbIP->viewport() && event->type() == QEvent::Resize)
        guarded(u"wSubscribe:lbIP_Resized"_s, [this] { fitColumns(); });
    return QMainWindow::eventFilter(watched, event);
}

void wSubscribe::fitColumns()
{
    const int width = lbIP->viewport()->width();
    const int narrow = width / narrowColumnShare;
    QHeaderView *header = lbIP->header();
    header->resizeSection(TypeColumn, narrow);
    header->resizeSection(AddressColumn, width - 2 * narrow);
    header->resizeSection(PortColumn, narrow);
}

ClientListOwner::ClientListOwner(CallSources *sources, QObject *parent)
    : QObject(parent)
    , mSources(sources)
{
    if (!mSources)
        return;
    // Both KITE objects take subscriptions; either one's change refreshes the list, which
    // shows the server's.
    for (KITEProtocol *kite : {mSources->KITEServer, mSources->KITEClient})
        connect(kite, &KITEProtocol::clientsChanged, this,
                [this] { guarded(u"KITEProtocol:UpdateList"_s, [this] { refresh(); }); });
    connect(mSources->myNCIDServer, &NCIDServerProtocol::clientsChanged, this,
            [this] { guarded(u"NCIDServerConnection:UpdateList"_s, [this] { refresh(); }); });
}

ClientListOwner::~ClientListOwner()
{
    delete mWindow.data();
}

void ClientListOwner::show()
{
    if (!mWindow) {
        auto *window = new wSubscribe(mSources);
        // Closing ends the window; the next show makes a new one.
        window->setAttribute(Qt::WA_DeleteOnClose);
        connect(window, &wSubscribe::closed, this, [this, window] {
            guarded(u"wSubscribe:Event_Close"_s, [this, window] {
                if (mWindow == window)
                    mWindow.clear();
            });
        });
        mWindow = window;
    }
    if (mWindow->isMinimized())
        mWindow->setWindowState(mWindow->windowState() & ~Qt::WindowMinimized);
    mWindow->show();
    mWindow->raise();
    mWindow->activateWindow();
    mWindow->UpdateList();
}

wSubscribe *ClientListOwner::window() const
{
    return mWindow;
}

void ClientListOwner::refresh()
{
    if (mWindow)
        mWindow->UpdateList();
}
