/*
 * Presses the start button in a process that may not bind UDP port 67 and compares the error box
 * with the exact text expected for three states of the port opener: without the right, replaceable
 * by other users, and missing. Each data row puts a copy of the built opener, or nothing, at a
 * path passed on through BST_PORT_OPENER. The window is driven twice per row, and where the box
 * ends in a command, that command must equal the one the shell script yields. initTestCase has to
 * pass first, because no refusal comes up where the port can be opened.
 */
#include "app/application.h"
#include "fakes/fixedpowersock.h"
#include "ownnetwork.h"
#include "ownruntimefolder.h"
#include "window/main.h"
#include "windowtesting.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

namespace {

// The command that scripts/run prints for the port opener that
// BST_PORT_OPENER names, or why there is none.
QString scriptsRunCommand()
{
    QProcess bash;
    // Bash takes the argument after the -c string as $0, so the script's path needs no quoting
    // inside the command. The child inherits BST_PORT_OPENER from this process, so the caller must
    // have set it. If opener_has_right succeeds, nothing is printed and the caller's comparison
    // fails.
    bash.start(QStringLiteral("bash"),
               {QStringLiteral("-c"),
                QStringLiteral("source \"$0\" && ! opener_has_right /nonexistent && "
                               "printf %s \"$grant\""),
                QStringLiteral(BST_SOURCE_DIR "/scripts/port-right.sh")});
    if (!bash.waitForFinished(10000))
        return QStringLiteral("(scripts/port-right.sh did not end within 10 s)");
    // Standard error is appended so that a complaint from bash shows in the failed comparison; a
    // matching run must leave it empty.
    return QString::fromLocal8Bit(bash.readAllStandardOutput() + bash.readAllStandardError());
}

} // namespace

// The operator's program without the right to use port 67.
class TestWindowWithoutPrivileges : public QObject {
    Q_OBJECT

    // Its serving notice is its own: a window that really serves is left alone.
    OwnRuntimeFolder runtime;

private slots:
    void initTestCase()
    {
        if (!inOwnNetwork())
            QFAIL(outsideOwnNetwork);
        QVERIFY2(runtime.isValid(), "could not make a runtime folder of the test's own");
        QUdpSocket probe;
        // A bind that succeeds ends the whole run here, as Qt Test skips the other test functions
        // once initTestCase fails.
        if (probe.bind(QHostAddress::AnyIPv4, 67))
            QFAIL("port 67 could be opened: run this through tests/in-own-netns "
                  "--without-privileges");
    }

