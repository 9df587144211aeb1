#include "window/main.h"

#include "app/application.h"

#include <cstdlib>
#include <exception>

int main(int argc, char** argv)
{
    TApplication Application(argc, argv);
    Application.setTitle(QStringLiteral("BOOTP Server Tool"));
    try {
        TForm1 Form1;
        Form1.show();
        return Application.Run();
    } catch (const std::exception& error) {
        // Without its window the program cannot serve: it says why, also to a
        // terminal, and ends.
        const QString message = startupFailureText(QString::fromUtf8(error.what()));
        qCritical("%s", qPrintable(message));
        Application.ShowException(message);
        return EXIT_FAILURE;
    }
}
