// Platform file (Windows): a pipe name per user, in the user's session.
#include "net/localname.h"

namespace platform {

QString userLocalServerName(const QString& name)
{
    return name + u'-' + qEnvironmentVariable("USERNAME");
}

} // namespace platform
