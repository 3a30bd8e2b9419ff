#include "ServerBase.h"

namespace varnock {

std::u16string ServerBaseFromAddress(std::u16string_view address) {
    constexpr std::size_t kSearchFrom = 8;  // zero-based: position 9
    const std::size_t slash =
        address.size() > kSearchFrom ? address.find(u'/', kSearchFrom) : std::u16string_view::npos;
    if (slash != std::u16string_view::npos) return std::u16string(address.substr(0, slash + 1));
    std::u16string base(address);
    base += u'/';
    return base;
}

std::u16string ServerBaseAfterGo(std::u16string_view typed, std::u16string_view loaded) {
    const bool browserMadeHttp = loaded.starts_with(u"http://") || loaded.starts_with(u"https://");
    if (typed.find(u"://") == std::u16string_view::npos && browserMadeHttp)
        return ServerBaseFromAddress(loaded);
    return ServerBaseFromAddress(typed);
}

}  // namespace varnock
