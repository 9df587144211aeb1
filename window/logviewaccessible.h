#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// Screen readers see the log view as a list whose items are its lines.
QAccessibleInterface* logViewAccessible(const QString& className, QObject* object);
