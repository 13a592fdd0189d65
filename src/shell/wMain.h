#pragma once

// The main window: the last call's name and number in two large labels, the "Clear List" button
// with the status line beside it, and the call list. It also owns the program's non-visual objects
// (the modem's serial port, the timers and the call sources' protocol objects), which live as long
// as the window. Closing it only hides it, unless the program quits.
//
// All positions and sizes are in the window's content area (the central widget, below the menu
// bar): 526 pixels wide, 132 to 32000 high.

#include "processing/Pipeline.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>

class CallListModel;
class KITEProtocol;
class MailOutbox;
class MailSender;
class NCIDClientProtocol;
class NCIDServerProtocol;
class QLabel;
class QPushButton;
class QSerialPort;
class QTableView;
class QTimer;
class RoundRectStaticText;
class YACClientProtocol;
class wSmallCID;

class wMain : public QMainWindow, public CallDisplay, public CallServers
{
    Q_OBJECT

public:
    // What the window asks of other parts of the program; each one does nothing until set.
    struct Hooks
    {
        std::function<void()> LoadAllCalls;  // fill the call list from the call log
        std::function<void()> WritePrefs;    // write the settings, from the live windows
    };

    // `mini` is the mini window that shows the selected call and whose arrows step the list.
    // `mailSender` delivers the calls' e-mail and must outlive the window; none: no e-mail is sent.
    explicit wMain(wSmallCID *mini, MailSender *mailSender = nullptr, QWidget *parent = nullptr);
    ~wMain() override;

    void setHooks(Hooks hooks);

    // The call list's rows, shown by lbCallLog.
    CallListModel &callList() const override { return *mCallList; }

    // Controls and objects, in the order they are made.
    NCIDServerProtocol *myNCIDServer;
    YACClientProtocol *myYACClient;
    QTableView *lbCallLog;
    QPushButton *pbClearLog;
    QSerialPort *MainSerial;
    QLabel *stStatusText;
    QTimer *AutoHideTimer;
    QTimer *bigTextResetTimer;
    MailOutbox *MailOutSocket;  // null when the window was made without a mail sender
    QTimer *MainSerialFlush;
    QTimer *tEMailSender;
    KITEProtocol *KITEServer;
    KITEProtocol *KITEClient;
    NCIDClientProtocol *myNCIDClient;
    RoundRectStaticText *RRstName;
    RoundRectStaticText *RRstNumber;

    // Modem text received and not yet decoded.
    QString ModemReadBuffer;

    // Handlers.
    void lbCallLog_Change();
    void pbClearLog_Action();
    void MainSerial_DataAvailable();
    void AutoHideTimer_Action();
    void bigTextResetTimer_Action();
    void MainSerialFlush_Action();
    // The port's error event: a lost device closes the port.
    void MainSerial_Error(int error);
    void tEMailSender_Action();
    void Event_Resizing();
    bool Event_CancelClose();  // true refuses the close
    void Event_Close();

    // Start-up, once the settings are read and the window is shown: clears the displays, loads the
    // call list newest first and starts the call sources.
    void Init();
    void StartServersAndClients();
    void StopServersAndClients();
    // Converts every row's received name and number again and rewrites its shown name and number;
    // the selected row is selected again.
    void RefreshList();
    // Shows the two texts in the large labels and restarts the clearing timer.
    void DisplayNameNumber(const QString &name, const QString &number) override;
    // Starts the auto-hide delay again: one shot after AutoHideSeconds.
    void RestartAutoHideTimer() override;
    // Writes the text to the modem log as sent text, then to the modem's port (byte for byte).
    void WriteToModem(const QString &text);
    // Opens the configured modem port and sends the init string, when a caller-ID modem and a
    // port are chosen; writes what happened to the application log and the status line.
    void ConnectToModem();

    // What a call does to the windows (processing/Pipeline.h).
    void setMiniLabels(const QString &name, const QString &number, const QString &date) override;
    bool applicationIsFront() const override;
    bool mainWindowVisible() const override;
    void bringMainForward() override;
    void showMini() override;
    MailOutbox *mailOut() override { return MailOutSocket; }
    void resetModem(const QString &deInit) override;
    // Waits, at most ModemSendWaitMs, until everything written to the modem has gone out.
    void waitForModemOutput();
    // The program's servers; they hand calls on once they exist.
    void KITEServerSendCallToClients(const CIDEntry &entry) override;
    void NCIDServerSendCallToClients(const CIDEntry &entry) override;

    // How long the modem reset waits for the de-init string to be sent.
    static constexpr int ModemSendWaitMs = 2000;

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
    void showSelectionInView(int row);
    void takeSelectionFromView();
    void scrollListTo(int row);
    void updateSizeLimits();

    CallListModel *mCallList;
    QWidget *mContent;
    QPointer<wSmallCID> mMini;
    Hooks mHooks;
    bool mListFollowsBottom = true;
    bool mSelectingInView = false;
};
