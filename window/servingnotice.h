#pragma once

#include <QObject>

#include <optional>

class QLocalServer;

// While a window serves, it answers other windows of the same user that ask
// who holds port 67: the system cannot always tell them (Linux shows no
// process's descriptors to other users, and none of a privileged one's).
class ServingNotice : public QObject {
    Q_OBJECT

public:
    explicit ServingNotice(QObject* parent = nullptr);

    // From now on, answers with this process's id.
    void serve();
    // Answers no more: the port is given back.
    void stop();

    // The process id of another window of this user that serves, if one
    // answers within a moment.
    static std::optional<qint64> otherWindow();

private:
    QLocalServer* server_ = nullptr;
};
