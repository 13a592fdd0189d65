#pragma once

// The main window: the last call's name and number in two large labels, the "Clear List" button
// with the status line beside it, and the call list. It owns its timers and the e-mail outbox; the
// call sources belong to their own owner (sources/CallSources.h), whose start, stop and modem
// methods the window keeps under their design names as forwarders. Closing it only hides it,
// unless the program quits.
//
// All positions and sizes are in the window's content area (the central widget, below the menu
// bar): 526 pixels wide, 132 to 32000 high.

#include "processing/Pipeline.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>

class CallListModel;
class CallSources;
class MailOutbox;
class MailSender;
class QAction;
class QLabel;
class QMenu;
class QPoint;
class QPushButton;
class QTableView;
class QTimer;
class RoundRectStaticText;
class SleepWatcher;
class SleepWatcherMac;
class wSmallCID;

class wMain : public QMainWindow, public CallDisplay
{
    Q_OBJECT

public:
    // What the window asks of other parts of the program; each one does nothing until set.
    struct Hooks
    {
        std::function<void()> LoadAllCalls;  // fill the call list from the call log
        std::function<void()> WritePrefs;    // write the settings, from the live windows
        // add the calls of a call log that opened after start-up to the calls listed since
        std::function<void()> LoadCallsOpenedLate = {};
    };

    // `mini` is the mini window that shows the selected call and whose arrows step the list.
    // `sources` are the call sources that the window starts and stops and whose modem status it
    // shows; none: the window has none. `mailSender` delivers the calls' e-mail; none: no e-mail is
    // sent. `sleepWatcher` tells of the system's sleep and wake; none: they are not followed. All
    // three must outlive the window.
    explicit wMain(wSmallCID *mini, CallSources *sources = nullptr, MailSender *mailSender = nullptr,
                   SleepWatcher *sleepWatcher = nullptr, QWidget *parent = nullptr);
    ~wMain() override;

    void setHooks(Hooks hooks);

    // The call list's rows, shown by lbCallLog.
    CallListModel &callList() const { return *mCallList; }

    // Controls and objects, in the order they are made.
    QTableView *lbCallLog;
    QPushButton *pbClearLog;
    QLabel *stStatusText;
    QTimer *AutoHideTimer;
    QTimer *bigTextResetTimer;
    MailOutbox *MailOutSocket;  // null when the window was made without a mail sender
    QTimer *tEMailSender;
    RoundRectStaticText *RRstName;
    RoundRectStaticText *RRstNumber;
    SleepWatcherMac *AppSleepWatcherMac;  // follows the system's sleep and wake once started

    // Handlers.
    void lbCallLog_Change();
    // The call list's context menu, asked for by a right click on the list: adds its one command
    // to `base` and answers true while a row is selected; with none, false and no menu opens.
    // (x, y) is where the menu was asked for, in the list's viewport.
    bool lbCallLog_ConstructContextualMenu(QMenu *base, int x, int y);
    // Runs the chosen command of that menu; every choice counts as handled.
    bool lbCallLog_ContextualMenuAction(QAction *hitItem);
    void pbClearLog_Action();
    void AutoHideTimer_Action();
    void bigTextResetTimer_Action();
    void tEMailSender_Action();
    void Event_Resizing();
    bool Event_CancelClose();  // true refuses the close
    void Event_Close();

    // Start-up, once the settings are read and the window is shown: clears the displays, loads the
    // call list newest first and starts the call sources.
    void Init();
    // The call log, which another program held locked at start-up, opened at a call: its stored
    // calls join the list. main.cpp hands it to the call log (records/CallLog.h).
    void CallLogOpenedLate();
    // The call sources' start and stop (sources/CallSources.h).
    void StartServersAndClients();
    void StopServersAndClients();
    // Converts every row's received name and number again and rewrites its shown name and number;
    // the selected row is selected again.
    void RefreshList();
    // Opens the number-to-script sheet on this window for the selected call's number as received:
    // a new sheet, set up for that number, when none is open; the open one, as it is, otherwise.
    // Nothing without a selected row. The context menu's command and the Call menu's.
    void AddAppleScriptToNumber();
    // Takes the saved number-to-script sheet's row (Globals::wSubNamePTR) into Globals::SubList,
    // then converts the list again and writes the settings; nothing when the sheet's number is
    // empty. Called by the sheet's Save while the sheet is still in place.
    void AddSubName();
    // Shows the two texts in the large labels and restarts the clearing timer.
    void DisplayNameNumber(const QString &name, const QString &number) override;
    // Starts the auto-hide delay again: one shot after AutoHideSeconds.
    void RestartAutoHideTimer() override;
    // The modem's write and connect (sources/CallSources.h).
    void WriteToModem(const QString &text);
    void ConnectToModem();

    // What a call does to the windows (processing/Pipeline.h).
    void setMiniLabels(const QString &name, const QString &number, const QString &date) override;
    bool applicationIsFront() const override;
    bool mainWindowVisible() const override;
    void bringMainForward() override;
    void showMini() override;

    // The smallest height of the content area (132).
    static int smallestContentHeight();
    // The height of the content area, and setting it (the window grows by the menu bar's height).
    int contentHeight() const;
    void setContentHeight(int height);
    // Whether the call list's bottom follows the window's bottom.
    bool listFollowsBottom() const { return mListFollowsBottom; }

    // The call list's column widths as comma-separated pixels, six fields; 0 is a hidden column.
    // A field that is not a number leaves its column as it is.
    QString columnWidths() const;
    void setColumnWidths(const QString &widths);

    // A timer period in milliseconds for a delay in seconds, within what a timer takes.
    static int periodFromSeconds(int seconds);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showCallListMenu(const QPoint &position);
    void showSelectionInView(int row);
    void takeSelectionFromView();
    void scrollListTo(int row);
    void updateSizeLimits();
    int frameHeight() const;

    CallListModel *mCallList;
    CallSources *mSources;
    QWidget *mContent;
    QPointer<wSmallCID> mMini;
    Hooks mHooks;
    bool mListFollowsBottom = true;
    bool mSelectingInView = false;
};
