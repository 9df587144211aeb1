#pragma once

// A test's own place for the serving notice, so that it neither hears nor
// replaces the notice of a window that really serves on this machine. Linux
// keeps the notice in the runtime folder; Windows names its pipe after the
// user, so there a test takes a user name of its own.

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

class OwnRuntimeFolder {
public:
    OwnRuntimeFolder() : before_(qgetenv(variable)), wasSet_(qEnvironmentVariableIsSet(variable))
    {
#if defined(Q_OS_WIN)
        qputenv(variable,
                before_ + "-test-" + QByteArray::number(QCoreApplication::applicationPid()));
#else
        qputenv(variable, QFile::encodeName(folder_.path()));
#endif
    }
    ~OwnRuntimeFolder()
    {
        if (wasSet_)
            qputenv(variable, before_);
        else
            qunsetenv(variable);
    }
    OwnRuntimeFolder(const OwnRuntimeFolder&) = delete;
    OwnRuntimeFolder& operator=(const OwnRuntimeFolder&) = delete;

    bool isValid() const
    {
        return folder_.isValid();
    }
    // Where the notice is looked for, for a failure's message.
    QString place() const
    {
#if defined(Q_OS_WIN)
        return QStringLiteral("the pipe of user name ") + qEnvironmentVariable(variable);
#else
        return QStringLiteral("runtime folder ") + folder_.path();
#endif
    }

private:
#if defined(Q_OS_WIN)
    static constexpr const char* variable = "USERNAME";
#else
    static constexpr const char* variable = "XDG_RUNTIME_DIR";
#endif
    const QByteArray before_;
    const bool wasSet_;
    QTemporaryDir folder_;
};
