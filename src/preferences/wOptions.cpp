/*
 * Builds and runs the preferences window in code: a page list on the left chooses one of the
 * stacked pages, whose controls are given in window coordinates and moved into the page panel. The
 * constructor makes the pages, sets the keyboard order, hands the number-to-script controls to a
 * SubListPage, and connects every control through guarded under a "wOptions:..." location. It then
 * shows the window and fills the page list, the format list and the modem menu. Enable rules tie
 * each page's fields to its switch box. Closing from outside runs Cancel once, and every close
 * then shuts an open add/modify dialog.
 */
#include "preferences/wOptions.h"

#include "preferences/OptionsValues.h"
#include "preferences/PixelFont.h"
#include "preferences/SubListPage.h"
#include "processing/CallMail.h"
#include "processing/CallerIdDecoder.h"
#include "processing/NameConversion.h"
#include "records/Globals.h"
#include "records/Guarded.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// The window's content size; setFixedSize in the constructor keeps it from being resized.
constexpr int contentWidth = 551;
constexpr int contentHeight = 421;
// The page panel; the pages' controls are placed in window coordinates and moved into it.
constexpr QRect panelRect(138, 50, 402, 317);
// A text size of 0 keeps the application's font.
constexpr int defaultSize = 0;

// Shown in the page list in this order; a title's row index is the page index that
// lbOptions_Change brings up.
const QStringList &pageTitles()
{
    static const QStringList titles{
        u"General"_s,     u"Modem"_s,      u"Ringmark Server"_s, u"NCID Server"_s,    u"Ringmark Client"_s,
        u"NCID Client"_s, u"YAC Client"_s, u"AppleScript"_s,     u"Number Formats"_s, u"Email Settings"_s,
    };
    return titles;
}

// Names, places and sizes a control; `origin` is its parent's place in the window.
template <typename Widget>
Widget *placed(Widget *widget, const QString &name, const QRect &inWindow, int textSize, QPoint origin = {})
{
    widget->setObjectName(name);
    // translated(-origin) turns window coordinates into the parent's. With the panel origin (138,
    // 50), a control at (138, 50, 309, 20) lands at (0, 0) in its page.
    widget->setGeometry(inWindow.translated(-origin));
    widget->setFont(pixelFont(textSize));
    return widget;
}

// A check box whose caption wraps onto further lines when the box is high enough for them; the
// whole box takes clicks.
class WrappingCheckBox final : public QCheckBox
{
public:
    using QCheckBox::QCheckBox;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The box and its caption are drawn apart. The style draws the box with an empty text,
        // then the caption is laid into the contents rectangle with word wrap, so it runs onto
        // further lines when the widget is high enough.
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString caption = option.text;
        option.text.clear();
        painter.drawControl(QStyle::CE_CheckBox, option);
        const QRect textRect = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
        painter.drawItemText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, palette(), isEnabled(),
                             caption, QPalette::WindowText);
    }
    // Any point inside the widget, the wrapped caption lines included, toggles the box.
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

// Rows of a fixed height, each with a line below it; it remembers the editor it made last.
class GridRowsDelegate final : public QStyledItemDelegate
{
public:
    GridRowsDelegate(int rowHeight, QObject *parent)
        : QStyledItemDelegate(parent)
        , mRowHeight(rowHeight)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Every row gets the given height, whatever the font asks for.
        size.setHeight(mRowHeight);
        return size;
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        // The line is drawn after the normal cell so it stays on top, along the cell's bottom edge
        // in the palette's Mid colour.
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        // mEditor is mutable because createEditor is const; being a QPointer, it turns null once
        // the editor is destroyed.
        mEditor = editor;
        return editor;
    }
    QWidget *editor() const { return mEditor; }

private:
    int mRowHeight;
    mutable QPointer<QWidget> mEditor;
};

// The number-format list: its cells are edited in place, and an edit under way can be finished
// from outside (Save, "+"), so that what was typed is never lost.
class FormatList final : public QTreeWidget
{
public:
    // The delegate is parented to the list and goes with it; it makes every row 20 pixels high.
    explicit FormatList(QWidget *parent)
        : QTreeWidget(parent)
        , mDelegate(new GridRowsDelegate(20, this))
    {
        setItemDelegate(mDelegate);
    }
    void finishEditing()
    {
        QWidget *editor = mDelegate->editor();
        // Nothing is finished unless an editor exists and the view is still in its editing state.
        if (!editor || state() != EditingState)
            return;
        // commitData writes the typed text into the item before closeEditor removes the editor;
        // NoHint moves the edit to no other cell.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }

private:
    GridRowsDelegate *mDelegate;
};

QTreeWidgetItem *formatRow(const QString &format)
{
    auto *row = new QTreeWidgetItem(QStringList{format});
    // Rows made here can be edited in place; the list's edit triggers decide how an edit starts.
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    return row;
}

}  // namespace

