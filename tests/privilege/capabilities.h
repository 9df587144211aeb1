#pragma once

#include <QByteArray>
#include <QFile>

// Appends "ROAD CapEff CapPrm" of the process that loaded the plugin to the
// file that BST_CAPABILITY_RECORD names.
inline void recordCapabilities(const char* road)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return;
    QByteArray line = road;
    for (const QByteArray& field : status.readAll().split('\n')) {
        if (field.startsWith("CapEff:") || field.startsWith("CapPrm:"))
            line += ' ' + field.simplified().replace(": ", "=").replace(":", "=");
    }
    QFile record(qEnvironmentVariable("BST_CAPABILITY_RECORD"));
    if (record.open(QIODevice::Append))
        record.write(line + '\n');
}
