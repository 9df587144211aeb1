#pragma once

#include <QApplication>
#include <QString>

// The application object: the title, the event loop, and the standard error
// box for whatever escapes an event handler.
class TApplication {
public:
    TApplication(int& argc, char** argv);
    ~TApplication();

    void setTitle(const QString& title) { title_ = title; }

    int Run();

    // The error box: the message with its final ".", an error icon, OK, and
    // the application's title as caption. Modal; returns when OK is pressed.
    // A COMMAND that mends the error follows on a line of its own, with a
    // button that copies it.
    void ShowException(const QString& message, const QString& command = {});

private:
    QApplication application_;
    QString title_;
};

// What the error box says when the window cannot even be made: the one
// thing that can refuse it is the endpoint's first socket.
QString startupFailureText(const QString& cause);

// The message as the error box shows it: "." appended when its last
// character sorts after ".".
QString errorBoxText(const QString& message);
