/*
 * The main window places its controls at fixed positions in a content widget and keeps the table
 * view's selection and the call list model's selected row in step, each way, with a flag that
 * stops the echo between them. Every slot runs its handler through guarded under a location name.
 * Three timers drive it: a one-shot auto-hide, a one-shot clearing of the large labels, and a
 * repeating e-mail tick that the outbox handles when there is one. A resize of the content widget
 * reaches Event_Resizing through the event filter, which decides whether the list's bottom follows
 * the window. Start, stop and modem calls go to the call sources when they exist, and closing only
 * hides the window unless the program is quitting.
 */
#include "shell/wMain.h"

#include "preferences/PixelFont.h"
#include "preferences/wSubName.h"
#include "processing/CallListModel.h"
#include "processing/CallListRows.h"
#include "processing/DateTexts.h"
#include "processing/MailOutbox.h"
#include "processing/NameConversion.h"
#include "processing/Pipeline.h"
#include "records/Globals.h"
#include "records/Guarded.h"
#include "shell/RoundRectStaticText.h"
#include "shell/SleepWatcherMac.h"
#include "shell/wSmallCID.h"
#include "sources/CallSources.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

// The call list's top; 12 pixels stay free below it when its bottom follows the window.
constexpr int listTop = 175;
// At the design height the list is 345 - 175 - 12 = 158 high.
constexpr int listBottomMargin = 12;
// The window height from which the list follows the window's bottom, and the list's height when
// it stops following.
constexpr int followFromHeight = 220;
// Below followFromHeight the list keeps this height, so it never reaches past the content's
// bottom.
constexpr int detachedListHeight = 33;

// The call list's context-menu command.
constexpr QLatin1StringView setUpScriptCommand{"Set up AppleScript for number"};

// The content widget's width is fixed at this value, and the window starts at designHeight.
constexpr int contentWidth = 526;
constexpr int designHeight = 345;
constexpr int minimumContentHeight = 132;
constexpr int maximumContentHeight = 32000;

// Both large labels share this geometry and differ only in `top`; 20 + 486 leaves 20 pixels free
// on the right of the 526-wide content.
RoundRectStaticText *makeLargeLabel(QWidget *parent, int top)
{
    auto *label = new RoundRectStaticText(parent);
    label->setGeometry(20, top, 486, 48);
    label->setTextSize(32);
    label->setTextColor(Qt::black);
    label->setBackgroundColor(Qt::white);
    label->setOvalWidth(16);
    label->setOvalHeight(16);
    return label;
}

// A slot that runs a handler of the window through the central error handling.
template <typename Fn>
auto guard(const char *location, Fn fn)
{
    // The location is kept as a pointer, so it must outlive the slot; every caller passes a string
    // literal.
    return [location, fn] { guarded(QString::fromLatin1(location), fn); };
}

// The timer is not started here; each caller starts it where it needs to.
QTimer *makeTimer(QObject *parent, int period, bool repeating)
{
    auto *timer = new QTimer(parent);
    timer->setInterval(period);
    timer->setSingleShot(!repeating);
    return timer;
}

}  // namespace

