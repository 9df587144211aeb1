#include "app/application.h"

#include "net/descriptors.h"
#include "window/formfont.h"
#include "window/guard.h"
#include "window/logviewaccessible.h"
#include "window/pictures.h"

#include <QAccessible>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>

TApplication::TApplication(int& argc, char** argv) : application_(argc, argv)
{
    QApplication::setApplicationName(QStringLiteral("bootp-server-tool"));
    // Lets the desktop find the installed launcher and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("de.zuk.BootpServerTool"));
    QApplication::setWindowIcon(pictures::applicationIcon());
    // The error box speaks in the window's font.
    QApplication::setFont(formFont());
    // Screen readers read the message log line by line.
    QAccessible::installFactory(logViewAccessible);
    setErrorSink([this](const QString& message, const QString& command) {
        ShowException(message, command);
    });
    platform::reserveDescriptors();
}

TApplication::~TApplication()
{
    setErrorSink({});
    platform::releaseDescriptors();
}

int TApplication::Run()
{
    return QApplication::exec();
}

void TApplication::ShowException(const QString& message, const QString& command)
{
    // The command stands alone on the last line, so that a line copied out
    // of the box, or of a terminal, runs as it is.
    const QString text =
        command.isEmpty() ? errorBoxText(message) : errorBoxText(message) + "\n\n" + command;
    // Also for a terminal, or a desktop's log, where the box cannot be seen.
    qCritical("%s", qPrintable(text));
    // Out of descriptors, the box could not be drawn without these.
    platform::releaseDescriptors();
    QMessageBox box(QMessageBox::Critical, title_, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // The message quotes what the operator typed and what other programs
    // call themselves; left to guess, the box would render "<b>1</b>" bold.
    box.setTextFormat(Qt::PlainText);
    if (!command.isEmpty()) {
        QPushButton* copy = box.addButton(QStringLiteral("Copy command"), QMessageBox::ActionRole);
        // Copying leaves the box open: the operator may want to read on.
        QObject::disconnect(copy, &QAbstractButton::clicked, nullptr, nullptr);
        QObject::connect(copy, &QPushButton::clicked,
                         [command] { QGuiApplication::clipboard()->setText(command); });
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    box.exec();
    platform::reserveDescriptors();
}

QString errorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

QString startupFailureText(const QString& cause)
{
    return QStringLiteral("BOOTP Server Tool cannot start: the system refused it a network "
                          "socket (%1). Close programs you do not need, then start it again")
        .arg(cause);
}