// The window flags ask for a title bar with a minimize button; Qt::WindowCloseButtonHint is not
// among them.
wOptions::wOptions(Hooks hooks, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint)
    , mHooks(std::move(hooks))
{
    setObjectName(u"wOptions"_s);
    setWindowTitle(u"Preferences"_s);
    // WA_DeleteOnClose deletes the window once it has closed, and with it the page object and
    // every control made here.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setSizeGripEnabled(false);
    setFixedSize(contentWidth, contentHeight);

    // The page list has one column, no expanders and one selectable row, and its rows can't be
    // edited; the rows come from pageTitles.
    lbOptions = placed(new QTreeWidget(this), u"lbOptions"_s, QRect(14, 18, 103, 349), 11);
    lbOptions->setColumnCount(1);
    lbOptions->setHeaderLabels({u"Options"_s});
    lbOptions->setRootIsDecorated(false);
    lbOptions->setSelectionMode(QAbstractItemView::SingleSelection);
    lbOptions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lbOptions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lbOptions->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lbOptions->setAttribute(Qt::WA_MacShowFocusRect, false);
    lbOptions->header()->setSectionResizeMode(QHeaderView::Stretch);
    lbOptions->header()->setSectionsMovable(false);
    lbOptions->header()->setSectionsClickable(false);
    for (const QString &title : pageTitles())
        lbOptions->addTopLevelItem(new QTreeWidgetItem(QStringList{title}));

    // Shows "Untitled" only until lbOptions_Change writes the chosen page's title here.
    stOptionTitle = placed(new QLabel(u"Untitled"_s, this), u"stOptionTitle"_s, QRect(125, 18, 406, 20), defaultSize);
    stOptionTitle->setTextFormat(Qt::PlainText);
    stOptionTitle->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    ppOptions = placed(new QStackedWidget(this), u"ppOptions"_s, panelRect, defaultSize);
    // One empty page widget per page index, named page0, page1 and so on; makePages fills them.
    for (int page = 0; page < PageCount; ++page) {
        auto *widget = new QWidget(ppOptions);
        widget->setObjectName(u"page"_s + QString::number(page));
        ppOptions->addWidget(widget);
    }
    makePages();

    pbSave = placed(new QPushButton(u"Save"_s, this), u"pbSave"_s, QRect(20, 379, 69, 22), 12);
    pbCancel = placed(new QPushButton(u"Cancel"_s, this), u"pbCancel"_s, QRect(101, 379, 69, 22), 12);
    // Return means Cancel, wherever the focus is; no other button is ever the default.
    const QList<QPushButton *> buttons = findChildren<QPushButton *>();
    // findChildren searches recursively, so this also reaches the page buttons. It must therefore
    // come after makePages, or those buttons would keep their default behaviour.
    for (QPushButton *button : buttons) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    pbCancel->setDefault(true);

    // The keyboard's order: the page list, each page's controls, Save, Cancel.
    QWidget *previous = lbOptions;
    // FindDirectChildrenOnly returns a page's controls in creation order, which is why makePages
    // creates them in keyboard order. Controls that take no focus, such as the labels and the
    // format list's + and - buttons, are skipped.
    for (int page = 0; page < PageCount; ++page) {
        const QList<QWidget *> controls = ppOptions->widget(page)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (QWidget *control : controls) {
            if (control->focusPolicy() == Qt::NoFocus)
                continue;
            setTabOrder(previous, control);
            previous = control;
        }
    }
    setTabOrder(previous, pbSave);
    setTabOrder(pbSave, pbCancel);

    SubListPage::Controls page;
    page.lbNameSub = lbNameSub;
    page.pbAdd = pbAdd;
    page.pbDelete = pbDelete;
    page.pbModify = pbModify;
    page.pbRunScript = pbRunScript;
    page.window = this;
    // The page object needs the controls that makePages made; as a child of the window it is
    // deleted along with it.
    mSubList = new SubListPage(page, this);
    // A row added or changed on the page writes the settings as they stand (the rows themselves
    // reach the list file on Save).
    mSubList->WritePrefs = [this] { Globals::WritePrefs(mHooks.prefs); };

    // Connected only once every control exists, so the signals raised by the calls below already
    // reach their handlers.
    connectHandlers();

    // The window opens at once; then its lists and the modem menu fill themselves.
    show();
    // Selecting row 0 emits itemSelectionChanged, so lbOptions_Change shows the General page and
    // its title.
    lbOptions_Open();
    lbNumberFormats_Open();
    // Choosing the stored modem here fires pmModems_Change, which fills the init strings.
    pmModems_Open();
}

wOptions::~wOptions() = default;

