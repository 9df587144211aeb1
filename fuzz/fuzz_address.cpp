// Any text given to the address conversion: it converts to a whole address
// that formats back to the same octets, or it raises and leaves the target
// as it was. Nothing else may happen.

#include "bootp/address.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace bootp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr TAddressBytes before = {9, 8, 7, 6};
    TAddressBytes target = before;
    try {
        TranslateToByteAdress(text, target);
    } catch (const ConversionError&) {
        if (target != before)
            std::abort();
        return 0;
    }
    TAddressBytes again = before;
    TranslateToByteAdress(TranslateToStringAdress(target), again);
    if (again != target)
        std::abort();
    return 0;
}