// CustomizeWindowHint drops the default title-bar buttons, so only the title and the minimise
// button are asked for.
wMain::wMain(wSmallCID *mini, CallSources *sources, MailSender *mailSender, SleepWatcher *sleepWatcher, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint)
    , mCallList(new CallListModel(this))
    , mSources(sources)
    , mContent(new QWidget(this))
    , mMini(mini)
{
    setWindowTitle(QStringLiteral("Ringmark"));
    mContent->setFixedWidth(contentWidth);
    mContent->setMinimumHeight(minimumContentHeight);
    mContent->setMaximumHeight(maximumContentHeight);
    // The filter turns the content's resizes into calls to Event_Resizing.
    mContent->installEventFilter(this);
    setCentralWidget(mContent);

    lbCallLog = new QTableView(mContent);
    lbCallLog->setGeometry(20, listTop, 486, designHeight - listTop - listBottomMargin);
    lbCallLog->setModel(mCallList);
    lbCallLog->setFont(pixelFont(12));
    lbCallLog->setSelectionMode(QAbstractItemView::SingleSelection);
    lbCallLog->setSelectionBehavior(QAbstractItemView::SelectRows);
    lbCallLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lbCallLog->setDragEnabled(false);
    lbCallLog->setShowGrid(false);
    lbCallLog->setWordWrap(false);
    lbCallLog->setFrameShape(QFrame::StyledPanel);
    lbCallLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lbCallLog->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The default row height is the one that fits the list's text, not the style's larger one.
    QHeaderView *rows = lbCallLog->verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(0);
    // The row height is the font's height plus 4; for example, a 15-pixel font gives 19-pixel
    // rows. A minimum section size of 0 lets the rows be this small.
    rows->setDefaultSectionSize(QFontMetrics(lbCallLog->font()).height() + 4);
    QHeaderView *header = lbCallLog->horizontalHeader();
    // The headings stay as they are when a row is selected.
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionsMovable(false);
    header->setSortIndicator(CallListModel::TimeColumn, Qt::AscendingOrder);
    // Turning sorting on sorts at once by the indicator set above, so the indicator has to come
    // first.
    lbCallLog->setSortingEnabled(true);
    // This needs the model set, so that the six columns exist. The first three columns get 150
    // pixels each and the rest are hidden.
    setColumnWidths(QStringLiteral("150,150,150,0,0,0"));
    QFont italic = lbCallLog->font();
    italic.setItalic(true);
    mCallList->setMarkAppearance(
        italic, QIcon::fromTheme(QStringLiteral("mail-read"), style()->standardIcon(QStyle::SP_DialogApplyButton)));
    // A selection made in the model is mirrored into the view first, then shown in the displays.
    connect(mCallList, &CallListModel::selectionChanged, this, [this](int row) {
        guarded(QStringLiteral("wMain:lbCallLog_Change"), [this, row] {
            showSelectionInView(row);
            lbCallLog_Change();
        });
    });
    // A reset drops the view's selection, so the model's selected row is applied to the view
    // again.
    connect(mCallList, &CallListModel::modelReset, this,
            guard("wMain:lbCallLog", [this] { showSelectionInView(mCallList->selectedRow()); }));
    connect(mCallList, &CallListModel::scrollRequested, this,
            [this](int row) { guarded(QStringLiteral("wMain:lbCallLog"), [this, row] { scrollListTo(row); }); });
    // A selection made in the view by the user goes back to the model. takeSelectionFromView
    // ignores the changes that showSelectionInView causes.
    connect(lbCallLog->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            guard("wMain:lbCallLog_Change", [this] { takeSelectionFromView(); }));
    lbCallLog->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lbCallLog, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        guarded(QStringLiteral("wMain:lbCallLog_ConstructContextualMenu"),
                [this, position] { showCallListMenu(position); });
    });

    pbClearLog = new QPushButton(QStringLiteral("Clear List"), mContent);
    pbClearLog->setGeometry(20, 137, 90, 20);
    pbClearLog->setFont(pixelFont(9));
    pbClearLog->setAutoDefault(false);
    pbClearLog->setDefault(false);
    connect(pbClearLog, &QPushButton::clicked, this, guard("wMain:pbClearLog_Action", [this] { pbClearLog_Action(); }));

    stStatusText = new QLabel(mContent);
    stStatusText->setGeometry(230, 138, 276, 19);
    stStatusText->setFont(pixelFont(12));
    stStatusText->setTextFormat(Qt::PlainText);
    stStatusText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    stStatusText->setWordWrap(false);
    stStatusText->setTextInteractionFlags(Qt::NoTextInteraction);
    stStatusText->setAutoFillBackground(true);
    QPalette statusPalette = stStatusText->palette();
    statusPalette.setColor(QPalette::WindowText, Qt::black);
    stStatusText->setPalette(statusPalette);
    // Without call sources the status line keeps its empty text.
    if (mSources)
        connect(mSources, &CallSources::statusTextChanged, stStatusText, &QLabel::setText);

    // This 1000 ms is only a starting value; RestartAutoHideTimer sets the interval from the
    // settings each time.
    AutoHideTimer = makeTimer(this, 1000, false);
    connect(AutoHideTimer, &QTimer::timeout, this,
            guard("wMain:AutoHideTimer_Action", [this] { AutoHideTimer_Action(); }));
    // DisplayNameNumber replaces this 17 s with the setting before it starts the timer.
    bigTextResetTimer = makeTimer(this, 17000, false);
    connect(bigTextResetTimer, &QTimer::timeout, this,
            guard("wMain:bigTextResetTimer_Action", [this] { bigTextResetTimer_Action(); }));
    // The outbox sets the list's mail marks itself and reports its outcomes on its own.
    MailOutSocket = mailSender ? new MailOutbox(*mailSender, this) : nullptr;
    if (MailOutSocket)
        MailOutSocket->setCallList(mCallList);
    // The timer repeats every 120000 ms (two minutes) from construction on. Its handler does
    // nothing when there is no outbox.
    tEMailSender = makeTimer(this, 120000, true);
    connect(tEMailSender, &QTimer::timeout, this,
            guard("wMain:tEMailSender_Action", [this] { tEMailSender_Action(); }));
    tEMailSender->start();

    // The labels span 13–61 and 73–121, clear of the button row at 137.
    RRstName = makeLargeLabel(mContent, 13);
    RRstNumber = makeLargeLabel(mContent, 73);
    AppSleepWatcherMac = new SleepWatcherMac(sleepWatcher, this);

    setTabOrder(pbClearLog, lbCallLog);

    if (mMini)
        mMini->setCallList(mCallList);
    // The size limits need the layout's minimum first; setContentHeight(345) then sizes the window
    // and places the list.
    updateSizeLimits();
    setContentHeight(designHeight);
}

