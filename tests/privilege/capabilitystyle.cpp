// A style plugin that records the capabilities of the process that loads it,
// then hands over to Fusion.
#include "capabilities.h"

#include <QStyleFactory>
#include <QStylePlugin>

class CapabilityStylePlugin : public QStylePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "capability.json")

public:
    QStyle* create(const QString&) override
    {
        recordCapabilities("style");
        return QStyleFactory::create(QStringLiteral("Fusion"));
    }
};

#include "capabilitystyle.moc"
