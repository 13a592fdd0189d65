#pragma once

// The error window "Fatal Error": shows the report of a runtime exception, copies it to the
// clipboard and ends the program. Modal to the whole program but never waited for: the program
// keeps handling calls while it is up. Closing it ends the program; the settings are not written.

#include "records/RuntimeException.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The canvas that paints the platform's caution icon at its top-left corner.
class ErrorPictCanvas : public QWidget
{
    Q_OBJECT

public:
    explicit ErrorPictCanvas(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class wRTError : public QWidget
{
    Q_OBJECT

public:
    // Creates the window centred on the main screen and shows it.
    explicit wRTError(QWidget *parent = nullptr);

    // The report last composed by ShowError; what Copy to Clipboard copies.
    QString s;

    // Composes the report afresh into `s` and shows it in efErrorField.
    void ShowError(const QString &kindText, const QString &location, const RuntimeExceptionInfo &exception);

    void pbCopy_Action();
    void pbQuit_Action();

    // Ends the program when the window closes; by default QCoreApplication::exit(0). Tests replace it.
    std::function<void()> Quit;

    QPushButton *pbQuit;
    QPushButton *pbCopy;
    QPlainTextEdit *efErrorField;
    QLabel *stErrorMessage;
    ErrorPictCanvas *ErrorPict;

    // The request text below the report, naming the support address twice.
    static QString RequestText();
    // "RingmarkX v <version> (build <build number>)", the report's version line.
    static QString VersionLine();

protected:
    void closeEvent(QCloseEvent *event) override;
};
