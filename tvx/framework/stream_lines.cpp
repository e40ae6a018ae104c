#include "tvx/framework/stream_lines.h"

bool readStreamLine(GenericIORef* stream, char* buffer, int size) {
    if (size < 1) return false;
    buffer[0] = '\0';
    if (!stream || GenericOI_Status(stream) != 0) return false;
    int32_t before = GenericOI_Tell(stream);
    GenericOI_Gets(stream, buffer, size);
    return GenericOI_Tell(stream) != before;
}

bool readStreamLine(GenericIORef* stream, std::string& line) {
    line.clear();
    if (!stream || GenericOI_Status(stream) != 0) return false;
    bool any = false;
    for (int c; (c = GenericOI_Getc(stream)) >= 0;) {
        any = true;
        if (c == '\n') break;
        if (c != '\r') line += char(c);
    }
    return any;
}