void wOptions::makePages()
{
    // Window coordinates are shifted by this origin, the panel's top left (138, 50).
    const QPoint origin = panelRect.topLeft();
    const auto page = [this](int number) { return ppOptions->widget(number); };
    // The controls are made in their page's keyboard order.
    const auto label = [&](int pageNumber, int index, const QString &text, QRect r, int size) {
        // Labels are kept in stCommon by index and named "stCommon(index)". The enable rules and
        // the alignment loop find them by that index; for example, index 2 is the Ringmark
        // server's "Listen on Port".
        QLabel *l = placed(new QLabel(text, page(pageNumber)), u"stCommon(%1)"_s.arg(index), r, size, origin);
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        stCommon[size_t(index)] = l;
        return l;
    };
    const auto check = [&](int pageNumber, const QString &name, const QString &caption, QRect r, int size) {
        return placed(new QCheckBox(caption, page(pageNumber)), name, r, size, origin);
    };
    const auto field = [&](int pageNumber, const QString &name, QRect r, int size) {
        return placed(new QLineEdit(page(pageNumber)), name, r, size, origin);
    };

    // General.
    cbShow = check(PageGeneral, u"cbShow"_s, u"Bring window to front on new call"_s, {138, 50, 309, 20}, 12);
    // The two radio buttons share their page as parent, so Qt keeps them exclusive: checking one
    // unchecks the other. Index 0 sits at x 138 and index 1 at x 274.
    for (int i = 0; i < 2; ++i) {
        const QString caption = i == 0 ? u"Normal Window"_s : u"Small Window"_s;
        rbShowWindow[size_t(i)] = placed(new QRadioButton(caption, page(PageGeneral)), u"rbShowWindow(%1)"_s.arg(i),
                                         QRect(i == 0 ? 138 : 274, 82, 126, 20), 12, origin);
    }
    cbAutoHide = check(PageGeneral, u"cbAutoHide"_s, u"Auto hide windows after"_s, {138, 114, 170, 20}, 12);
    efAutoHideSeconds = field(PageGeneral, u"efAutoHideSeconds"_s, {314, 114, 43, 22}, 12);
    label(PageGeneral, 9, u"seconds"_s, {369, 114, 47, 20}, 12);
    cbClearMainDisplay =
        check(PageGeneral, u"cbClearMainDisplay"_s, u"Clear main display after"_s, {138, 146, 164, 20}, 12);
    efClearSeconds = field(PageGeneral, u"efClearSeconds"_s, {314, 145, 43, 22}, 12);
    label(PageGeneral, 11, u"seconds"_s, {369, 146, 52, 20}, 12);
    cbSpeech = check(PageGeneral, u"cbSpeech"_s, u"Speak some text"_s, {138, 180, 125, 20}, 12);
    efSpeech = field(PageGeneral, u"efSpeech"_s, {260, 180, 200, 22}, defaultSize);
    cbLoad =
        check(PageGeneral, u"cbLoad"_s, u"At startup, load previous calls from database"_s, {138, 214, 325, 20}, 12);
    cbTitleCase =
        check(PageGeneral, u"cbTitleCase"_s, u"Convert non-converted names to title case"_s, {138, 246, 323, 20}, 12);
    cbConvertToClient =
        check(PageGeneral, u"cbConvertToClient"_s, u"Send converted names to clients"_s, {138, 278, 323, 20}, 12);

    // Modem.
    cbHasCIDModem =
        check(PageModem, u"cbHasCIDModem"_s, u"Connect to Caller ID capable modem"_s, {138, 50, 258, 20}, defaultSize);
    label(PageModem, 0, u"Port"_s, {138, 84, 83, 20}, 12);
    pmPorts = placed(new QComboBox(page(PageModem)), u"pmPorts"_s, {233, 82, 191, 20}, 12, origin);
    label(PageModem, 1, u"Modem"_s, {138, 116, 83, 20}, 12);
    pmModems = placed(new QComboBox(page(PageModem)), u"pmModems"_s, {233, 114, 191, 20}, 12, origin);
    label(PageModem, 3, u"Init String"_s, {138, 148, 83, 20}, 12);
    efInitString = field(PageModem, u"efInitString"_s, {233, 146, 191, 22}, 12);
    label(PageModem, 4, u"De-Init String"_s, {138, 180, 83, 20}, 12);
    efDeInitString = field(PageModem, u"efDeInitString"_s, {233, 178, 191, 22}, 12);
    cbResetModem =
        check(PageModem, u"cbResetModem"_s, u"Reset Modem After Every Call"_s, {233, 212, 298, 20}, defaultSize);

    // Ringmark Server.
    cbKITEServer = check(PageRingmarkServer, u"cbKITEServer"_s, u"Act as Ringmark (KITE/Porchlight) server"_s,
                         {138, 50, 322, 20}, 12);
    label(PageRingmarkServer, 2, u"Listen on Port"_s, {150, 82, 84, 20}, 12);
    efKITEServerListenPort = field(PageRingmarkServer, u"efKITEServerListenPort"_s, {243, 82, 80, 22}, 12);
    label(PageRingmarkServer, 21, u"default is 4550"_s, {335, 83, 104, 20}, defaultSize);

    // NCID Server.
    cbNCIDServer = check(PageNCIDServer, u"cbNCIDServer"_s, u"Act as NCID server"_s, {138, 50, 316, 20}, 12);
    label(PageNCIDServer, 22, u"Listen on Port"_s, {150, 82, 84, 20}, 12);
    efNCIDServerListenPort = field(PageNCIDServer, u"efNCIDServerListenPort"_s, {243, 82, 80, 22}, 12);
    label(PageNCIDServer, 23, u"default is 3333"_s, {335, 83, 104, 20}, defaultSize);
    cbNCIDServerSendCalls =
        check(PageNCIDServer, u"cbNCIDServerSendCalls"_s, u"Send call log to clients"_s, {138, 139, 341, 20}, 12);
    label(PageNCIDServer, 27, u"Number of calls to send:"_s, {159, 171, 149, 20}, 12);
    efNCIDServerNumberCallsToSend =
        field(PageNCIDServer, u"efNCIDServerNumberCallsToSend"_s, {308, 169, 80, 22}, defaultSize);
    // Digits only, at most seven of them, none required.
    efNCIDServerNumberCallsToSend->setMaxLength(7);
    efNCIDServerNumberCallsToSend->setValidator(
        new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,7}"_s), efNCIDServerNumberCallsToSend));

    // Ringmark Client.
    cbKITEClient = check(PageRingmarkClient, u"cbKITEClient"_s, u"Be a Ringmark (KITE/Porchlight) client"_s,
                         {138, 50, 350, 20}, defaultSize);
    label(PageRingmarkClient, 5, u"Server IP"_s, {138, 82, 87, 20}, 12);
    efKITEClientServerIP = field(PageRingmarkClient, u"efKITEClientServerIP"_s, {232, 82, 137, 22}, defaultSize);
    label(PageRingmarkClient, 6, u"Server Port"_s, {138, 114, 87, 20}, 12);
    efKITEClientServerPort = field(PageRingmarkClient, u"efKITEClientServerPort"_s, {232, 115, 137, 22}, defaultSize);
    label(PageRingmarkClient, 19, u"default is 4550"_s, {381, 115, 107, 20}, defaultSize);
    label(PageRingmarkClient, 10, u"Client Port"_s, {138, 146, 87, 20}, 12);
    efKITEClientListenPort = field(PageRingmarkClient, u"efKITEClientListenPort"_s, {232, 147, 137, 22}, defaultSize);
    label(PageRingmarkClient, 20, u"default is 4551"_s, {381, 147, 107, 20}, defaultSize);
    label(PageRingmarkClient, 7, u"Retry Seconds"_s, {138, 178, 87, 20}, 12);
    efKITEClientResubscribeTime =
        field(PageRingmarkClient, u"efKITEClientResubscribeTime"_s, {232, 179, 137, 22}, defaultSize);
    cbKITELogCalls = check(PageRingmarkClient, u"cbKITELogCalls"_s,
                           u"Log calls received by this client to the database"_s, {138, 213, 325, 20}, 12);

    // NCID Client.
    cbNCIDClient = check(PageNCIDClient, u"cbNCIDClient"_s, u"Be an NCID Client"_s, {138, 50, 342, 20}, defaultSize);
    label(PageNCIDClient, 24, u"Server IP"_s, {138, 82, 87, 20}, 12);
    efNCIDClientServerIP = field(PageNCIDClient, u"efNCIDClientServerIP"_s, {232, 82, 137, 22}, defaultSize);
    label(PageNCIDClient, 25, u"Server Port"_s, {138, 114, 87, 20}, 12);
    efNCIDClientServerPort = field(PageNCIDClient, u"efNCIDClientServerPort"_s, {232, 115, 137, 22}, defaultSize);
    label(PageNCIDClient, 26, u"default is 3333"_s, {381, 115, 129, 20}, defaultSize);
    cbNCIDClientAcceptCalls = check(PageNCIDClient, u"cbNCIDClientAcceptCalls"_s, u"Accept call history from server"_s,
                                    {138, 149, 372, 20}, 12);
    // Its caption takes two lines.
    cbNCIDLogCalls =
        placed(new WrappingCheckBox(u"Log calls received by this client to the database (including call history)"_s,
                                    page(PageNCIDClient)),
               u"cbNCIDLogCalls"_s, {138, 181, 402, 38}, 12, origin);

    // YAC Client.
    cbYACClient = check(PageYACClient, u"cbYACClient"_s, u"Be a YAC client"_s, {138, 50, 342, 20}, defaultSize);
    label(PageYACClient, 8, u"Listen on Port"_s, {150, 82, 84, 20}, 12);
    efYACServerListenPort = field(PageYACClient, u"efYACServerListenPort"_s, {243, 82, 80, 22}, 12);
    label(PageYACClient, 12, u"default is 10629"_s, {335, 83, 104, 20}, defaultSize);
    cbYACLogCalls = check(PageYACClient, u"cbYACLogCalls"_s, u"Log calls received by this client to the database"_s,
                          {138, 115, 325, 20}, 12);

    // AppleScript.
    lbNameSub = placed(new QTreeWidget(page(PageAppleScript)), u"lbNameSub"_s, {159, 50, 356, 271}, 10, origin);
    lbNameSub->setColumnCount(2);
    lbNameSub->setHeaderLabels({u"Number"_s, u"Script"_s});
    lbNameSub->setRootIsDecorated(false);
    lbNameSub->setSelectionMode(QAbstractItemView::SingleSelection);
    lbNameSub->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lbNameSub->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lbNameSub->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lbNameSub->header()->setSectionResizeMode(QHeaderView::Interactive);
    lbNameSub->header()->setStretchLastSection(true);
    lbNameSub->header()->setSectionsMovable(false);
    // Column 0 takes 30 percent of the width: 356 * 30 / 100 = 106 pixels. The last column
    // stretches over the rest.
    lbNameSub->setColumnWidth(0, lbNameSub->width() * 30 / 100);
    const auto button = [&](int pageNumber, const QString &name, const QString &caption, QRect r, int size) {
        return placed(new QPushButton(caption, page(pageNumber)), name, r, size, origin);
    };
    pbAdd = button(PageAppleScript, u"pbAdd"_s, u"Add"_s, {159, 333, 80, 22}, 10);
    pbDelete = button(PageAppleScript, u"pbDelete"_s, u"Delete"_s, {251, 333, 80, 22}, 10);
    pbModify = button(PageAppleScript, u"pbModify"_s, u"Modify"_s, {343, 333, 80, 22}, 10);
    pbRunScript = button(PageAppleScript, u"pbRunScript"_s, u"Test Script"_s, {435, 333, 80, 22}, 10);

    // Number Formats.
    lbNumberFormats =
        placed(new FormatList(page(PageNumberFormats)), u"lbNumberFormats"_s, {138, 50, 207, 194}, 12, origin);
    // Made as a FormatList so an edit under way can be finished from outside. It can't be edited
    // until lbNumberFormats_Open changes its triggers.
    lbNumberFormats->setColumnCount(1);
    lbNumberFormats->setHeaderLabels({u"Formats"_s});
    lbNumberFormats->setRootIsDecorated(false);
    lbNumberFormats->setUniformRowHeights(true);
    lbNumberFormats->setSelectionMode(QAbstractItemView::SingleSelection);
    lbNumberFormats->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lbNumberFormats->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lbNumberFormats->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lbNumberFormats->header()->setSectionResizeMode(QHeaderView::Interactive);
    lbNumberFormats->header()->setStretchLastSection(true);
    // This default row gets no editable flag here; lbNumberFormats_Open adds the flag to every row
    // present then.
    lbNumberFormats->addTopLevelItem(new QTreeWidgetItem(QStringList{u"(###) ###-####"_s}));
    // The + and - buttons take no focus, so the keyboard order skips them and clicking them leaves
    // an open cell editor in place; finishFormatEdit closes it instead.
    const auto bevel = [&](const QString &name, const QString &caption, int left) {
        QToolButton *b =
            placed(new QToolButton(page(PageNumberFormats)), name, {left, 256, 22, 22}, defaultSize, origin);
        b->setText(caption);
        QFont bold = b->font();
        bold.setBold(true);
        b->setFont(bold);
        b->setFocusPolicy(Qt::NoFocus);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return b;
    };
    bbAddFormat = bevel(u"bbAddFormat"_s, u"+"_s, 138);
    bbDeleteFormat = bevel(u"bbDeleteFormat"_s, u"-"_s, 169);
    cbConvertNumberToClient = check(PageNumberFormats, u"cbConvertNumberToClient"_s,
                                    u"Send Formatted number to Clients"_s, {138, 290, 301, 20}, defaultSize);

    // Email Settings: the server-port row sits below the server address on screen but comes last
    // on the keyboard.
    cbSendEmail = check(PageEmailSettings, u"cbSendEmail"_s, u"Send email with CID data after each call"_s,
                        {138, 50, 287, 20}, 11);
    label(PageEmailSettings, 13, u"Email from address:"_s, {138, 74, 126, 20}, 11);
    efEmailFrom = field(PageEmailSettings, u"efEmailFrom"_s, {278, 74, 262, 22}, defaultSize);
    label(PageEmailSettings, 14, u"Email to address:"_s, {138, 99, 126, 20}, 11);
    efEmailTo = field(PageEmailSettings, u"efEmailTo"_s, {278, 99, 262, 22}, defaultSize);
    label(PageEmailSettings, 15, u"SMTP Server Address:"_s, {138, 124, 126, 20}, 11);
    efSMTPServer = field(PageEmailSettings, u"efSMTPServer"_s, {278, 124, 262, 22}, defaultSize);
    label(PageEmailSettings, 16, u"SMTP Username:"_s, {138, 174, 126, 20}, 11);
    efSMTPUserName = field(PageEmailSettings, u"efSMTPUserName"_s, {278, 174, 109, 22}, defaultSize);
    label(PageEmailSettings, 18, u"SMTP Password:"_s, {173, 199, 91, 20}, 11);
    efSMTPPassword = field(PageEmailSettings, u"efSMTPPassword"_s, {278, 199, 109, 22}, defaultSize);
    // Masked, and never copied out of the field.
    efSMTPPassword->setEchoMode(QLineEdit::Password);
    efSMTPPassword->setContextMenuPolicy(Qt::NoContextMenu);
    label(PageEmailSettings, 17, u"Subject:"_s, {138, 224, 126, 20}, 11);
    efSMTPSubject = field(PageEmailSettings, u"efSMTPSubject"_s, {278, 224, 262, 22}, defaultSize);
    efSMTPText =
        placed(new QPlainTextEdit(page(PageEmailSettings)), u"efSMTPText"_s, {140, 250, 400, 83}, defaultSize, origin);
    efSMTPText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    efSMTPText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    efSMTPText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves to the next control instead of typing a tab character, so keyboard order passes
    // through the text box.
    efSMTPText->setTabChangesFocus(true);
    pbTestEmail = button(PageEmailSettings, u"pbTestEmail"_s, u"Send Test"_s, {138, 341, 80, 22}, 11);
    label(PageEmailSettings, 28, u"SMTP Server Port:"_s, {138, 151, 126, 20}, 11);
    efSMTPPort = field(PageEmailSettings, u"efSMTPPort"_s, {278, 149, 109, 22}, defaultSize);
    cbSMTPSecure = check(PageEmailSettings, u"cbSMTPSecure"_s, u"Use Secure SSL?"_s, {393, 150, 147, 20}, 11);

    // The labels in front of the fields of the Modem and Email Settings pages and the three
    // "Listen on Port" labels end at their fields.
    for (int index : {0, 1, 2, 3, 4, 8, 13, 14, 15, 16, 17, 18, 22, 28})
        stCommon[size_t(index)]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void wOptions::connectHandlers()
{
    // Wraps a member handler in a slot that runs it through guarded under the given location. The
    // location is a string literal, so the pointer that the lambda keeps stays valid for as long
    // as the connection lasts.
    const auto on = [this](const char *location, void (wOptions::*handler)()) {
        return [this, location, handler] {
            guarded(QString::fromLatin1(location), [this, handler] { (this->*handler)(); });
        };
    };

    connect(pbSave, &QPushButton::clicked, this, on("wOptions:pbSave_Action", &wOptions::pbSave_Action));
    connect(pbCancel, &QPushButton::clicked, this, on("wOptions:pbCancel_Action", &wOptions::pbCancel_Action));
    // itemSelectionChanged fires on selection changes made by code too, as in lbOptions_Open and
    // in lbOptions_Change itself.
    connect(lbOptions, &QTreeWidget::itemSelectionChanged, this,
            on("wOptions:lbOptions_Change", &wOptions::lbOptions_Change));

    // The enable rules follow every change of their boxes, by a click or by code.
    connect(cbShow, &QCheckBox::toggled, this, on("wOptions:cbShow_Action", &wOptions::cbShow_Action));
    connect(cbAutoHide, &QCheckBox::toggled, this, on("wOptions:cbAutoHide", &wOptions::cbAutoHide_Change));
    connect(cbHasCIDModem, &QCheckBox::toggled, this,
            on("wOptions:cbHasCIDModem_Action", &wOptions::cbHasCIDModem_Action));
    connect(cbKITEServer, &QCheckBox::toggled, this,
            on("wOptions:cbKITEServer_Action", &wOptions::cbKITEServer_Action));
    connect(cbNCIDServer, &QCheckBox::toggled, this,
            on("wOptions:cbNCIDServer_Action", &wOptions::cbNCIDServer_Action));
    connect(cbNCIDServerSendCalls, &QCheckBox::toggled, this,
            on("wOptions:cbNCIDServerSendCalls_Action", &wOptions::cbNCIDServerSendCalls_Action));
    connect(cbKITEClient, &QCheckBox::toggled, this,
            on("wOptions:cbKITEClient_Action", &wOptions::cbKITEClient_Action));
    connect(cbNCIDClient, &QCheckBox::toggled, this,
            on("wOptions:cbNCIDClient_Action", &wOptions::cbNCIDClient_Action));
    connect(cbYACClient, &QCheckBox::toggled, this, on("wOptions:cbYACClient_Action", &wOptions::cbYACClient_Action));
    connect(cbSendEmail, &QCheckBox::toggled, this, on("wOptions:cbSendEmail_Action", &wOptions::cbSendEmail_Action));

    // Selection changes, double-clicks and the four buttons reach the SubListPage through the
    // forwarders below.
    connect(lbNameSub, &QTreeWidget::itemSelectionChanged, this,
            on("wOptions:lbNameSub_Change", &wOptions::lbNameSub_Change));
    connect(lbNameSub, &QTreeWidget::itemDoubleClicked, this,
            on("wOptions:lbNameSub_DoubleClick", &wOptions::lbNameSub_DoubleClick));
    connect(pbAdd, &QPushButton::clicked, this, on("wOptions:pbAdd_Action", &wOptions::pbAdd_Action));
    connect(pbDelete, &QPushButton::clicked, this, on("wOptions:pbDelete_Action", &wOptions::pbDelete_Action));
    connect(pbModify, &QPushButton::clicked, this, on("wOptions:pbModify_Action", &wOptions::pbModify_Action));
    connect(pbRunScript, &QPushButton::clicked, this, on("wOptions:pbRunScript_Action", &wOptions::pbRunScript_Action));

    connect(lbNumberFormats, &QTreeWidget::itemSelectionChanged, this,
            on("wOptions:lbNumberFormats_Change", &wOptions::lbNumberFormats_Change));
    connect(bbAddFormat, &QToolButton::clicked, this, on("wOptions:bbAddFormat_Action", &wOptions::bbAddFormat_Action));
    connect(bbDeleteFormat, &QToolButton::clicked, this,
            on("wOptions:bbDeleteFormat_Action", &wOptions::bbDeleteFormat_Action));

    // currentIndexChanged also fires when code sets the index, and pmModems_Open relies on this
    // for its last step.
    connect(pmModems, &QComboBox::currentIndexChanged, this,
            on("wOptions:pmModems_Change", &wOptions::pmModems_Change));
    connect(pbTestEmail, &QPushButton::clicked, this, on("wOptions:pbTestEmail_Action", &wOptions::pbTestEmail_Action));
}

// --- The page list ---

void wOptions::lbOptions_Open()
{
    // Sorting stays off so the rows keep pageTitles' order, which is the page order.
    lbOptions->setSortingEnabled(false);
    lbOptions->setCurrentItem(lbOptions->topLevelItem(0));
}

void wOptions::lbOptions_Change()
{
    const QList<QTreeWidgetItem *> selected = lbOptions->selectedItems();
    // Selecting the old row again emits the signal once more; that second run takes the path below
    // with the same row.
    if (selected.isEmpty()) {
        // A row stays selected: a click below the last row, or Ctrl+click, takes the last one back.
        if (QTreeWidgetItem *row = lbOptions->topLevelItem(mPageRow))
            row->setSelected(true);
        return;
    }
    QTreeWidgetItem *row = selected.first();
    // mPageRow is kept for the empty-selection case above; a row's index is also its page index.
    mPageRow = lbOptions->indexOfTopLevelItem(row);
    // The title is taken from the row's text, so the heading always matches the list.
    stOptionTitle->setText(row->text(0));
    ppOptions->setCurrentIndex(mPageRow);
}

// --- Enable rules ---

void wOptions::cbShow_Action()
{
    // Auto-hide is usable only while windows come to the front. Its seconds field needs both
    // boxes, so that rule runs here too.
    cbAutoHide->setEnabled(cbShow->isChecked());
    cbAutoHide_Change();
}

void wOptions::cbAutoHide_Change()
{
    efAutoHideSeconds->setEnabled(cbShow->isChecked() && cbAutoHide->isChecked());
}

void wOptions::cbHasCIDModem_Action()
{
    const bool on = cbHasCIDModem->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{pmPorts, pmModems, efInitString, efDeInitString})
        w->setEnabled(on);
}

