#include "application.h"

#include <main.h>

int main(int argc, char** argv)
{
    TApplication Application(argc, argv);
    Application.setTitle(QStringLiteral("BOOTP Server Tool"));
    TForm1 Form1;
    Form1.show();
    return Application.Run();
}
