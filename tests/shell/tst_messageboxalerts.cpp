/*
 * Tests the QMessageBox form of the caution alert by answering a real box. Each test calls run,
 * which queues a zero-delay timer and then starts runCautionAlert. The alert's box is modal, so
 * the timer fires while it is up: it finds the box as the active modal widget, copies what it
 * shows into a Seen when one is given, and then hands the box to an answer callback that clicks,
 * presses a key or closes it. look checks how the box appears, and answers maps each way of
 * dismissing it to the Alerts::Answer returned.
 */
#include "shell/MessageBoxAlerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

class TestMessageBoxAlerts : public QObject
{
    Q_OBJECT

    // Runs the caution alert and, once it is up, hands it to `answer`; what `seen` finds in it.
    struct Seen
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString text;
        QString informativeText;
        QStringList buttons;
        QString defaultButton;
        bool modal = false;
    };
    // The timer has to be queued before runCautionAlert, because that call returns only once the
    // box is answered. The lambda captures by reference, which works because run's locals outlive
    // the alert.
    static Alerts::Answer run(const std::function<void(QMessageBox *)> &answer, Seen *seen = nullptr)
    {
        MessageBoxAlerts alerts;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            if (seen) {
                seen->icon = box->icon();
                seen->text = box->text();
                seen->informativeText = box->informativeText();
                for (QAbstractButton *button : box->buttons())
                    seen->buttons.append(button->text());
                // A box with no default button records an empty string.
                seen->defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
                seen->modal = box->isModal();
            }
            answer(box);
        });
        return alerts.runCautionAlert(u"Duplicate Number Found"_s, u"An explanation."_s, u"Save"_s, u"Don't Save"_s);
    }
    // Clicks every button whose text matches; if none matches, nothing is clicked.
    static void click(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == text)
                QTest::mouseClick(button, Qt::LeftButton);
        }
    }

private slots:
    void look()
    {
        Seen seen;
        QCOMPARE(run([](QMessageBox *box) { box->button(QMessageBox::Cancel)->click(); }, &seen),
                 Alerts::Answer::Cancel);
        QCOMPARE(seen.icon, QMessageBox::Warning);
        QCOMPARE(seen.text, u"Duplicate Number Found"_s);
        QCOMPARE(seen.informativeText, u"An explanation."_s);
        // The two given texts plus the platform's Cancel.
        QCOMPARE(seen.buttons.size(), 3);
        QVERIFY(seen.buttons.contains(u"Save"_s));
        QVERIFY(seen.buttons.contains(u"Don't Save"_s));
        // The third is the platform's own Cancel, and Return presses it.
        QCOMPARE(seen.defaultButton, QMessageBox().addButton(QMessageBox::Cancel)->text());
        QVERIFY(seen.modal);
    }

    // The answer column holds the enum as an int, and answers compares it back as an int. Return
    // gives Cancel because, as look shows, Cancel is the default button.
    void answers_data()
    {
        QTest::addColumn<QString>("action");  // a button's text, or a key
        QTest::addColumn<int>("answer");
        QTest::newRow("Save") << u"Save"_s << int(Alerts::Answer::Action);
        QTest::newRow("Don't Save") << u"Don't Save"_s << int(Alerts::Answer::Other);
        QTest::newRow("Return") << u"Return"_s << int(Alerts::Answer::Cancel);
        QTest::newRow("Escape") << u"Escape"_s << int(Alerts::Answer::Cancel);
        QTest::newRow("closed") << u"close"_s << int(Alerts::Answer::Cancel);
    }
    void answers()
    {
        QFETCH(QString, action);
        QFETCH(int, answer);
        const Alerts::Answer given = run([&](QMessageBox *box) {
            if (action == u"Return"_s)
                QTest::keyClick(box, Qt::Key_Return);
            else if (action == u"Escape"_s)
                QTest::keyClick(box, Qt::Key_Escape);
            else if (action == u"close"_s)
                box->close();
            else
                click(box, action);
        });
        QCOMPARE(int(given), answer);
    }
};

QTEST_MAIN(TestMessageBoxAlerts)
#include "tst_messageboxalerts.moc"