void wOptions::cbKITEServer_Action()
{
    const bool on = cbKITEServer->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{stCommon[2], efKITEServerListenPort, stCommon[21]})
        w->setEnabled(on);
}

void wOptions::cbNCIDServer_Action()
{
    const bool on = cbNCIDServer->isChecked();
    for (QWidget *w :
         std::initializer_list<QWidget *>{stCommon[22], efNCIDServerListenPort, stCommon[23], cbNCIDServerSendCalls})
        w->setEnabled(on);
    // The call-count row depends on both server boxes, so it is recomputed whenever the server box
    // changes.
    cbNCIDServerSendCalls_Action();
}

void wOptions::cbNCIDServerSendCalls_Action()
{
    const bool on = cbNCIDServer->isChecked() && cbNCIDServerSendCalls->isChecked();
    stCommon[27]->setEnabled(on);
    efNCIDServerNumberCallsToSend->setEnabled(on);
}

void wOptions::cbKITEClient_Action()
{
    const bool on = cbKITEClient->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{
             stCommon[5], stCommon[6], stCommon[10], stCommon[7], stCommon[19], stCommon[20], efKITEClientServerIP,
             efKITEClientServerPort, efKITEClientListenPort, efKITEClientResubscribeTime, cbKITELogCalls})
        w->setEnabled(on);
}

