// Plays a journal back through the engine's journaled call sites, in the
// order that a list of operations gives, or through the entry's parameter
// record; the process goes on past the end of the data as a frame would
// and answers 0 for a run to the end of the data, 1 for a damaged journal.
// The fuzz target journal_playback runs it.
//   journal_player OPERATIONS JOURNAL
//   journal_player --serve IN OUT    each line "OPERATIONS JOURNAL" read from
//                                    channel end IN is played in a copy of
//                                    the process, whose exit code is written
//                                    to channel end OUT: the engine starts
//                                    once only.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/runtime/clock.h"
#include "engine/runtime/disk_space.h"
#include "engine/wire/idp_mailslots.h"
#include "engine/wire/idp_sockets.h"
#include "platform/device_forms.h"
#include "platform/platform.h"
#include "vorn2/journal.h"
#include "vorn2/runtime.h"

namespace {

int play(const char* opsPath, char* journalPath) {
    std::vector<unsigned char> ops;
    if (std::FILE* f = std::fopen(opsPath, "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) ops.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
    }
    if (ops.empty()) {
        char run[] = "run", jp[] = "--jp", game[] = "--game", name[] = "nosuchgame";
        char* list[] = {run, jp, journalPath, game, name, nullptr};
        return vorn2_main(5, list) == 1 ? 1 : 0;
    }
    if (!jopen(journalPath, 0)) return 2;
    uint8_t address[16] = {};
    int length = 16;
    char buffer[64];
    // A round of the operations stands for a frame: the one in which the
    // data ends runs to its end.
    for (int round = 0; round < 8 && jplaybackEnd() == kPlaybackGoing; ++round) {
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
    const bool damaged = jplaybackEnd() == kPlaybackDamaged;
    jclose();
    return damaged ? 1 : 0;
}

// One request line, without its end; false at the end of the channel or
// for a line longer than any request.
bool readLine(int in, std::string& line) {
    line.clear();
    for (char c;;) {
        if (plat::readChannel(in, &c, 1) != 1 || line.size() > 4096) return false;
        if (c == '\n') return true;
        line += c;
    }
}

int serve(int in, int out) {
    for (std::string text; readLine(in, text);) {
        size_t blank = text.find(' ');
        if (blank == std::string::npos) return 2;
        std::string ops = text.substr(0, blank), journal = text.substr(blank + 1);
        plat::Process copy;
        switch (plat::forkProcess(copy)) {
        // exit, not _exit: the sanitizers' leak check runs at exit.
        case plat::ForkSide::copy: std::exit(play(ops.c_str(), journal.data()));
        case plat::ForkSide::failed: return 2;
        case plat::ForkSide::original: break;
        }
        int code = plat::waitProcess(copy);
        if (code < 0) return 2;
        std::string reply = std::to_string(code) + "\n";
        if (!plat::writeChannel(out, reply.data(), reply.size())) return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A journal may name a real game module (the default game "tvx" is
    // one): it plays headless, without a window or GL, so that its run
    // ends with the journal's data.
    plat::selectDeviceForm(plat::DeviceForm::null);
    if (argc == 4 && std::string(argv[1]) == "--serve") return serve(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc != 3) return 2;
    return play(argv[1], argv[2]);
}
