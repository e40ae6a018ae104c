#include "engine/wire/idp_open_transport.h"

#include <cstring>

#include "engine/runtime/shared/text_compare.h"
#include "engine/wire/url.h"

idp_OpenTransport::idp_OpenTransport(const char* applicationName)
    : applicationName_(applicationName ? applicationName : "") {}

void idp_OpenTransport::setPassword(const char* text) {
    hasPassword_ = text && *text;
    passwordDigest_ = hasPassword_ ? idp_DigestBuilder().add(text, std::strlen(text)).finish() : idp_Digest{};
}

idp_Ref<idp_Buffer> idp_OpenTransport::newBuffer(idp_Connection*, int length) {
    return idp_newHeadroomBuffer(length);
}

bool idp_OpenTransport::addressesUs(const URL& url, const char* transportName) const {
    if (url.scheme && applicationName_ != url.scheme) return false;
    if (!url.address) return false;
    return !url.transport || textCompareNoCase(url.transport, transportName) == 0;
}

std::string idp_OpenTransport::hostOf(const char* address) {
    const char* colon = std::strchr(address, ':');
    return colon ? std::string(address, colon) : std::string(address);
}

void idp_OpenTransport::copyPeerName(const char* name, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    size_t n = std::strlen(name);
    if (n > size_t(size - 1)) n = size_t(size - 1);
    std::memcpy(buffer, name, n);
    buffer[n] = '\0';
}