void wOptions::cbNCIDClient_Action()
{
    const bool on = cbNCIDClient->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{stCommon[24], stCommon[25], stCommon[26], efNCIDClientServerIP,
                                                       efNCIDClientServerPort, cbNCIDClientAcceptCalls, cbNCIDLogCalls})
        w->setEnabled(on);
}

void wOptions::cbYACClient_Action()
{
    const bool on = cbYACClient->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{stCommon[8], stCommon[12], efYACServerListenPort, cbYACLogCalls})
        w->setEnabled(on);
}

void wOptions::cbSendEmail_Action()
{
    const bool on = cbSendEmail->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{
             stCommon[13], stCommon[14], stCommon[15], stCommon[16], stCommon[17], stCommon[18], efEmailFrom, efEmailTo,
             efSMTPServer, efSMTPUserName, efSMTPPassword, efSMTPSubject, efSMTPText, pbTestEmail})
        w->setEnabled(on);
}

void wOptions::ApplyEnableRules()
{
    // Runs every rule once from the boxes as they stand, e.g. after the fields are filled. The
    // auto-hide and call-count rules run inside cbShow_Action and cbNCIDServer_Action.
    cbShow_Action();
    cbHasCIDModem_Action();
    cbKITEServer_Action();
    cbNCIDServer_Action();
    cbKITEClient_Action();
    cbNCIDClient_Action();
    cbYACClient_Action();
    cbSendEmail_Action();
}

