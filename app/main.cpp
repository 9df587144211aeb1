#include "window/main.h"

#include "app/application.h"
#include "net/descriptors.h"
#include "net/powersock.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv)
{
    // Qt's X11 painting takes a descriptor for each window's shared memory
    // and, refused one, waits for it for ever: a window that is never drawn
    // and a program that no longer answers. Short of descriptors, it sends
    // the pictures over its connection instead.
    if (platform::fewDescriptorsAllowed() && !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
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
        // Without its window the program cannot serve: it says why (the box
        // says it to a terminal too), and ends.
        Application.ShowException(startupFailureText(QString::fromUtf8(error.what())));
        return EXIT_FAILURE;
    }
}
