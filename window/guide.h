#pragma once

#include <QString>

class QWidget;

// The program's version, as its package names it.
QString programVersion();
// The same without the commit it was built from, for the status bar: "1.2.0",
// "1.2.0+14" fourteen commits after it.
QString shortVersion();

// The operator's guide that ships with the program: README.txt beside the
// program, as in the zip and the installer's folder, or where the system's
// package puts it. Empty where neither is there.
QString guideFile();

// Opens the guide FILE (guideFile()) with the system's viewer for text, or,
// where it is missing or nothing opens it, says where it is found.
void openGuide(QWidget* parent, const QString& file);

// The program's name, version, purpose and licence.
void showAbout(QWidget* parent);
