#include "window/main.h"

#include "app/application.h"
#include "net/powersock.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv)
{
    TApplication Application(argc, argv);
    Application.setTitle(QStringLiteral("BOOTP Server Tool"));
    try {
        const int status = [&] {
            TForm1 Form1;
            Form1.show();
            return Application.Run();
        }();
        // The window is gone and the port with it. A host-name lookup that a
        // silent name server holds would keep the process on, unseen, for
        // up to its resolver's whole wait; there is nothing left to save.
        if (TPowersock::lookupUnderway()) {
            std::fflush(nullptr);
            std::_Exit(status);
        }
        return status;
    } catch (const std::exception& error) {
        // Without its window the program cannot serve: it says why, also to a
        // terminal, and ends.
        const QString message = startupFailureText(QString::fromUtf8(error.what()));
        qCritical("%s", qPrintable(message));
        Application.ShowException(message);
        return EXIT_FAILURE;
    }
}
