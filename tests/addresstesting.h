#pragma once

#include "bootp/address.h"

#include <QMetaType>
#include <QTest>

Q_DECLARE_METATYPE(TAddressBytes)

// Failures name the address, not just "not the same".
namespace QTest {
template <> inline char* toString(const TAddressBytes& address)
{
    return qstrdup(bootp::TranslateToStringAdress(address).c_str());
}
} // namespace QTest
