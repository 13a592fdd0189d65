#pragma once

// The preferences window: a page list at the left, ten pages of settings, Save and Cancel. It edits
// a copy: the settings go back into Globals and the protocol objects only on Save, which writes the
// settings, starts the call sources again and closes the window. Cancel (also the Return key, and
// a close by the window manager) closes it without copying anything back. The modem choice and the
// values a test e-mail uses take effect at once.
//
// Positions and sizes are in the window's content area (551 x 421); the controls of the pages sit
// in the page panel at (138, 50), and their design positions are given in window coordinates.

#include "records/CIDEntry.h"
#include "records/Prefs.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class MailOutbox;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class SubListPage;

class wOptions : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(wOptions)

public:
    // What the window asks of the rest of the program; each function does nothing until set.
    struct Hooks
    {
        // Where Globals::WritePrefs finds the live windows and the protocol objects; the window
        // also reads and writes the protocol objects' ports and addresses through `prefs.protocols`.
        Globals::PrefsSides prefs;
        std::function<void()> StartServersAndClients;  // the main window's restart of the call sources
        std::function<void()> RefreshList;             // the main window's new conversion of its call list
        std::function<void()> Forget;                  // the opener drops its reference to this window
        MailOutbox *MailOutSocket = nullptr;           // sends the test e-mail; none: no test e-mail is sent
    };

    // Makes every control in its design state and shows the window. Closing deletes it.
    explicit wOptions(Hooks hooks, QWidget *parent = nullptr);
    ~wOptions() override;

    // The pages, in page-list order.
    enum Page {
        PageGeneral,
        PageModem,
        PageRingmarkServer,
        PageNCIDServer,
        PageRingmarkClient,
        PageNCIDClient,
        PageYACClient,
        PageAppleScript,
        PageNumberFormats,
        PageEmailSettings,
        PageCount
    };

    // Controls outside the pages.
    QTreeWidget *lbOptions;
    QLabel *stOptionTitle;
    QStackedWidget *ppOptions;
    QPushButton *pbSave;
    QPushButton *pbCancel;

    // The pages' labels by their index, and the two radio buttons of one group.
    std::array<QLabel *, 29> stCommon{};
    std::array<QRadioButton *, 2> rbShowWindow{};

    // General.
    QCheckBox *cbShow;
    QCheckBox *cbAutoHide;
    QLineEdit *efAutoHideSeconds;
    QCheckBox *cbClearMainDisplay;
    QLineEdit *efClearSeconds;
    QCheckBox *cbSpeech;
    QLineEdit *efSpeech;
    QCheckBox *cbLoad;
    QCheckBox *cbTitleCase;
    QCheckBox *cbConvertToClient;
    // Modem.
    QCheckBox *cbHasCIDModem;
    QComboBox *pmPorts;
    QComboBox *pmModems;
    QLineEdit *efInitString;
    QLineEdit *efDeInitString;
    QCheckBox *cbResetModem;
    // Ringmark Server.
    QCheckBox *cbKITEServer;
    QLineEdit *efKITEServerListenPort;
    // NCID Server.
    QCheckBox *cbNCIDServer;
    QLineEdit *efNCIDServerListenPort;
    QCheckBox *cbNCIDServerSendCalls;
    QLineEdit *efNCIDServerNumberCallsToSend;
    // Ringmark Client.
    QCheckBox *cbKITEClient;
    QLineEdit *efKITEClientServerIP;
    QLineEdit *efKITEClientServerPort;
    QLineEdit *efKITEClientListenPort;
    QLineEdit *efKITEClientResubscribeTime;
    QCheckBox *cbKITELogCalls;
    // NCID Client.
    QCheckBox *cbNCIDClient;
    QLineEdit *efNCIDClientServerIP;
    QLineEdit *efNCIDClientServerPort;
    QCheckBox *cbNCIDClientAcceptCalls;
    QCheckBox *cbNCIDLogCalls;
    // YAC Client.
    QCheckBox *cbYACClient;
    QLineEdit *efYACServerListenPort;
    QCheckBox *cbYACLogCalls;
    // AppleScript: the controls belong to the window, their behaviour to the page object.
    QTreeWidget *lbNameSub;
    QPushButton *pbAdd;
    QPushButton *pbDelete;
    QPushButton *pbModify;
    QPushButton *pbRunScript;
    // Number Formats.
    QTreeWidget *lbNumberFormats;
    QToolButton *bbAddFormat;
    QToolButton *bbDeleteFormat;
    QCheckBox *cbConvertNumberToClient;
    // Email Settings.
    QCheckBox *cbSendEmail;
    QLineEdit *efEmailFrom;
    QLineEdit *efEmailTo;
    QLineEdit *efSMTPServer;
    QLineEdit *efSMTPUserName;
    QLineEdit *efSMTPPassword;
    QLineEdit *efSMTPSubject;
    QPlainTextEdit *efSMTPText;
    QPushButton *pbTestEmail;
    QLineEdit *efSMTPPort;
    QCheckBox *cbSMTPSecure;

    // The number-to-script page's behaviour.
    SubListPage *subListPage() const { return mSubList; }

    // Handlers, each run through the central error handling by its control's signal.
    void pbSave_Action();
    void pbCancel_Action();
    void cbShow_Action();
    void lbNameSub_DoubleClick();
    void lbNameSub_Change();
    void pbAdd_Action();
    void pbDelete_Action();
    void pbModify_Action();
    void pbRunScript_Action();
    void lbNumberFormats_Open();
    void lbNumberFormats_Change();
    void bbAddFormat_Action();
    void bbDeleteFormat_Action();
    void cbSendEmail_Action();
    void pbTestEmail_Action();
    void pmModems_Open();
    void pmModems_Change();
    void cbHasCIDModem_Action();
    void cbKITEServer_Action();
    void cbNCIDServer_Action();
    void cbKITEClient_Action();
    void cbNCIDClient_Action();
    void cbYACClient_Action();
    void cbNCIDServerSendCalls_Action();
    void lbOptions_Open();
    void lbOptions_Change();
    // The window's close: an open add/modify dialog goes too.
    void Event_Close();

    // Fills every control from the settings and the protocol objects; once, right after creation.
    // An SMTP password still to come from the credential store (asked for here when it was not at
    // start) fills its field when it comes, unless one was typed there meanwhile.
    void LoadOptions();
    // Copies every control back, writes the settings, starts the call sources again and closes the
    // window. A port out of range refuses the Save with a message and leaves everything as it was.
    // A password the credential store refuses is kept for the run, and an alert gives the store's
    // reason.
    void SaveOptions();
    // Forgets the window, has the main window convert its call list again, and closes the window.
    void CloseWindow();
    // Decodes a fixed multiple-data caller-ID message and drops the result (a check by hand).
    void LocalTest();
    // The add/modify dialog was saved: true when it is finished, false when it must show again.
    bool ReturnFromAddName();

    // Applies every enable rule to the current state of the check boxes.
    void ApplyEnableRules();

protected:
    void closeEvent(QCloseEvent *event) override;

public slots:
    // No key or call dismisses the window except through Save and Cancel.
    void reject() override;

private:
    void makePages();
    void connectHandlers();
    void cbAutoHide_Change();
    // The first port field, in page order, whose source is switched on and whose text is no usable
    // port; shows that page, selects the field and explains. False: every port is usable.
    bool refusePortOutOfRange();
    // The body template as the field holds it; the text that filled it while it is unchanged, so
    // that what the field does to line ends and blanks never changes a stored template.
    QString emailTextOfField() const;
    // Ends an edit of a number format under way, keeping what was typed.
    void finishFormatEdit();
    // The alert of a Save whose SMTP password the credential store refused, with its reason.
    void tellPasswordNotStored(const QString &reason);

    Hooks mHooks;
    SubListPage *mSubList = nullptr;
    QList<SubEntry> mLoadedSubList;  // Globals::SubList as it was when the window was filled
    QString mLoadedEmailText;        // the body template that filled efSMTPText
    QString mShownEmailText;         // what efSMTPText gave back right after it was filled
    int mPageRow = 0;                // the page list's selected row
    bool mClosing = false;           // CloseWindow is closing the window
};
