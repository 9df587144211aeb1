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

void reportUnhandled(const QString& message)
{
    if (sink())
        sink()(message);
    else
        qWarning().noquote() << message;
}
