/*
 * Holds the one process-wide sink for errors that escape handlers, and falls back to Qt's warning
 * log while none is set.
 */
#include "window/guard.h"

#include <QDebug>

namespace {
ErrorSink& sink()
{
    static ErrorSink errorSink;
    return errorSink;
}
} // namespace

void setErrorSink(ErrorSink newSink)
{
    sink() = std::move(newSink);
}

void reportUnhandled(const QString& message, const QString& command)
{
    if (sink())
        sink()(message, command);
    else if (command.isEmpty())
        qWarning().noquote() << message;
    else
        qWarning().noquote() << message + QLatin1Char('\n') + command;
}