wMain::~wMain() = default;

void wMain::setHooks(Hooks hooks)
{
    mHooks = std::move(hooks);
}

int wMain::periodFromSeconds(int seconds)
{
    // The product is taken in 64 bits, so large values cannot overflow. For example, 3,000,000 s
    // gives 3e9 ms, which clamps to 2147483647, and -5 gives 0.
    const qint64 ms = qint64(seconds) * 1000;
    return int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max()));
}

// --- The call list and the displays ---

void wMain::showSelectionInView(int row)
{
    // The flag is restored when the scope ends, even if a call throws. It stays set through the
    // view signals that the calls below cause.
    const QScopedValueRollback guard(mSelectingInView, true);
    QItemSelectionModel *selection = lbCallLog->selectionModel();
    // Any row outside 0..rowCount-1, including -1 for no selection, clears the view's selection.
    if (row < 0 || row >= mCallList->rowCount())
        selection->clearSelection();
    else
        selection->setCurrentIndex(mCallList->index(row, CallListModel::NameColumn),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void wMain::takeSelectionFromView()
{
    if (mSelectingInView)
        return;
    const QModelIndexList rows = lbCallLog->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    // The model is written only on a real change, so its own selectionChanged does not fire again
    // for the same row.
    if (row != mCallList->selectedRow())
        mCallList->setSelectedRow(row);
}

void wMain::scrollListTo(int row)
{
    if (row < 0 || row >= mCallList->rowCount())
        return;
    // The scroll range must know every row before the list can scroll to one.
    lbCallLog->doItemsLayout();
    // The selected row is scrolled to the top of the view.
    lbCallLog->scrollTo(mCallList->index(row, CallListModel::NameColumn), QAbstractItemView::PositionAtTop);
}

void wMain::lbCallLog_Change()
{
    // Nothing changes when no row is selected, so the labels keep what they showed.
    const CallListModel &list = *mCallList;
    const int r = list.selectedRow();
    if (r < 0)
        return;
    const QString name = list.cell(r, CallListModel::NameColumn);
    const QString number = list.cell(r, CallListModel::TelephoneColumn);
    DisplayNameNumber(name, number);
    if (mMini) {
        mMini->stName->setText(name);
        mMini->StNumber->setText(number);
        // The date line ends with a one-based position: row 0 of a 5-row list reads "… Call 1/5".
        mMini->stDate->setText(
            Globals::ShortDateTimeText(Globals::ParseSQLDateTime(list.cell(r, CallListModel::DateCodeColumn)))
            + QStringLiteral(" Call ") + QString::number(r + 1) + QLatin1Char('/') + QString::number(list.rowCount()));
    }
}

void wMain::showCallListMenu(const QPoint &position)
{
    // WA_DeleteOnClose frees a shown menu once it closes. A menu that is never shown would never
    // close, so it is deleted directly below.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!lbCallLog_ConstructContextualMenu(menu, position.x(), position.y())) {
        delete menu;
        return;
    }
    connect(menu, &QMenu::triggered, this, [this](QAction *hitItem) {
        guarded(QStringLiteral("wMain:lbCallLog_ContextualMenuAction"),
                [this, hitItem] { lbCallLog_ContextualMenuAction(hitItem); });
    });
    // Not exec(): the menu runs in the program's own event loop, like every other window.
    menu->popup(lbCallLog->viewport()->mapToGlobal(position));
}

bool wMain::lbCallLog_ConstructContextualMenu(QMenu *base, int, int)
{
    if (mCallList->selectedRow() < 0)
        return false;
    base->addAction(QString(setUpScriptCommand));
    return true;
}

bool wMain::lbCallLog_ContextualMenuAction(QAction *hitItem)
{
    // The chosen item is matched by its text, ignoring case. Any other item does nothing but still
    // counts as handled.
    if (hitItem && hitItem->text().compare(setUpScriptCommand, Qt::CaseInsensitive) == 0)
        AddAppleScriptToNumber();
    return true;
}

void wMain::pbClearLog_Action()
{
    mCallList->removeAllRows();
}

void wMain::DisplayNameNumber(const QString &name, const QString &number)
{
    // Stopping first keeps an earlier countdown from clearing the new texts.
    bigTextResetTimer->stop();
    RRstName->setText(name);
    RRstNumber->setText(number);
    const int seconds = Globals::state().ClearMainDisplaySeconds;
    // The interval is set even for 0 or less, but then the timer is not restarted and the texts
    // stay shown.
    bigTextResetTimer->setInterval(periodFromSeconds(seconds));
    if (seconds > 0) {
        bigTextResetTimer->setSingleShot(true);
        bigTextResetTimer->start();
    }
}

void wMain::bigTextResetTimer_Action()
{
    // The setting is read when the timer fires, so turning it off after the timer started still
    // keeps the texts.
    if (!Globals::state().ClearMainDisplay)
        return;
    RRstName->setText(QString());
    RRstNumber->setText(QString());
}

void wMain::RestartAutoHideTimer()
{
    AutoHideTimer->stop();
    // An AutoHideSeconds of 0 gives a 0 ms interval, which fires on the event loop's next pass.
    AutoHideTimer->setInterval(periodFromSeconds(Globals::state().AutoHideSeconds));
    AutoHideTimer->setSingleShot(true);
    AutoHideTimer->start();
}

void wMain::AutoHideTimer_Action()
{
    // ShowBig chooses which window the auto-hide acts on: the main window is minimised, otherwise
    // the mini window is hidden.
    if (Globals::state().ShowBig) {
        // A Linux desktop lets no program hand the front to another one, so the application that
        // was in front before the call is not brought back; the window is only minimised.
        showMinimized();
    } else if (mMini) {
        mMini->hide();
    }
}

void wMain::RefreshList()
{
    CallListModel &list = *mCallList;
    const int selected = list.selectedRow();
    // Nothing is selected while the rows are rewritten; afterwards the same row index is selected
    // again.
    list.setSelectedRow(-1);
    Globals::ConvertListRows(list);
    list.setSelectedRow(selected);
}

void wMain::AddAppleScriptToNumber()
{
    const int r = mCallList->selectedRow();
    if (r < 0)
        return;
    wSubName *sheet = Globals::wSubNamePTR;
    // Only a newly made sheet is set up with the selected row's received number and the last
    // script. An open sheet is shown as it is.
    if (!sheet) {
        sheet = new wSubName(this);
        Globals::wSubNamePTR = sheet;
        // The sheet's Save calls back into AddSubName.
        sheet->AddSubName = [this] { AddSubName(); };
        sheet->ONumber = mCallList->cell(r, CallListModel::ReceivedNumberColumn);
        sheet->OScript = Globals::state().LastScript;
        sheet->OIndex = -1;
        sheet->Init();
    }
    sheet->ShowAsSheet();
}

void wMain::AddSubName()
{
    wSubName *sheet = Globals::wSubNamePTR;
    // When the sheet cannot store its row, the list and the settings stay untouched.
    if (!sheet || !sheet->StoreInSubList())
        return;
    RefreshList();
    if (mHooks.WritePrefs)
        mHooks.WritePrefs();
}

void wMain::Init()
{
    setWindowTitle(Globals::state().AppName);
    // The order matters: the sources are set up and the list is filled before they start, at the
    // end.
    DisplayNameNumber(QString(), QString());
    if (mSources)
        mSources->Init();
    mCallList->removeAllRows();
    if (mHooks.LoadAllCalls)
        mHooks.LoadAllCalls();
    // The list is sorted newest first, and no row is selected.
    lbCallLog->sortByColumn(CallListModel::TimeColumn, Qt::DescendingOrder);
    mCallList->setSelectedRow(-1);
    mCallList->scrollToRow(1);
    QHeaderView *header = lbCallLog->horizontalHeader();
    // Until now every column was Fixed. From here on the user may resize the name, time and number
    // columns.
    for (int column : {CallListModel::NameColumn, CallListModel::TimeColumn, CallListModel::TelephoneColumn})
        header->setSectionResizeMode(column, QHeaderView::Interactive);
    StartServersAndClients();
}

void wMain::CallLogOpenedLate()
{
    if (mHooks.LoadCallsOpenedLate)
        mHooks.LoadCallsOpenedLate();
}

// --- Call sources ---

void wMain::StartServersAndClients()
{
    if (mSources)
        mSources->StartServersAndClients();
}

void wMain::StopServersAndClients()
{
    if (mSources)
        mSources->StopServersAndClients();
}

void wMain::WriteToModem(const QString &text)
{
    if (mSources)
        mSources->WriteToModem(text);
}

void wMain::ConnectToModem()
{
    if (mSources)
        mSources->ConnectToModem();
}

void wMain::tEMailSender_Action()
{
    if (MailOutSocket)
        MailOutSocket->tEMailSender_Action();
}

// --- What a call does to the windows ---

void wMain::setMiniLabels(const QString &name, const QString &number, const QString &date)
{
    if (!mMini)
        return;
    mMini->stName->setText(name);
    mMini->StNumber->setText(number);
    mMini->stDate->setText(date);
}

bool wMain::applicationIsFront() const
{
    // The application counts as in front only while Qt reports it as active.
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool wMain::mainWindowVisible() const
{
    return isVisible() && !isMinimized();
}

void wMain::bringMainForward()
{
    // The minimised flag is cleared first; show() alone would leave the window minimised.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void wMain::showMini()
{
    if (!mMini)
        return;
    // It floats above the other windows without taking the keyboard from the application in front.
    mMini->setAttribute(Qt::WA_ShowWithoutActivating);
    mMini->show();
    mMini->raise();
}

// --- Window ---

int wMain::smallestContentHeight()
{
    return minimumContentHeight;
}

// The window's height beyond its content: the menu bar.
int wMain::frameHeight() const
{
    // The layout's minimum height minus the content's minimum is the height of the menu bar. For
    // example, 154 - 132 = 22.
    return layout()->totalMinimumSize().height() - minimumContentHeight;
}

int wMain::contentHeight() const
{
    // A hidden window lays its content out only when it is shown: until then the content's own
    // height may be stale, and the window's height is the one that counts.
    return isVisible() ? mContent->height() : height() - frameHeight();
}

void wMain::setContentHeight(int height)
{
    // The limits follow the menu bar's height only once its layout has run: a menu bar added just
    // now would cut the largest height short.
    updateSizeLimits();
    // The height is clamped to 132..32000 before the frame is added; for example, 100 becomes 132
    // + frame. activate() resizes the content at once, so Event_Resizing reads the new height.
    resize(width(), std::clamp(height, minimumContentHeight, maximumContentHeight) + frameHeight());
    layout()->activate();
    Event_Resizing();
}

void wMain::Event_Resizing()
{
    // The list switches on crossing 220, in each direction. Following at 345 gives 158; going down
    // to 200 stops the following and sets 33. Going back up to 219 keeps 33, and at 220 the list
    // follows again with 220 - 175 - 12 = 33.
    const int windowHeight = contentHeight();
    int listHeight = lbCallLog->height();
    if (mListFollowsBottom)
        listHeight = windowHeight - listTop - listBottomMargin;
    if (windowHeight >= followFromHeight && !mListFollowsBottom) {
        listHeight = windowHeight - listTop - listBottomMargin;
        mListFollowsBottom = true;
    } else if (windowHeight < followFromHeight && mListFollowsBottom) {
        mListFollowsBottom = false;
        listHeight = detachedListHeight;
    }
    lbCallLog->setGeometry(lbCallLog->x(), listTop, lbCallLog->width(), listHeight);
}

QString wMain::columnWidths() const
{
    QStringList widths;
    for (int column = 0; column < CallListModel::ColumnCount; ++column)
        widths.append(QString::number(lbCallLog->isColumnHidden(column) ? 0 : lbCallLog->columnWidth(column)));
    return widths.join(QLatin1Char(','));
}

void wMain::setColumnWidths(const QString &widths)
{
    const QStringList fields = widths.split(QLatin1Char(','));
    // Fields past the sixth are ignored. With fewer fields, the remaining columns are left as they
    // are.
    for (int column = 0; column < CallListModel::ColumnCount && column < fields.size(); ++column) {
        bool ok = false;
        const int width = fields[column].trimmed().toInt(&ok);
        // A field that is not a number, or is negative, leaves its column unchanged.
        if (!ok || width < 0)
            continue;
        // A 0 hides the column and keeps its previous width for when it is shown again.
        lbCallLog->setColumnHidden(column, width == 0);
        if (width > 0)
            lbCallLog->setColumnWidth(column, width);
    }
}

// The content area's width is fixed and its height limited; the window adds the menu bar's height,
// which may change when the menu bar does.
void wMain::updateSizeLimits()
{
    layout()->activate();
    const QSize minimum = layout()->totalMinimumSize();
    // The maximum width equals the minimum width, so the window cannot widen. The maximum height
    // is 32000 plus the menu bar; for example, 32000 + 154 - 132 = 32022.
    setMaximumSize(minimum.width(), maximumContentHeight + minimum.height() - minimumContentHeight);
}

bool wMain::event(QEvent *event)
{
    // The base class handles the event first. A LayoutRequest may follow a change to the menu bar,
    // so the limits are computed again.
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::LayoutRequest)
        updateSizeLimits();
    return handled;
}

bool wMain::eventFilter(QObject *watched, QEvent *event)
{
    // The filter only watches the content widget's resizes; the event still goes on to the base
    // class.
    if (watched == mContent && event->type() == QEvent::Resize)
        guarded(QStringLiteral("wMain:Event_Resizing"), [this] { Event_Resizing(); });
    return QMainWindow::eventFilter(watched, event);
}

bool wMain::Event_CancelClose()
{
    // When the program is quitting, the settings are written and the close is allowed. Otherwise
    // the window only hides and the close is refused.
    if (Globals::state().IsQuitting) {
        if (mHooks.WritePrefs)
            mHooks.WritePrefs();
        return false;
    }
    hide();
    return true;
}

void wMain::Event_Close()
{
    StopServersAndClients();
}

void wMain::closeEvent(QCloseEvent *event)
{
    // A true result from Event_CancelClose ignores the close event. Only a close that is accepted
    // stops the call sources, through Event_Close.
    if (guarded(QStringLiteral("wMain:Event_CancelClose"), [this] { return Event_CancelClose(); })) {
        event->ignore();
        return;
    }
    event->accept();
    guarded(QStringLiteral("wMain:Event_Close"), [this] { Event_Close(); });
}