// --- The number-to-script page: its behaviour is the page object's ---

void wOptions::lbNameSub_DoubleClick()
{
    // The window only connects these signals; the page object does the work.
    mSubList->lbNameSub_DoubleClick();
}

void wOptions::lbNameSub_Change()
{
    mSubList->lbNameSub_Change();
}

void wOptions::pbAdd_Action()
{
    mSubList->pbAdd_Action();
}

void wOptions::pbDelete_Action()
{
    mSubList->pbDelete_Action();
}

void wOptions::pbModify_Action()
{
    mSubList->pbModify_Action();
}

void wOptions::pbRunScript_Action()
{
    mSubList->pbRunScript_Action();
}

bool wOptions::ReturnFromAddName()
{
    // The add/modify dialog's Save reaches the page through here.
    return mSubList->ReturnFromAddName();
}

// --- Number formats ---

void wOptions::lbNumberFormats_Open()
{
    // Only the rows present now gain the editable flag; rows added later by + get it from
    // formatRow.
    for (int i = 0; i < lbNumberFormats->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = lbNumberFormats->topLevelItem(i);
        row->setFlags(row->flags() | Qt::ItemIsEditable);
    }
    // Editing starts by a double-click, a click on the selected row or the platform's edit key.
    // This replaces the NoEditTriggers set in makePages.
    lbNumberFormats->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                                     | QAbstractItemView::EditKeyPressed);
}

