// Platform file (Linux and systems without their own): in the user's own
// runtime folder, where no other user can put a socket of theirs.
#include "net/localname.h"

#include <QStandardPaths>

namespace platform {

QString userLocalServerName(const QString& name)
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + u'/' + name;
}

} // namespace platform
