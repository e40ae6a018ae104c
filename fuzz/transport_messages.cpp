// Hostile datagrams and mailslot messages against listening transports, and
// address texts through the address record and both transports' parses.
// Input: a mode byte, then records of a 16-bit length and that many bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/wire/idp_mailslot_transport.h"
#include "engine/wire/idp_mailslots.h"
#include "engine/wire/idp_udp_transport.h"
#include "platform/process.h"

namespace {

constexpr const char* kApp = "fuzzapp";

struct Setup {
    Setup() {
        plat::wsaStartup(0x0101);
        raw = plat::socket(plat::kAfInet, plat::kSockDgram, plat::kIpProtoUdp);
        uint8_t a[16] = {2, 0, 0, 0, 127, 0, 0, 1};
        plat::bind(raw, a, 16);
        int n = 16;
        plat::getsockname(raw, a, &n);
        // The server takes the next port up; retry until one binds.
        for (int port = (a[2] << 8 | a[3]) + 1; port < 65535; ++port) {
            std::string at = "127.0.0.1:" + std::to_string(port);
            url = URL::fromParts(kApp, nullptr, nullptr, at.c_str());
            if (udp.listen(url, 0)) {
                udpPort = port;
                break;
            }
        }
        udp.setMaxConnections(4);
        udp.setPassword("pw");
        number = 500000 + plat::processId() % 100000;
        slotUrl = URL::fromParts(kApp, nullptr, nullptr, ("localhost:" + std::to_string(number)).c_str());
        local.listen(slotUrl, 0);
        local.setMaxConnections(4);
        writer = plat::openMailslot(idp_ms::name(number).c_str());
    }

    idp_UDPTransport udp{kApp};
    idp_MailSlotTransport local{kApp};
    URL url, slotUrl;
    plat::Socket raw = plat::kInvalidSocket;
    plat::MailslotHandle writer = plat::kInvalidMailslot;
    int udpPort = 0;
    uint32_t number = 0;
};

Setup& setup() {
    static Setup* s = new Setup;
    return *s;
}

std::vector<std::string> records(const uint8_t* data, size_t size) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i + 2 <= size) {
        size_t n = size_t(data[i]) | size_t(data[i + 1]) << 8;
        i += 2;
        if (n > size - i) n = size - i;
        out.emplace_back(reinterpret_cast<const char*>(data + i), n);
        i += n;
    }
    return out;
}

// Drains whatever the transports accepted, so that state stays small.
void drain(Setup& s) {
    for (int k = 0; k < 8; ++k) {
        std::unique_ptr<idp_Connection> a(s.udp.accept(s.url));
        std::unique_ptr<idp_Connection> b(s.local.accept(s.slotUrl));
        if (a) while (a->receive()) {}
        if (b) while (b->receive()) {}
        if (!a && !b) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Setup& s = setup();
    std::vector<std::string> parts = records(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            uint8_t to[16] = {2, 0, uint8_t(s.udpPort >> 8), uint8_t(s.udpPort), 127, 0, 0, 1};
            for (const std::string& p : parts) plat::sendto(s.raw, p.data(), int(p.size()), 0, to, 16);
            s.udp.poll();
            break;
        }
        case 1: {
            uint32_t me = plat::processId();
            for (std::string p : parts) {
                // Mostly honest sender numbers, so that messages get past the
                // sender check and into the transport.
                if (p.size() >= 4 && (p[0] & 1)) {
                    for (int i = 0; i < 4; ++i) p[size_t(i)] = char(me >> (8 * i));
                }
                uint32_t written = 0;
                plat::writeMailslot(s.writer, p.data(), uint32_t(p.size()), &written);
            }
            s.local.poll();
            break;
        }
        default: {
            for (const std::string& p : parts) {
                URL u;
                u.parse(p.c_str());
                URL copy = u.withoutTransport();
                std::unique_ptr<idp_Connection> c(s.local.connect(copy));
                // Only dotted hosts reach the UDP parse: no name look-ups.
                if (!u.address) continue;
                std::string host(u.address);
                host = host.substr(0, host.find(':'));
                uint32_t ip;
                if (host == "*" || plat::inetAddr(host.c_str(), ip))
                    std::unique_ptr<idp_Connection>(s.udp.connect(u)).reset();
            }
            break;
        }
    }
    drain(s);
    return 0;
}
