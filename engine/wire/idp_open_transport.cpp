#include "engine/wire/idp_open_transport.h"

#include <cstring>

idp_OpenTransport::idp_OpenTransport(const char* applicationName)
    : applicationName_(applicationName ? applicationName : "") {}

void idp_OpenTransport::setPassword(const char* text) {
    hasPassword_ = text && *text;
    passwordDigest_ = hasPassword_ ? idp_DigestBuilder().add(text, std::strlen(text)).finish() : idp_Digest{};
}

idp_Ref<idp_Buffer> idp_OpenTransport::newBuffer(idp_Connection*, int length) {
    return idp_newHeadroomBuffer(length);
}