void wOptions::lbNumberFormats_Change()
{
    bbDeleteFormat->setEnabled(!lbNumberFormats->selectedItems().isEmpty());
}

void wOptions::finishFormatEdit()
{
    // lbNumberFormats is always created as a FormatList in makePages, which is what lets this cast
    // hold.
    static_cast<FormatList *>(lbNumberFormats)->finishEditing();
}

void wOptions::bbAddFormat_Action()
{
    // The edit under way is stored first, so its text is kept when the new row's editor opens.
    finishFormatEdit();
    QTreeWidgetItem *row = formatRow(QString());
    lbNumberFormats->addTopLevelItem(row);
    lbNumberFormats->scrollToItem(row);
    lbNumberFormats->editItem(row, 0);
}

void wOptions::bbDeleteFormat_Action()
{
    const QList<QTreeWidgetItem *> selected = lbNumberFormats->selectedItems();
    if (selected.isEmpty())
        return;
    // With single selection there is at most one selected row; deleting the item removes it from
    // the list.
    delete selected.first();
    lbNumberFormats->clearSelection();
    // The selection is cleared instead of moving to a neighbour, so - stays disabled until a row
    // is chosen again.
    bbDeleteFormat->setEnabled(false);
}

// --- The modem menu ---

void wOptions::pmModems_Open()
{
    const Globals::State &s = Globals::state();
    int chosen = -1;
    {
        // Filling an empty menu selects its first item by itself: nothing is chosen until the
        // stored modem is.
        const QSignalBlocker quiet(pmModems);
        pmModems->clear();
        // Names are matched ignoring case; when two names match, the later one is chosen.
        for (qsizetype i = 0; i < s.ModemDefs.size(); ++i) {
            pmModems->addItem(s.ModemDefs.at(i).Name);
            if (s.ModemDefs.at(i).Name.compare(s.ModemName, Qt::CaseInsensitive) == 0)
                chosen = int(i);
        }
        pmModems->setCurrentIndex(-1);
    }
    // This runs outside the blocker. For example, a stored name that matches item 2 moves the menu
    // from -1 to 2, and pmModems_Change fills the init strings from that modem. With no match the
    // index stays -1, no signal fires and the fields keep their text.
    pmModems->setCurrentIndex(chosen);
}

