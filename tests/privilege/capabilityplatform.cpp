// A platform plugin that records the capabilities of the process that loads
// it; it provides no platform, so the program ends right after.
#include "capabilities.h"

#include <qpa/qplatformintegrationplugin.h>

class CapabilityPlatformPlugin : public QPlatformIntegrationPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QPlatformIntegrationFactoryInterface_iid FILE "capability.json")

public:
    QPlatformIntegration* create(const QString&, const QStringList&) override
    {
        recordCapabilities("platform");
        return nullptr;
    }
};

#include "capabilityplatform.moc"
