// Platform file (Linux): the window's end of the port opener. It starts the
// opener and takes the opened socket from its answer.
#include "net/opener/protocol.h"
#include "net/portopener.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

struct SpawnedOpener {
    // The system's error number; 0 when the opener runs.
    int error = 0;
    // This end of the socket pair.
    int channel = -1;
    pid_t child = 0;
};

SpawnedOpener spawnOpener(const std::string& path)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return {errno};
    // dup2 onto itself would keep close-on-exec, so the opener's end must
    // not already be the descriptor it is given as.
    if (pair[1] == opener::windowDescriptor) {
        pair[1] = fcntl(opener::windowDescriptor, F_DUPFD_CLOEXEC, opener::windowDescriptor + 1);
        close(opener::windowDescriptor);
        if (pair[1] < 0) {
            close(pair[0]);
            return {errno};
        }
    }

    // The opener gets its end, and no environment: nothing of this process
    // can steer it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], opener::windowDescriptor);
    char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
    char* const environment[] = {nullptr};
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, path.c_str(), &actions, nullptr, arguments, environment);
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    if (spawned != 0) {
        close(pair[0]);
        return {spawned};
    }
    return {0, pair[0], child};
}

// The opener's one answer on CHANNEL; a missing or short one, or an open
// port without its socket, is an input/output error.
OpenedPort receiveAnswer(int channel)
{
    OpenedPort opened{EIO};
    opener::Answer error = EIO;
    iovec part{&error, sizeof error};
    alignas(cmsghdr) char attached[opener::attachedSpace] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = attached;
    message.msg_controllen = sizeof attached;
    pollfd answer{channel, POLLIN, 0};
    // The opener answers at once; a few seconds cover a loaded machine.
    if (poll(&answer, 1, 5000) == 1 &&
        recvmsg(channel, &message, MSG_CMSG_CLOEXEC) == sizeof error) {
        opened.error = error;
        const cmsghdr* header = CMSG_FIRSTHDR(&message);
        if (error == 0 && header && header->cmsg_type == SCM_RIGHTS) {
            int descriptor = -1;
            std::memcpy(&descriptor, CMSG_DATA(header), sizeof descriptor);
            opened.descriptor = descriptor;
        } else if (error == 0) {
            opened.error = EIO;
        }
    }
    return opened;
}

} // namespace

OpenedPort runPortOpener(const PortOpener& opener)
{
    const SpawnedOpener spawned = spawnOpener(opener.path);
    if (spawned.error != 0)
        return {spawned.error};
    const OpenedPort opened = receiveAnswer(spawned.channel);
    close(spawned.channel);
    int status = 0;
    waitpid(spawned.child, &status, 0);
    return opened;
}

void closeDescriptor(std::intptr_t descriptor)
{
    close(static_cast<int>(descriptor));
}

} // namespace platform