    // Without the right, the program turns to its port opener; each way that
    // can fail says what to do.
    void permissionDeniedSaysWhatToDo_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("advice");
        const QString refused = QStringLiteral("UDP port 67 cannot be opened: permission denied");
        // The command begins by installing setcap where it is missing.
        const QString setcap = QFileInfo(QStringLiteral("/sbin/setcap")).isExecutable()
                                   ? QString()
                                   : QStringLiteral("apt-get install libcap2-bin && ");
        // One row uses this in mid-sentence. The other starts a sentence with it, so it writes "R"
        // and appends mid(1), turning "run the command" into "Run the command".
        const QString thenAgain =
            QStringLiteral("run the command below as root, then press \"Start service\" again.");
        // The command alone on the last line.
        QTest::newRow("opener without the right")
            << "safe"
            << refused +
                   ". The program opens it through its port opener, which needs the "
                   "right to use it. R" +
                   thenAgain.mid(1) + "\n\n" + setcap +
                   "/sbin/setcap cap_net_bind_service=+ep '%1'";
        QTest::newRow("opener that users can replace")
            << "replaceable"
            << refused +
                   ". The program opens it through its port opener, '%1', which users "
                   "other than root can replace, so it must not be given the right to use "
                   "the port. To install a copy that only root can change, with the right, " +
                   thenAgain + "\n\n" + setcap +
                   "install -D -o root -g root -m 755 '%1' "
                   "'/usr/local/libexec/bootp-server-tool/bootp-port-opener' && /sbin/setcap "
                   "cap_net_bind_service=+ep "
                   "'/usr/local/libexec/bootp-server-tool/bootp-port-opener'";
        // This text has no %1 and no command line, so the test neither fills in a path nor asks
        // the script.
        QTest::newRow("no opener")
            << "missing"
            << refused + ", and the program's port opener (bootp-port-opener) is missing. "
                         "Reinstall the program, or run it as root. Then press \"Start service\" "
                         "again.";
    }

    void permissionDeniedSaysWhatToDo()
    {
        QFETCH(QString, opener);
        QFETCH(QString, advice);
        // A developer without root runs this in a user namespace, where the
        // machine's root owns nothing ("/" too is the overflow user's): no
        // opener there is one that only root can change.
        if (opener == QLatin1String("safe") && QFileInfo(QStringLiteral("/")).ownerId() != 0) {
            // A skipped row does not fail a run, so where CI is "true" the lack of root counts as
            // a failure instead.
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                QFAIL("an opener that only root can change needs root to make");
            QSKIP("an opener that only root can change needs root to make");
        }
        QTemporaryDir folder;
        QVERIFY2(folder.isValid(), "could not make a folder for the port opener");
        QString path = folder.filePath(QStringLiteral("bootp-port-opener"));
        if (opener == QLatin1String("missing")) {
            path = folder.filePath(QStringLiteral("none"));
        } else {
            QVERIFY2(QFile::copy(QStringLiteral(BST_BUILT_PORT_OPENER), path),
                     qPrintable(QStringLiteral("could not copy the built port opener %1 to %2")
                                    .arg(QStringLiteral(BST_BUILT_PORT_OPENER), path)));
            // Whoever may write to and search a folder can rename or delete the files in it,
            // whatever their own modes. The folder gets mode 0703 here, while the other rows keep
            // the owner-only mode that QTemporaryDir gives it.
            if (opener == QLatin1String("replaceable"))
                QVERIFY(QFile::setPermissions(folder.path(),
                                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::WriteOther |
                                                  QFileDevice::ExeOther));
        }
        qputenv("BST_PORT_OPENER", path.toLocal8Bit());

        // These globals outlive the form, so they are reset for each row before a new form is
        // made.
        ServerIP = NewIP = {0, 0, 0, 0};
        TForm1 form(std::make_unique<FixedPowersock>("192.168.1.20"));
        form.show();
        QVERIFY2(QTest::qWaitForWindowExposed(&form),
                 "the window was not shown on the screen within 5 s");
        // arg() warns when a text has no marker, hence the check. One call fills every %1, so the
        // replaceable row gets the path in both places.
        const QString expected = advice.contains(QLatin1String("%1")) ? advice.arg(path) : advice;
        // The second press shows that a refusal leaves the window ready to try again, with the
        // same box, the same button states and still no log line.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const ErrorBox box =
                answerErrorBox([&] { QTest::mouseClick(form.SpeedButton1, Qt::LeftButton); });
            QVERIFY(box.shown);
            QCOMPARE(box.title, QStringLiteral("BOOTP Server Tool"));
            QCOMPARE(box.text, expected);
            QVERIFY(box.plain);
            QCOMPARE(enabledStates(form), idle);
            QCOMPARE(form.messageLog().lineCount(), std::size_t{0});
        }
        // scripts/run gives the very command of the refusal for the same opener.
        if (opener != QLatin1String("missing")) {
            // The command follows the last newline of the expected text, so the last piece of the
            // split is the command alone.
            const QString command = scriptsRunCommand();
            QCOMPARE(expected.split(QLatin1Char('\n')).back(), command);
        }
        qunsetenv("BST_PORT_OPENER");
    }
};

int main(int argc, char** argv)
{
    // Widgets need the application object first, and it is also what sets the error sink to the
    // error box.
    TApplication Application(argc, argv);
    Application.setTitle(QStringLiteral("BOOTP Server Tool"));
    TestWindowWithoutPrivileges test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_without_privileges.moc"
