// Plays a journal back through the engine's journaled call sites, in the
// order that a list of operations gives, or through the entry's parameter
// record; the process ends as playback ends it (0 at the end of the data,
// 1 for a damaged journal). The fuzz target journal_playback runs it.
//   journal_player OPERATIONS JOURNAL
#include <cstdio>
#include <vector>

#include "engine/runtime/clock.h"
#include "engine/runtime/disk_space.h"
#include "engine/wire/idp_mailslots.h"
#include "engine/wire/idp_sockets.h"
#include "vorn2/journal.h"
#include "vorn2/runtime.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::vector<unsigned char> ops;
    if (std::FILE* f = std::fopen(argv[1], "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) ops.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
    }
    if (ops.empty()) {
        char run[] = "run", jp[] = "--jp", game[] = "--game", name[] = "nosuchgame";
        char* list[] = {run, jp, argv[2], game, name, nullptr};
        vorn2_main(5, list);
        return 0;
    }
    if (!jopen(argv[2], 0)) return 2;
    uint8_t address[16] = {};
    int length = 16;
    char buffer[64];
    for (int round = 0; round < 8; ++round) {
        for (unsigned char op : ops) {
            switch (op % 14) {
            case 0: u_Clock_sample(op % 3); break;
            case 1: idp_ws::recvfrom(3, buffer, sizeof buffer, address, &length), length = 16; break;
            case 2: {
                plat::HostRecord h;
                idp_ws::gethostbyname("peer", h);
                break;
            }
            case 3: {
                plat::ServiceRecord s;
                idp_ws::getservbyname("peer", "udp", s);
                break;
            }
            case 4: {
                plat::SocketSet read, except;
                read.sockets[read.count++] = 3;
                except.sockets[except.count++] = 3;
                plat::Timeout zero;
                idp_ws::select(&read, nullptr, &except, &zero);
                break;
            }
            case 5: idp_ws::getsockname(3, address, &length), length = 16; break;
            case 6: {
                uint32_t pending = 0;
                idp_ws::ioctlsocket(3, plat::kFionread, &pending);
                break;
            }
            case 7: idp_ws::sendto(3, buffer, 8, address, 16); break;
            case 8: idp_ws::socket(plat::kAfInet, plat::kSockDgram, plat::kIpProtoUdp); break;
            case 9: idp_ws::lastError(); break;
            case 10: {
                uint32_t size = 0;
                idp_ms::nextSize(plat::MailslotHandle(3), &size);
                break;
            }
            case 11: {
                uint32_t count = 0;
                idp_ms::read(plat::MailslotHandle(3), buffer, sizeof buffer, &count);
                break;
            }
            case 12: {
                plat::DiskSpace disk;
                journaledDiskSpace(disk);
                break;
            }
            case 13: idp_ms::open(op); break;
            }
        }
    }
    jclose();
    return 0;
}
