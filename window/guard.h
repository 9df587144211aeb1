#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

// An error that a command mends: the error box shows the command on a line
// of its own, as it is to be pasted, and offers to copy it.
class ErrorWithCommand : public std::runtime_error {
public:
    ErrorWithCommand(const std::string& message, std::string command)
        : std::runtime_error(message), command_(std::move(command))
    {
    }
    const std::string& command() const { return command_; }

private:
    std::string command_;
};

// Every handler is connected through guarded(), so that no C++ exception
// unwinds through Qt's frames: what escapes a handler goes to the error sink,
// which the application object sets to its error box.
using ErrorSink = std::function<void(const QString& message, const QString& command)>;
void setErrorSink(ErrorSink sink);
void reportUnhandled(const QString& message, const QString& command = {});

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
        } catch (const ErrorWithCommand& error) {
            reportUnhandled(QString::fromUtf8(error.what()),
                            QString::fromStdString(error.command()));
        } catch (const std::exception& error) {
            reportUnhandled(QString::fromUtf8(error.what()));
        } catch (...) {
            reportUnhandled(QStringLiteral("Unexpected error"));
        }
    };
}
