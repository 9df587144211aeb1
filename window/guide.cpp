/*
 * Finds the operator's guide and shows it, and words the version and About texts. The path
 * guideFile() picks is checked again by openGuide() before the desktop gets it. Both of its
 * failures, and showAbout(), end in one modal box that returns once closed.
 */
#include "window/guide.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace {

QString besideTheProgram()
{
    // Qt takes this folder from the running application, so the working directory does not matter.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("README.txt"));
}

void tell(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("BOOTP Server Tool"), text,
                    QMessageBox::Ok, parent);
    // Left to detect the format, Qt could take a path or version holding tags for rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

QString programVersion()
{
    return QStringLiteral(BST_VERSION);
}

QString shortVersion()
{
    // Cuts at the first ".g": "1.2.0+14.gabc" gives "1.2.0+14", and "1.2.0" stays whole.
    return programVersion().section(QStringLiteral(".g"), 0, 0);
}

QString guideFile()
{
    // Order decides: the copy beside the program wins over the packaged one.
    for (const QString& file : {besideTheProgram(), QStringLiteral(BST_GUIDE_FILE)}) {
        if (!file.isEmpty() && QFileInfo(file).isFile())
            return file;
    }
    return {};
}

void openGuide(QWidget* parent, const QString& file)
{
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        const QString packaged = QStringLiteral(BST_GUIDE_FILE);
        tell(parent, QStringLiteral("The operator's guide is not on this PC. It comes with the "
                                    "program as README.txt: in the zip and in the installed "
                                    "program's folder on Windows") +
                         (packaged.isEmpty()
                              ? QStringLiteral(".")
                              : QStringLiteral(", and as ") + QDir::toNativeSeparators(packaged) +
                                    QStringLiteral(" with the Debian package.")));
        return;
    }
    // fromLocalFile() keeps a "#" in the path from starting a URL fragment.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
        tell(parent, QStringLiteral("No program to show text files opened the operator's "
                                    "guide. Open it with a text editor: ") +
                         QDir::toNativeSeparators(file));
}

void showAbout(QWidget* parent)
{
    // One arg() call fills both places, so a "%2" within the version stays text.
    tell(parent, QStringLiteral("BOOTP Server Tool %1\n\nGives a zuk box its IPv4 address over "
                                "BOOTP.\n\nMIT licence. Built with Qt %2.")
                     .arg(programVersion(), QString::fromLatin1(qVersion())));
}
