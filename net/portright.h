#pragma once

// Whether the system keeps low ports for programs with a right to them. Each
// system answers in a platform file of its own (portright_*.cpp, chosen in
// CMakeLists.txt); the plain one gives the Unix rule.

namespace platform {

// True where ports below 1024 are kept for privileged programs; false on
// Windows, which needs no right for the port itself, so that a refusal
// there means a policy or a security program forbids it.
bool lowPortsNeedRight();

} // namespace platform
