#pragma once

// Where a local server (QLocalServer) that only this user may reach lives.
// Each system answers in a platform file of its own (localname_*.cpp, chosen
// in CMakeLists.txt); the plain one uses the user's runtime folder.

#include <QString>

namespace platform {

// The full name for a local server called NAME, of this user alone.
QString userLocalServerName(const QString& name);

} // namespace platform