void wOptions::pmModems_Change()
{
    Globals::State &s = Globals::state();
    const int row = pmModems->currentIndex();
    // Turns away -1, which an empty or unselected menu gives, and any index past the modem list.
    if (row < 0 || row >= s.ModemDefs.size())
        return;
    const ModemDef modem = s.ModemDefs.at(row);
    // The chosen modem goes into the global state at once, not only on Save, and its strings
    // replace whatever the two fields held.
    s.ModemName = modem.Name;
    efInitString->setText(modem.InitString);
    efDeInitString->setText(modem.DeInitString);
}

// --- Test actions ---

void wOptions::pbTestEmail_Action()
{
    // The e-mail fields are copied into the global state before sending, so the test uses what the
    // window shows. These values stay in the state afterwards.
    Globals::State &s = Globals::state();
    s.EmailAddr = efEmailTo->text();
    s.SMTPServer = efSMTPServer->text();
    // The port is read like the other number fields: "25abc" gives 25 and empty text gives 0.
    s.SMTPPort = OptionsValues::NumberFromText(efSMTPPort->text());
    s.SMTPSecure = cbSMTPSecure->isChecked();
    s.SMTPUserName = efSMTPUserName->text();
    s.SMTPPassword = efSMTPPassword->text();
    s.SMTPSubject = efSMTPSubject->text();
    s.SMTPEmailText = emailTextOfField();
    s.EmailFromAddr = efEmailFrom->text();

    CIDEntry call;
    call.CIDName = u"Test EMail"_s;
    call.CIDNumber = u"(313) 555-5555"_s;
    const CIDEntry converted = Globals::ConvertName(call);

    // E-mail is sent only while it is switched on: on for the test, then as the box says.
    const bool wasOn = cbSendEmail->isChecked();
    // Checking the box also runs cbSendEmail_Action through toggled, which enables the e-mail
    // fields for the length of the test.
    cbSendEmail->setChecked(true);
    s.SendEmail = true;
    // The guard restores the state and the box when the function is left, whether by a normal
    // return or by an exception from EmailCID.
    const auto restore = qScopeGuard([this, wasOn] {
        Globals::state().SendEmail = wasOn;
        cbSendEmail->setChecked(wasOn);
    });
    // Without a mail socket nothing is sent, and the copied values still stay in the state.
    if (mHooks.MailOutSocket)
        Globals::EmailCID(*mHooks.MailOutSocket, converted, Globals::MailKind::TestMail);
}

void wOptions::LocalTest()
{
    Globals::ParseCIDData(u"\r\n801601083036323330373037020A31313131313131313131D2"_s);
}

// --- Closing ---

void wOptions::reject()
{
}

void wOptions::closeEvent(QCloseEvent *event)
{
    // mClosing is set before Cancel runs, so a later close event doesn't run Cancel a second time.
    if (!mClosing) {
        // Closed from outside (the window manager, the end of the program): the same as Cancel.
        mClosing = true;
        guarded(u"wOptions:pbCancel_Action"_s, [this] { pbCancel_Action(); });
    }
    // Runs on every close event, whether or not Cancel ran just before.
    guarded(u"wOptions:Event_Close"_s, [this] { Event_Close(); });
    // Accepting lets the window close, and WA_DeleteOnClose then deletes it.
    event->accept();
}

void wOptions::Event_Close()
{
    // Closing the open add/modify dialog runs its close event, whose Closed callback clears the
    // page's pointer.
    mSubList->CloseDialog();
}
