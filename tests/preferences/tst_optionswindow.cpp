// The preferences window as the user meets it: its controls, page list, keys, enable rules, the
// number formats, the modem menu and the test e-mail.

#include "OptionsFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Returns the text of any button (check boxes, radio and tool buttons included) or label, and an
// empty string otherwise. That is why fields, lists and menus expect "" as their caption in
// controls_data.
QString captionOf(const QWidget *w)
{
    if (const auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (const auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    return QString();
}

// The focusable controls of the window in keyboard order, as their design names.
const QStringList &keyboardOrder()
{
    // The focus-chain walk keeps only names listed here, each at its first visit. Unlisted widgets
    // may sit anywhere in the chain. efSMTPPort and cbSMTPSecure come after pbTestEmail even
    // though they sit higher on the page (y 149 against 341).
    static const QStringList order{
        u"lbOptions"_s,
        // General
        u"cbShow"_s, u"rbShowWindow(0)"_s, u"rbShowWindow(1)"_s, u"cbAutoHide"_s, u"efAutoHideSeconds"_s,
        u"cbClearMainDisplay"_s, u"efClearSeconds"_s, u"cbSpeech"_s, u"efSpeech"_s, u"cbLoad"_s, u"cbTitleCase"_s,
        u"cbConvertToClient"_s,
        // Modem
        u"cbHasCIDModem"_s, u"pmPorts"_s, u"pmModems"_s, u"efInitString"_s, u"efDeInitString"_s, u"cbResetModem"_s,
        // Ringmark Server, NCID Server
        u"cbKITEServer"_s, u"efKITEServerListenPort"_s, u"cbNCIDServer"_s, u"efNCIDServerListenPort"_s,
        u"cbNCIDServerSendCalls"_s, u"efNCIDServerNumberCallsToSend"_s,
        // Ringmark Client
        u"cbKITEClient"_s, u"efKITEClientServerIP"_s, u"efKITEClientServerPort"_s, u"efKITEClientListenPort"_s,
        u"efKITEClientResubscribeTime"_s, u"cbKITELogCalls"_s,
        // NCID Client, YAC Client
        u"cbNCIDClient"_s, u"efNCIDClientServerIP"_s, u"efNCIDClientServerPort"_s, u"cbNCIDClientAcceptCalls"_s,
        u"cbNCIDLogCalls"_s, u"cbYACClient"_s, u"efYACServerListenPort"_s, u"cbYACLogCalls"_s,
        // AppleScript, Number Formats
        u"lbNameSub"_s, u"pbAdd"_s, u"pbDelete"_s, u"pbModify"_s, u"pbRunScript"_s, u"lbNumberFormats"_s,
        u"cbConvertNumberToClient"_s,
        // Email Settings: the port row last
        u"cbSendEmail"_s, u"efEmailFrom"_s, u"efEmailTo"_s, u"efSMTPServer"_s, u"efSMTPUserName"_s, u"efSMTPPassword"_s,
        u"efSMTPSubject"_s, u"efSMTPText"_s, u"pbTestEmail"_s, u"efSMTPPort"_s, u"cbSMTPSecure"_s, u"pbSave"_s,
        u"pbCancel"_s};
    return order;
}

// The controls that each governing check box enables, by design name.
struct Rule
{
    QString box;
    QStringList controls;
};

// The control governed by the second-level box cbAutoHide. It is enabled only while both cbShow
// and cbAutoHide are on.
const QStringList generalSecond{u"efAutoHideSeconds"_s};
// The label and field governed by cbNCIDServerSendCalls. They are enabled only while cbNCIDServer
// and cbNCIDServerSendCalls are both on.
const QStringList ncidServerSecond{u"stCommon(27)"_s, u"efNCIDServerNumberCallsToSend"_s};

// Controls that no rule ever disables.
const QStringList &neverDisabled()
{
    // Checked in every enable-rule row, after loading and after clicking alike. A rule whose
    // effect reaches outside its own group fails in every row, not just in one. The first-level
    // governing boxes themselves are included.
    static const QStringList controls{
        u"rbShowWindow(0)"_s, u"rbShowWindow(1)"_s, u"stCommon(9)"_s,  u"stCommon(11)"_s,    u"cbClearMainDisplay"_s,
        u"cbSpeech"_s,        u"efClearSeconds"_s,  u"efSpeech"_s,     u"cbLoad"_s,          u"cbTitleCase"_s,
        u"stCommon(0)"_s,     u"stCommon(1)"_s,     u"stCommon(3)"_s,  u"stCommon(4)"_s,     u"cbResetModem"_s,
        u"stCommon(28)"_s,    u"efSMTPPort"_s,      u"cbSMTPSecure"_s, u"cbShow"_s,          u"cbHasCIDModem"_s,
        u"cbKITEServer"_s,    u"cbNCIDServer"_s,    u"cbKITEClient"_s, u"cbNCIDClient"_s,    u"cbYACClient"_s,
        u"cbSendEmail"_s,     u"pbAdd"_s,           u"bbAddFormat"_s,  u"lbNumberFormats"_s, u"lbNameSub"_s,
        u"pbSave"_s,          u"pbCancel"_s,        u"lbOptions"_s};
    return controls;
}

// The Globals setting that loads each governing box.
bool Globals::State::*settingOf(const QString &box)
{
    // Maps a governing box to the bool member of Globals::State that loads it. An unknown name
    // gives a null member pointer, so callers pass only names from governingBoxes.
    static const QHash<QString, bool Globals::State::*> settings{
        {u"cbShow"_s, &Globals::State::CallShow},
        {u"cbAutoHide"_s, &Globals::State::AutoHide},
        {u"cbHasCIDModem"_s, &Globals::State::HasCIDModem},
        {u"cbKITEServer"_s, &Globals::State::KITEServer},
        {u"cbNCIDServer"_s, &Globals::State::NCIDServer},
        {u"cbNCIDServerSendCalls"_s, &Globals::State::NCIDServerSendCallsToClients},
        {u"cbKITEClient"_s, &Globals::State::KITEClient},
        {u"cbNCIDClient"_s, &Globals::State::NCIDClient},
        {u"cbYACClient"_s, &Globals::State::YACClient},
        {u"cbSendEmail"_s, &Globals::State::SendEmail},
    };
    return settings.value(box);
}

// The order matters to enableRulesOnClicks: cbShow comes before cbAutoHide and cbNCIDServer before
// cbNCIDServerSendCalls. A second-level box is therefore reached only after its first-level box
// has been set.
const QStringList governingBoxes{u"cbShow"_s,       u"cbAutoHide"_s,   u"cbHasCIDModem"_s,
                                 u"cbKITEServer"_s, u"cbNCIDServer"_s, u"cbNCIDServerSendCalls"_s,
                                 u"cbKITEClient"_s, u"cbNCIDClient"_s, u"cbYACClient"_s,
                                 u"cbSendEmail"_s};

}  // namespace

// Each slot runs with a fresh fixture built in init and destroyed in cleanup. Settings changed and
// hook counters raised by one test do not reach the next.
class OptionsWindowTest : public QObject
{
    Q_OBJECT

    std::optional<OptionsFixture> fixture;

    // Dereferences the fixture's window pointer, so it is used only while the window exists. Tests
    // that expect the window gone check fixture->window itself.
    wOptions &window() { return *fixture->window; }
    // Looks a control up by its design name through the fixture. Only controls() verifies the
    // result before use; the other tests assume the name exists.
    template <typename Widget = QWidget>
    Widget *control(const QString &name)
    {
        return fixture->control<Widget>(name);
    }

private slots:
    void init()
    {
        // emplace builds the fixture in place, since it is held in a std::optional and reset
        // between tests.
        fixture.emplace();
        QVERIFY(fixture->isValid());
        // Runs before every test body, so a test that sets Globals::state() fields before open()
        // sets them on top of what was read.
        fixture->readPrefs();
    }
    void cleanup() { fixture.reset(); }

    // --- The window and its controls ---

    void theWindow()
    {
        // The window is shown non-modal, at one fixed size because its minimum equals its maximum,
        // with only the minimize button. Cancel is the default button, so Return anywhere outside
        // an item editor cancels. Save is neither default nor auto-default, so focus on Save never
        // turns Return into a save.
        fixture->open();
        QCOMPARE(window().windowTitle(), u"Preferences"_s);
        QCOMPARE(window().size(), QSize(551, 421));
        QCOMPARE(window().minimumSize(), window().maximumSize());
        QVERIFY(window().isVisible());
        QVERIFY(!window().isModal());
        const Qt::WindowFlags flags = window().windowFlags();
        QVERIFY(!(flags & Qt::WindowCloseButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QCOMPARE(control<QStackedWidget>(u"ppOptions"_s)->count(), 10);
        QVERIFY(window().pbCancel->isDefault());
        QVERIFY(!window().pbSave->isDefault());
        QVERIFY(!window().pbSave->autoDefault());
    }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<int>("size");  // pixels; 0: the application's size
        // Uses the design name as the row tag, so a failing row names its control.
        const auto row = [](const QString &name, const QString &caption, QRect rect, int size) {
            QTest::newRow(qPrintable(name)) << name << caption << rect << size;
        };
        row(u"lbOptions"_s, u""_s, {14, 18, 103, 349}, 11);
        // Size 0 rows expect the application font unchanged, checked in both pixel and point size.
        row(u"stOptionTitle"_s, u"General"_s, {125, 18, 406, 20}, 0);
        row(u"ppOptions"_s, u""_s, {138, 50, 402, 317}, 0);
        row(u"pbSave"_s, u"Save"_s, {20, 379, 69, 22}, 12);
        row(u"pbCancel"_s, u"Cancel"_s, {101, 379, 69, 22}, 12);
        // General
        row(u"cbShow"_s, u"Bring window to front on new call"_s, {138, 50, 309, 20}, 12);
        row(u"rbShowWindow(0)"_s, u"Normal Window"_s, {138, 82, 126, 20}, 12);
        row(u"rbShowWindow(1)"_s, u"Small Window"_s, {274, 82, 126, 20}, 12);
        row(u"cbAutoHide"_s, u"Auto hide windows after"_s, {138, 114, 170, 20}, 12);
        row(u"efAutoHideSeconds"_s, u""_s, {314, 114, 43, 22}, 12);
        row(u"stCommon(9)"_s, u"seconds"_s, {369, 114, 47, 20}, 12);
        row(u"cbClearMainDisplay"_s, u"Clear main display after"_s, {138, 146, 164, 20}, 12);
        row(u"efClearSeconds"_s, u""_s, {314, 145, 43, 22}, 12);
        row(u"stCommon(11)"_s, u"seconds"_s, {369, 146, 52, 20}, 12);
        row(u"cbSpeech"_s, u"Speak some text"_s, {138, 180, 125, 20}, 12);
        row(u"efSpeech"_s, u""_s, {260, 180, 200, 22}, 0);
        row(u"cbLoad"_s, u"At startup, load previous calls from database"_s, {138, 214, 325, 20}, 12);
        row(u"cbTitleCase"_s, u"Convert non-converted names to title case"_s, {138, 246, 323, 20}, 12);
        row(u"cbConvertToClient"_s, u"Send converted names to clients"_s, {138, 278, 323, 20}, 12);
        // Modem
        row(u"cbHasCIDModem"_s, u"Connect to Caller ID capable modem"_s, {138, 50, 258, 20}, 0);
        row(u"stCommon(0)"_s, u"Port"_s, {138, 84, 83, 20}, 12);
        row(u"pmPorts"_s, u""_s, {233, 82, 191, 20}, 12);
        row(u"stCommon(1)"_s, u"Modem"_s, {138, 116, 83, 20}, 12);
        row(u"pmModems"_s, u""_s, {233, 114, 191, 20}, 12);
        row(u"stCommon(3)"_s, u"Init String"_s, {138, 148, 83, 20}, 12);
        row(u"efInitString"_s, u""_s, {233, 146, 191, 22}, 12);
        row(u"stCommon(4)"_s, u"De-Init String"_s, {138, 180, 83, 20}, 12);
        row(u"efDeInitString"_s, u""_s, {233, 178, 191, 22}, 12);
        row(u"cbResetModem"_s, u"Reset Modem After Every Call"_s, {233, 212, 298, 20}, 0);
        // Ringmark Server
        row(u"cbKITEServer"_s, u"Act as Ringmark (KITE/Porchlight) server"_s, {138, 50, 322, 20}, 12);
        row(u"stCommon(2)"_s, u"Listen on Port"_s, {150, 82, 84, 20}, 12);
        row(u"efKITEServerListenPort"_s, u""_s, {243, 82, 80, 22}, 12);
        row(u"stCommon(21)"_s, u"default is 4550"_s, {335, 83, 104, 20}, 0);
        // NCID Server
        row(u"cbNCIDServer"_s, u"Act as NCID server"_s, {138, 50, 316, 20}, 12);
        row(u"stCommon(22)"_s, u"Listen on Port"_s, {150, 82, 84, 20}, 12);
        row(u"efNCIDServerListenPort"_s, u""_s, {243, 82, 80, 22}, 12);
        row(u"stCommon(23)"_s, u"default is 3333"_s, {335, 83, 104, 20}, 0);
        row(u"cbNCIDServerSendCalls"_s, u"Send call log to clients"_s, {138, 139, 341, 20}, 12);
        row(u"stCommon(27)"_s, u"Number of calls to send:"_s, {159, 171, 149, 20}, 12);
        row(u"efNCIDServerNumberCallsToSend"_s, u""_s, {308, 169, 80, 22}, 0);
        // Ringmark Client
        row(u"cbKITEClient"_s, u"Be a Ringmark (KITE/Porchlight) client"_s, {138, 50, 350, 20}, 0);
        row(u"stCommon(5)"_s, u"Server IP"_s, {138, 82, 87, 20}, 12);
        row(u"efKITEClientServerIP"_s, u""_s, {232, 82, 137, 22}, 0);
        row(u"stCommon(6)"_s, u"Server Port"_s, {138, 114, 87, 20}, 12);
        row(u"efKITEClientServerPort"_s, u""_s, {232, 115, 137, 22}, 0);
        row(u"stCommon(19)"_s, u"default is 4550"_s, {381, 115, 107, 20}, 0);
        row(u"stCommon(10)"_s, u"Client Port"_s, {138, 146, 87, 20}, 12);
        row(u"efKITEClientListenPort"_s, u""_s, {232, 147, 137, 22}, 0);
        row(u"stCommon(20)"_s, u"default is 4551"_s, {381, 147, 107, 20}, 0);
        row(u"stCommon(7)"_s, u"Retry Seconds"_s, {138, 178, 87, 20}, 12);
        row(u"efKITEClientResubscribeTime"_s, u""_s, {232, 179, 137, 22}, 0);
        row(u"cbKITELogCalls"_s, u"Log calls received by this client to the database"_s, {138, 213, 325, 20}, 12);
        // NCID Client
        row(u"cbNCIDClient"_s, u"Be an NCID Client"_s, {138, 50, 342, 20}, 0);
        row(u"stCommon(24)"_s, u"Server IP"_s, {138, 82, 87, 20}, 12);
        row(u"efNCIDClientServerIP"_s, u""_s, {232, 82, 137, 22}, 0);
        row(u"stCommon(25)"_s, u"Server Port"_s, {138, 114, 87, 20}, 12);
        row(u"efNCIDClientServerPort"_s, u""_s, {232, 115, 137, 22}, 0);
        row(u"stCommon(26)"_s, u"default is 3333"_s, {381, 115, 129, 20}, 0);
        row(u"cbNCIDClientAcceptCalls"_s, u"Accept call history from server"_s, {138, 149, 372, 20}, 12);
        row(u"cbNCIDLogCalls"_s, u"Log calls received by this client to the database (including call history)"_s,
            {138, 181, 402, 38}, 12);
        // YAC Client
        row(u"cbYACClient"_s, u"Be a YAC client"_s, {138, 50, 342, 20}, 0);
        row(u"stCommon(8)"_s, u"Listen on Port"_s, {150, 82, 84, 20}, 12);
        row(u"efYACServerListenPort"_s, u""_s, {243, 82, 80, 22}, 12);
        row(u"stCommon(12)"_s, u"default is 10629"_s, {335, 83, 104, 20}, 0);
        row(u"cbYACLogCalls"_s, u"Log calls received by this client to the database"_s, {138, 115, 325, 20}, 12);
        // AppleScript
        row(u"lbNameSub"_s, u""_s, {159, 50, 356, 271}, 10);
        row(u"pbAdd"_s, u"Add"_s, {159, 333, 80, 22}, 10);
        row(u"pbDelete"_s, u"Delete"_s, {251, 333, 80, 22}, 10);
        row(u"pbModify"_s, u"Modify"_s, {343, 333, 80, 22}, 10);
        row(u"pbRunScript"_s, u"Test Script"_s, {435, 333, 80, 22}, 10);
        // Number Formats
        row(u"lbNumberFormats"_s, u""_s, {138, 50, 207, 194}, 12);
        row(u"bbAddFormat"_s, u"+"_s, {138, 256, 22, 22}, 0);
        row(u"bbDeleteFormat"_s, u"-"_s, {169, 256, 22, 22}, 0);
        row(u"cbConvertNumberToClient"_s, u"Send Formatted number to Clients"_s, {138, 290, 301, 20}, 0);
        // Email Settings
        row(u"cbSendEmail"_s, u"Send email with CID data after each call"_s, {138, 50, 287, 20}, 11);
        row(u"stCommon(13)"_s, u"Email from address:"_s, {138, 74, 126, 20}, 11);
        row(u"efEmailFrom"_s, u""_s, {278, 74, 262, 22}, 0);
        row(u"stCommon(14)"_s, u"Email to address:"_s, {138, 99, 126, 20}, 11);
        row(u"efEmailTo"_s, u""_s, {278, 99, 262, 22}, 0);
        row(u"stCommon(15)"_s, u"SMTP Server Address:"_s, {138, 124, 126, 20}, 11);
        row(u"efSMTPServer"_s, u""_s, {278, 124, 262, 22}, 0);
        row(u"stCommon(16)"_s, u"SMTP Username:"_s, {138, 174, 126, 20}, 11);
        row(u"efSMTPUserName"_s, u""_s, {278, 174, 109, 22}, 0);
        row(u"stCommon(18)"_s, u"SMTP Password:"_s, {173, 199, 91, 20}, 11);
        row(u"efSMTPPassword"_s, u""_s, {278, 199, 109, 22}, 0);
        row(u"stCommon(17)"_s, u"Subject:"_s, {138, 224, 126, 20}, 11);
        row(u"efSMTPSubject"_s, u""_s, {278, 224, 262, 22}, 0);
        row(u"efSMTPText"_s, u""_s, {140, 250, 400, 83}, 0);
        row(u"pbTestEmail"_s, u"Send Test"_s, {138, 341, 80, 22}, 11);
        row(u"stCommon(28)"_s, u"SMTP Server Port:"_s, {138, 151, 126, 20}, 11);
        row(u"efSMTPPort"_s, u""_s, {278, 149, 109, 22}, 0);
        row(u"cbSMTPSecure"_s, u"Use Secure SSL?"_s, {393, 150, 147, 20}, 11);
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QRect, rect);
        QFETCH(int, size);
        fixture->open();
        QWidget *w = control(name);
        QVERIFY(w);
        QCOMPARE(captionOf(w), caption);
        // mapTo maps the control's origin into window coordinates, so each rect is measured
        // against the window, not the page. cbShow at (138, 50) sits at the top-left of ppOptions,
        // which is also at (138, 50).
        QCOMPARE(QRect(w->mapTo(&window(), QPoint(0, 0)), w->size()), rect);
        const QFont font = w->font();
        // QFont::pixelSize is -1 for a font set in points. Size 0 rows therefore also compare
        // point sizes, so both ways of setting the font are covered.
        if (size > 0) {
            QCOMPARE(font.pixelSize(), size);
        } else {
            const QFont application = QApplication::font();
            QCOMPARE(font.pixelSize(), application.pixelSize());
            QCOMPARE(font.pointSizeF(), application.pointSizeF());
        }
    }

    // Every label of the pages exists once, under its index.
    void labelArray()
    {
        fixture->open();
        // Indices 0 to 28 must all be filled. Each label must carry its own index in its object
        // name and show plain text, so a caption is never read as markup.
        for (int i = 0; i < 29; ++i) {
            QLabel *label = window().stCommon[size_t(i)];
            QVERIFY2(label, qPrintable(QString::number(i)));
            QCOMPARE(label->objectName(), u"stCommon(%1)"_s.arg(i));
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        // The labels in front of fields share one alignment, the page title another.
        const Qt::Alignment fieldLabels = window().stCommon[0]->alignment();
        // The labels in front of fields, on several pages, must all share the alignment of
        // stCommon[0]. The trailing "seconds" label stCommon[9] and the page title must differ
        // from it.
        for (int i : {1, 2, 3, 4, 8, 13, 14, 15, 16, 17, 18, 22, 28})
            QCOMPARE(window().stCommon[size_t(i)]->alignment(), fieldLabels);
        QVERIFY(window().stOptionTitle->alignment() != fieldLabels);
        QVERIFY(window().stCommon[9]->alignment() != fieldLabels);
    }

    void keyboardOrder()
    {
        // Starts at lbOptions and follows nextInFocusChain until the chain returns there. Only the
        // first visit of each expected name is recorded, so seen must equal the whole order
        // exactly.
        fixture->open();
        const QStringList expected = ::keyboardOrder();
        QStringList seen;
        QWidget *w = window().lbOptions;
        do {
            if (expected.contains(w->objectName()) && !seen.contains(w->objectName()))
                seen.append(w->objectName());
            w = w->nextInFocusChain();
        } while (w != window().lbOptions);
        QCOMPARE(seen, expected);
        // These four must never take focus, so they can't appear in the chain at all.
        for (const QString &name : {u"bbAddFormat"_s, u"bbDeleteFormat"_s, u"stOptionTitle"_s, u"stCommon(5)"_s})
            QCOMPARE(control(name)->focusPolicy(), Qt::NoFocus);
    }

    // Before the settings are filled in: every box off, every field empty, the format list with
    // its design row, the page "General".
    void designState()
    {
        // The window is built directly with empty hooks, without fixture->open, so no settings are
        // loaded. ModemName matches no menu row, so a current index of -1 can't come from a name
        // match.
        Globals::state().ModemName = u"no such modem"_s;
        wOptions::Hooks hooks;
        fixture->window = new wOptions(std::move(hooks));
        for (QCheckBox *box : window().findChildren<QCheckBox *>()) {
            QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
            QVERIFY2(box->isEnabled(), qPrintable(box->objectName()));
        }
        for (QRadioButton *radio : window().rbShowWindow)
            QVERIFY(!radio->isChecked());
        // FindDirectChildrenOnly reaches only the window's own fields. The three fields inside
        // pages are checked by the next loop.
        for (QLineEdit *field : window().findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly))
            QVERIFY(field->text().isEmpty());
        for (QLineEdit *field : {window().efSMTPPort, window().efInitString, window().efSpeech})
            QVERIFY(field->text().isEmpty());
        QVERIFY(window().efSMTPText->toPlainText().isEmpty());
        QCOMPARE(window().pmPorts->count(), 0);
        QCOMPARE(window().pmModems->currentIndex(), -1);
        QCOMPARE(window().lbNameSub->topLevelItemCount(), 0);
        // The format list holds one design row even before any formats are loaded.
        QCOMPARE(window().lbNumberFormats->topLevelItemCount(), 1);
        QCOMPARE(window().lbNumberFormats->topLevelItem(0)->text(0), u"(###) ###-####"_s);
        QCOMPARE(window().stOptionTitle->text(), u"General"_s);
        QCOMPARE(window().ppOptions->currentIndex(), 0);
        // No enable rule has run yet, so every widget in the window must still be enabled.
        for (QWidget *w : window().findChildren<QWidget *>())
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    }

    // --- Page list ---

    void pageList()
    {
        // Clicking row r must set both the title and the stacked page to r. The page order in
        // ppOptions must therefore match the list order.
        fixture->open();
        QTreeWidget *list = window().lbOptions;
        QCOMPARE(list->headerItem()->text(0), u"Options"_s);
        const QStringList titles{u"General"_s,         u"Modem"_s,         u"Ringmark Server"_s, u"NCID Server"_s,
                                 u"Ringmark Client"_s, u"NCID Client"_s,   u"YAC Client"_s,      u"AppleScript"_s,
                                 u"Number Formats"_s,  u"Email Settings"_s};
        QCOMPARE(list->topLevelItemCount(), titles.size());
        for (int r = 0; r < titles.size(); ++r) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->topLevelItem(r)).center());
            QCOMPARE(window().stOptionTitle->text(), titles.at(r));
            QCOMPARE(window().ppOptions->currentIndex(), r);
        }
        // A click below the last row, and a Ctrl+click on the selected row, leave the page.
        const QRect last = list->visualItemRect(list->topLevelItem(9));
        // Precondition: there is empty space below the last row, so the next click lands on no
        // row.
        QVERIFY(last.bottom() + 10 < list->viewport()->height());
        // Neither a click on empty space nor a Ctrl+click on the selected row may clear the
        // selection or change the page.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, last.bottom() + 8));
        QCOMPARE(list->selectedItems().size(), 1);
        QCOMPARE(window().ppOptions->currentIndex(), 9);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, last.center());
        QCOMPARE(list->selectedItems().size(), 1);
        QCOMPARE(window().ppOptions->currentIndex(), 9);
        QCOMPARE(window().stOptionTitle->text(), u"Email Settings"_s);
    }

    // --- Keys and closing ---

    // Return in a field cancels: nothing stored, the window closes, the call list is refreshed.
    void returnCancels()
    {
        // The stored preferences are captured before opening and compared at the end, so any
        // write, not only a changed value, fails the test.
        const QByteArray before = fixture->prefsBytes();
        fixture->open();
        window().activateWindow();
        window().efSpeech->setFocus();
        window().efSpeech->setText(u"changed"_s);
        // Return in a plain field reaches the default button, Cancel. The typed "changed" must
        // therefore not reach CIDSpeech.
        QTest::keyClick(window().efSpeech, Qt::Key_Return);
        // QTRY_VERIFY polls while the event loop runs, so a close that completes through queued
        // events is still seen.
        QTRY_VERIFY(!fixture->window);
        // Cancel triggers the refresh and forget hooks once each, and never the restart hook.
        QCOMPARE(fixture->refreshes, 1);
        QCOMPARE(fixture->forgets, 1);
        QCOMPARE(fixture->restarts, 0);
        QVERIFY(Globals::state().CIDSpeech != u"changed"_s);
        QCOMPARE(fixture->prefsBytes(), before);
    }

    void escapeDoesNothing()
    {
        fixture->open();
        // Escape is sent both to a field and to the window itself. processEvents then lets any
        // queued close run before the window is checked.
        QTest::keyClick(window().efSpeech, Qt::Key_Escape);
        QTest::keyClick(&window(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY(fixture->window);
        QVERIFY(window().isVisible());
        QCOMPARE(fixture->refreshes, 0);
    }

    // A close by the window manager is a Cancel.
    void windowManagerCloseCancels()
    {
        Globals::State &s = Globals::state();
        // The stored bytes and cbShow's loaded value are captured first, to be compared after the
        // close.
        const QByteArray before = fixture->prefsBytes();
        const bool show = s.CallShow;
        fixture->open();
        window().cbShow->setChecked(!show);
        window().efKITEServerListenPort->setText(u"5000"_s);
        // close() returns true: the window manager's close is accepted and treated as Cancel, not
        // refused.
        QVERIFY(window().close());
        QTRY_VERIFY(!fixture->window);
        QCOMPARE(fixture->forgets, 1);
        QCOMPARE(fixture->refreshes, 1);
        QCOMPARE(fixture->restarts, 0);
        QCOMPARE(s.CallShow, show);
        // The listen port setting still holds 4550, not the typed 5000, so no field value was
        // written on the way out.
        QCOMPARE(std::get<int>(fixture->sources.protocolSetting(Globals::ProtocolSetting::KITEServerListenPort)), 4550);
        QCOMPARE(fixture->prefsBytes(), before);
    }

    void numberOfCallsTakesSevenDigits()
    {
        // Both boxes are turned on so the field is enabled when the window opens.
        Globals::state().NCIDServer = true;
        Globals::state().NCIDServerSendCallsToClients = true;
        fixture->open();
        QLineEdit *field = window().efNCIDServerNumberCallsToSend;
        field->clear();
        // Only digits are accepted, and at most seven. Typing "12a-b345.678901" keeps the digits
        // 12345678901 and stops after 1234567.
        QTest::keyClicks(field, u"12a-b345.678901"_s);
        QCOMPARE(field->text(), u"1234567"_s);
        field->clear();
        QTest::keyClicks(field, u"42"_s);
        QCOMPARE(field->text(), u"42"_s);
    }

    void passwordIsMasked()
    {
        Globals::state().SMTPPassword = u"s3cret"_s;
        fixture->open();
        QLineEdit *field = window().efSMTPPassword;
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        // text() returns the real password while displayText shows only the mask, for loaded text
        // and typed text alike.
        QCOMPARE(field->text(), u"s3cret"_s);
        QVERIFY(!field->displayText().contains(u"s3cret"_s));
        QTest::keyClicks(field, u"X"_s);
        QVERIFY(!field->displayText().contains(u'X'));
    }

    // --- Enable rules ---

    // Each row: the governing boxes that are on (all others off), then which controls are enabled
    // and which disabled. Checked after loading those values, and after clicking the boxes there
    // from a window loaded with every box off.
    void enableRulesAfterLoading_data()
    {
        QTest::addColumn<QStringList>("on");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("disabled");
        // Each list is the group that its first-level box enables and disables as a whole.
        const QStringList modem{u"pmPorts"_s, u"pmModems"_s, u"efInitString"_s, u"efDeInitString"_s};
        const QStringList kiteServer{u"stCommon(2)"_s, u"efKITEServerListenPort"_s, u"stCommon(21)"_s};
        const QStringList ncidServer{u"stCommon(22)"_s, u"efNCIDServerListenPort"_s, u"stCommon(23)"_s,
                                     u"cbNCIDServerSendCalls"_s};
        const QStringList kiteClient{u"stCommon(5)"_s,
                                     u"stCommon(6)"_s,
                                     u"stCommon(10)"_s,
                                     u"stCommon(7)"_s,
                                     u"stCommon(19)"_s,
                                     u"stCommon(20)"_s,
                                     u"efKITEClientServerIP"_s,
                                     u"efKITEClientServerPort"_s,
                                     u"efKITEClientListenPort"_s,
                                     u"efKITEClientResubscribeTime"_s,
                                     u"cbKITELogCalls"_s};
        const QStringList ncidClient{u"stCommon(24)"_s,           u"stCommon(25)"_s,
                                     u"stCommon(26)"_s,           u"efNCIDClientServerIP"_s,
                                     u"efNCIDClientServerPort"_s, u"cbNCIDClientAcceptCalls"_s,
                                     u"cbNCIDLogCalls"_s};
        const QStringList yac{u"stCommon(8)"_s, u"stCommon(12)"_s, u"efYACServerListenPort"_s, u"cbYACLogCalls"_s};
        const QStringList email{u"stCommon(13)"_s, u"stCommon(14)"_s,   u"stCommon(15)"_s,   u"stCommon(16)"_s,
                                u"stCommon(17)"_s, u"stCommon(18)"_s,   u"efEmailFrom"_s,    u"efEmailTo"_s,
                                u"efSMTPServer"_s, u"efSMTPUserName"_s, u"efSMTPPassword"_s, u"efSMTPSubject"_s,
                                u"efSMTPText"_s,   u"pbTestEmail"_s};
        const QStringList none;
        const QStringList autoHide{u"cbAutoHide"_s};

        // The four General rows show the chain. cbAutoHide needs cbShow, and efAutoHideSeconds
        // needs both, so "show off, auto-hide on" still disables both.
        QTest::newRow("show off, auto-hide off") << none << none << (autoHide + generalSecond);
        QTest::newRow("show off, auto-hide on") << QStringList{u"cbAutoHide"_s} << none << (autoHide + generalSecond);
        QTest::newRow("show on, auto-hide off") << QStringList{u"cbShow"_s} << autoHide << generalSecond;
        QTest::newRow("show on, auto-hide on")
            << QStringList{u"cbShow"_s, u"cbAutoHide"_s} << (autoHide + generalSecond) << none;
        QTest::newRow("modem off") << none << none << modem;
        QTest::newRow("modem on") << QStringList{u"cbHasCIDModem"_s} << modem << none;
        QTest::newRow("KITE server off") << none << none << kiteServer;
        QTest::newRow("KITE server on") << QStringList{u"cbKITEServer"_s} << kiteServer << none;
        QTest::newRow("NCID server off, send calls off") << none << none << (ncidServer + ncidServerSecond);
        // cbNCIDServerSendCalls on by itself enables nothing while cbNCIDServer is off.
        QTest::newRow("NCID server off, send calls on")
            << QStringList{u"cbNCIDServerSendCalls"_s} << none << (ncidServer + ncidServerSecond);
        QTest::newRow("NCID server on, send calls off")
            << QStringList{u"cbNCIDServer"_s} << ncidServer << ncidServerSecond;
        QTest::newRow("NCID server on, send calls on")
            << QStringList{u"cbNCIDServer"_s, u"cbNCIDServerSendCalls"_s} << (ncidServer + ncidServerSecond) << none;
        QTest::newRow("KITE client off") << none << none << kiteClient;
        QTest::newRow("KITE client on") << QStringList{u"cbKITEClient"_s} << kiteClient << none;
        QTest::newRow("NCID client off") << none << none << ncidClient;
        QTest::newRow("NCID client on") << QStringList{u"cbNCIDClient"_s} << ncidClient << none;
        QTest::newRow("YAC off") << none << none << yac;
        QTest::newRow("YAC on") << QStringList{u"cbYACClient"_s} << yac << none;
        QTest::newRow("e-mail off") << none << none << email;
        QTest::newRow("e-mail on") << QStringList{u"cbSendEmail"_s} << email << none;
    }

    void enableRulesAfterLoading()
    {
        QFETCH(QStringList, on);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, disabled);
        Globals::State &s = Globals::state();
        // Every governing setting comes from the row before opening: true only for boxes named in
        // on, false for all others.
        for (const QString &box : governingBoxes)
            s.*settingOf(box) = on.contains(box);
        fixture->open();
        for (const QString &name : enabled)
            QVERIFY2(control(name)->isEnabled(), qPrintable(name));
        for (const QString &name : disabled)
            QVERIFY2(!control(name)->isEnabled(), qPrintable(name));
        for (const QString &name : neverDisabled())
            QVERIFY2(control(name)->isEnabled(), qPrintable(name));
    }

    // Reuses the loading table, so both paths must reach the same enable states.
    void enableRulesOnClicks_data() { enableRulesAfterLoading_data(); }
    void enableRulesOnClicks()
    {
        QFETCH(QStringList, on);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, disabled);
        Globals::State &s = Globals::state();
        // Every box on first, so that each one the row wants off is clicked off as well.
        for (const QString &box : governingBoxes)
            s.*settingOf(box) = true;
        fixture->open();
        // First-level boxes first: a second-level box is disabled while its first is off.
        for (const QString &box : governingBoxes) {
            auto *check = control<QCheckBox>(box);
            // A box is clicked only when its state differs from the row and it is enabled. The
            // click lands five pixels in, at mid height, so it toggles the box as a user would.
            if (check->isChecked() != on.contains(box) && check->isEnabled())
                QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
        }
        // A second-level box whose first-level box was clicked off is disabled, so the loop above
        // skipped it. For "show off, auto-hide on", cbAutoHide stays on. For the "none" row,
        // cbAutoHide is set off here through code.
        for (const QString &box : {u"cbAutoHide"_s, u"cbNCIDServerSendCalls"_s}) {
            auto *check = control<QCheckBox>(box);
            if (check->isChecked() != on.contains(box))
                check->setChecked(on.contains(box));  // disabled: only code reaches it
        }
        for (const QString &name : enabled)
            QVERIFY2(control(name)->isEnabled(), qPrintable(name));
        for (const QString &name : disabled)
            QVERIFY2(!control(name)->isEnabled(), qPrintable(name));
        for (const QString &name : neverDisabled())
            QVERIFY2(control(name)->isEnabled(), qPrintable(name));
    }

    // The two "send to clients" boxes follow the client role as stored, not the box.
    void convertBoxesFollowTheStoredClientRole_data()
    {
        QTest::addColumn<bool>("client");
        QTest::newRow("client stored on") << true;
        QTest::newRow("client stored off") << false;
    }
    void convertBoxesFollowTheStoredClientRole()
    {
        QFETCH(bool, client);
        // Only the stored KITEClient setting is set, and it is read when the window opens.
        Globals::state().KITEClient = client;
        fixture->open();
        // cbKITEClient is clicked three times, toggling it each time. The two boxes keep the
        // enable state given by the stored setting on every pass.
        for (int click = 0; click < 3; ++click) {
            QCOMPARE(window().cbConvertToClient->isEnabled(), !client);
            QCOMPARE(window().cbConvertNumberToClient->isEnabled(), !client);
            window().cbKITEClient->click();
        }
    }

    // A rule keeps values: a disabled field still holds its text, and Save stores it.
    void disabledFieldsKeepAndStoreValues()
    {
        Globals::state().KITEServer = false;
        // KITEServer is stored off, so the port field opens disabled. setText still changes it,
        // because code is not blocked by the disabled state.
        fixture->open();
        QVERIFY(!window().efKITEServerListenPort->isEnabled());
        window().efKITEServerListenPort->setText(u"4600"_s);
        window().cbKITEServer->click();
        QCOMPARE(window().efKITEServerListenPort->text(), u"4600"_s);
        // The second click turns the box off again, so the field is disabled at Save and its 4600
        // must still be stored.
        window().cbKITEServer->click();
        window().pbSave->click();
        QCOMPARE(std::get<int>(fixture->sources.protocolSetting(Globals::ProtocolSetting::KITEServerListenPort)), 4600);
    }

    // --- Number formats ---

    void numberFormats()
    {
        Globals::state().NumberFormats = {u"###-####"_s, u"(###) ###-####"_s};
        fixture->open();
        // Selects the page through the list's current item, using the page's index constant rather
        // than a click.
        window().lbOptions->setCurrentItem(window().lbOptions->topLevelItem(wOptions::PageNumberFormats));
        QTreeWidget *list = window().lbNumberFormats;
        QCOMPARE(list->headerItem()->text(0), u"Formats"_s);
        QCOMPARE(list->topLevelItemCount(), 2);
        QVERIFY(list->selectedItems().isEmpty());
        QVERIFY(!window().bbDeleteFormat->isEnabled());

        // "-" without a selection does nothing; with one it removes the row and the selection.
        window().bbDeleteFormat->setEnabled(true);
        window().bbDeleteFormat->click();
        QCOMPARE(list->topLevelItemCount(), 2);
        list->topLevelItem(0)->setSelected(true);
        // Selecting a row must enable the delete button by itself, with no other step.
        QVERIFY(window().bbDeleteFormat->isEnabled());
        window().bbDeleteFormat->click();
        QCOMPARE(list->topLevelItemCount(), 1);
        QVERIFY(list->selectedItems().isEmpty());
        QVERIFY(!window().bbDeleteFormat->isEnabled());

        // "+" appends an empty row and starts editing it; twice without typing, two empty rows.
        window().bbAddFormat->click();
        QCOMPARE(list->topLevelItemCount(), 2);
        // The new row's cell is being edited.
        auto *editor = list->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        QVERIFY(editor->isVisible());
        QVERIFY(editor->geometry().intersects(list->visualItemRect(list->topLevelItem(1))));
        QVERIFY(editor->text().isEmpty());
        QTest::keyClicks(editor, u"+1 ###-###-####"_s);
        // "+" while a cell is being edited keeps what was typed there.
        window().bbAddFormat->click();
        QCOMPARE(list->topLevelItem(1)->text(0), u"+1 ###-###-####"_s);
        window().bbAddFormat->click();
        QCOMPARE(list->topLevelItemCount(), 4);
        editor = nullptr;
        // The viewport can hold more than one QLineEdit, so a visible one is taken as the open
        // editor.
        for (QLineEdit *open : list->viewport()->findChildren<QLineEdit *>()) {
            if (open->isVisible())
                editor = open;
        }
        QVERIFY(editor);
        QVERIFY(editor->geometry().intersects(list->visualItemRect(list->topLevelItem(3))));
        QTest::keyClicks(editor, u"##"_s);
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(fixture->window);  // Return in the cell's editor is the editor's, not Cancel
        // The committed text may arrive only after events are processed, so the comparison
        // retries.
        QTRY_COMPARE(list->topLevelItem(3)->text(0), u"##"_s);
        window().bbAddFormat->click();
        // Five rows now: "(###) ###-####", "+1 ###-###-####", an empty row, "##", and another
        // empty row.
        QCOMPARE(list->topLevelItemCount(), 5);

        // Formats take effect only on Save, which drops the empty rows.
        QCOMPARE(Globals::state().NumberFormats, (QStringList{u"###-####"_s, u"(###) ###-####"_s}));
        window().pbSave->click();
        // Save drops the two empty rows, leaving three formats in list order. Until then the
        // stored list keeps both originally loaded formats.
        QCOMPARE(Globals::state().NumberFormats, (QStringList{u"(###) ###-####"_s, u"+1 ###-###-####"_s, u"##"_s}));
    }

    // --- The modem menu ---

    void modemMenu_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("modemName");
        // Each row gives a stored name, the index expected in pmModems, and ModemName after
        // loading. A case-insensitive match selects row 3 and stores the row's spelling. A name
        // with no match, or an empty name, leaves the index at -1 and the stored name as it was.
        QTest::newRow("a row's name") << u"Zoom"_s << 6 << u"Zoom"_s;
        QTest::newRow("another case") << u"hayes ACCURA"_s << 3 << u"Hayes Accura"_s;
        QTest::newRow("no such row") << u"Acme 9600"_s << -1 << u"Acme 9600"_s;
        QTest::newRow("empty") << u""_s << -1 << u""_s;
    }
    void modemMenu()
    {
        QFETCH(QString, stored);
        QFETCH(int, selected);
        QFETCH(QString, modemName);
        Globals::State &s = Globals::state();
        s.ModemName = stored;
        s.InitString = u"ATZ1"_s;
        s.DeInitString = u"ATZ0"_s;
        fixture->open();
        // Nine menu rows are expected, "Custom" first.
        QCOMPARE(window().pmModems->count(), 9);
        QCOMPARE(window().pmModems->itemText(0), u"Custom"_s);
        QCOMPARE(window().pmModems->itemText(8), u"Generic Conexant USB Modem"_s);
        QCOMPARE(window().pmModems->currentIndex(), selected);
        QCOMPARE(s.ModemName, modemName);
        // The fields show the stored strings, not the table's.
        QCOMPARE(window().efInitString->text(), u"ATZ1"_s);
        QCOMPARE(window().efDeInitString->text(), u"ATZ0"_s);
    }

    // The choice is made at once and stays when the window is cancelled; the strings don't.
    void choosingAModem()
    {
        Globals::State &s = Globals::state();
        s.HasCIDModem = true;
        s.ModemName = u"Hayes"_s;
        const QString init = s.InitString;
        const QString deInit = s.DeInitString;
        fixture->open();
        // Picking a row writes ModemName at once and fills both fields with that row's strings.
        // "Custom" empties both fields.
        window().pmModems->setCurrentIndex(window().pmModems->findText(u"Zoom"_s));
        QCOMPARE(s.ModemName, u"Zoom"_s);
        QCOMPARE(window().efInitString->text(), u"AT+VCID=1"_s);
        QCOMPARE(window().efDeInitString->text(), u"AT+VCID=0"_s);
        window().pmModems->setCurrentIndex(0);
        QCOMPARE(s.ModemName, u"Custom"_s);
        QVERIFY(window().efInitString->text().isEmpty());
        QVERIFY(window().efDeInitString->text().isEmpty());
        window().pmModems->setCurrentIndex(window().pmModems->findText(u"Zoom"_s));
        // Cancel leaves the modem choice, already written, in place, but the stored init and
        // de-init strings keep the values captured before opening.
        window().pbCancel->click();
        QCOMPARE(s.ModemName, u"Zoom"_s);
        QCOMPARE(s.InitString, init);
        QCOMPARE(s.DeInitString, deInit);
    }

    // --- Test e-mail ---

    void testEmail()
    {
        Globals::State &s = Globals::state();
        // SendEmail is stored off, so the window opens with the test button disabled.
        s.SendEmail = false;
        s.SMTPPassword = u"old"_s;
        fixture->open();
        window().efEmailTo->setText(u"a@example.org; b@example.org"_s);
        window().efEmailFrom->setText(u"Ring mark"_s);
        window().efSMTPServer->setText(u"smtp.example.org"_s);
        // The port text "abc" reaches the sender as port 0 and is stored as 0.
        window().efSMTPPort->setText(u"abc"_s);
        window().cbSMTPSecure->setChecked(true);
        window().efSMTPUserName->setText(u"me"_s);
        window().efSMTPPassword->setText(u"pw"_s);
        // An empty subject must still produce a Subject header with no text.
        window().efSMTPSubject->setText(QString());
        window().efSMTPText->setPlainText(u"Name: %CIDNAME%|Number: %CIDNUMBER%"_s);
        QVERIFY(!window().pbTestEmail->isEnabled());

        // The button is reachable only with e-mail on in the window.
        window().cbSendEmail->setChecked(true);
        window().pbTestEmail->click();
        QCOMPARE(fixture->mail.transfers.size(), 1);
        const FakeMailSender::Transfer &sent = fixture->mail.transfers.first();
        QCOMPARE(sent.server.host, u"smtp.example.org"_s);
        QCOMPARE(sent.server.port, 0);
        QVERIFY(sent.server.secure);
        QCOMPARE(sent.server.userName, u"me"_s);
        QCOMPARE(sent.server.password, u"pw"_s);
        const QByteArray content = sent.message.content;
        QVERIFY(content.contains("\r\nSubject: \r\n"));
        // The test message fills the body's placeholders: either spelling of the test name is
        // accepted, and the number appears in the expected format.
        QVERIFY(content.contains("Name: Test EMail") || content.contains("Name: Test Email"));
        QVERIFY(content.contains("(313) 555-5555"));
        // The two addresses in the "to" field, separated by a semicolon, become two recipients.
        QCOMPARE(sent.message.recipients.size(), 2);

        // The values stay in effect without Save; no correction is applied to them.
        QCOMPARE(s.EmailAddr, u"a@example.org; b@example.org"_s);
        QCOMPARE(s.EmailFromAddr, u"Ring mark"_s);
        QCOMPARE(s.SMTPPort, 0);
        QCOMPARE(s.SMTPPassword, u"pw"_s);
        QCOMPARE(s.SMTPSubject, QString());
        QCOMPARE(s.SMTPEmailText, u"Name: %CIDNAME%|Number: %CIDNUMBER%"_s);
        // E-mail ends as the box says: on in the window, so on in the settings even after Cancel.
        QVERIFY(window().cbSendEmail->isChecked());
        QVERIFY(s.SendEmail);
        window().pbCancel->click();
        QVERIFY(s.SendEmail);
        // Cancel doesn't roll back what the test send wrote: the password typed before the test
        // stays in the settings.
        QCOMPARE(s.SMTPPassword, u"pw"_s);
    }

    // With the box off the test still sends, then turns e-mail off again, rule included.
    void testEmailWithTheBoxOff()
    {
        Globals::State &s = Globals::state();
        s.SendEmail = true;
        fixture->open();
        window().efEmailTo->setText(u"c@example.org"_s);
        // With the box off the test button is disabled, so its action is called directly.
        window().cbSendEmail->setChecked(false);
        window().pbTestEmail_Action();
        QCOMPARE(fixture->mail.transfers.size(), 1);
        QVERIFY(!s.SendEmail);
        QVERIFY(!window().cbSendEmail->isChecked());
        // After the send, e-mail is off in the settings and in the box, and the rule has run
        // again: efEmailTo is disabled.
        QVERIFY(!window().efEmailTo->isEnabled());
    }

    void localTestChangesNothing()
    {
        fixture->open();
        // LastCall and the stored bytes are captured so the local test can be shown to change
        // neither.
        const CIDEntry last = Globals::state().LastCall;
        const QByteArray before = fixture->prefsBytes();
        window().LocalTest();
        QCOMPARE(Globals::state().LastCall.CIDName, last.CIDName);
        QCOMPARE(fixture->prefsBytes(), before);
        // The local test must not close the window.
        QVERIFY(fixture->window);
    }
};

// Builds a full widget application, which the window and its controls need.
QTEST_MAIN(OptionsWindowTest)
#include "tst_optionswindow.moc"
