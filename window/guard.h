#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <utility>

// Every handler is connected through guarded(), so that no C++ exception
// unwinds through Qt's frames: what escapes a handler goes to the error sink,
// which the application object sets to its error box.
using ErrorSink = std::function<void(const QString& message)>;
void setErrorSink(ErrorSink sink);
void reportUnhandled(const QString& message);

// The handler as Qt can connect it: the signal's arguments are handed on to
// it, as many as it takes.
template <typename Handler> auto guarded(Handler handler)
{
    return [handler = std::move(handler)](auto&&... arguments)
               -> decltype(std::declval<const Handler&>()(
                               std::forward<decltype(arguments)>(arguments)...),
                           void()) {
        try {
            handler(std::forward<decltype(arguments)>(arguments)...);
        } catch (const std::exception& error) {
            reportUnhandled(QString::fromUtf8(error.what()));
        } catch (...) {
            reportUnhandled(QStringLiteral("Unexpected error"));
        }
    };
}
