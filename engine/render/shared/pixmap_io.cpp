// Loading and saving by file type, with detection by content.
#include <cstring>
#include <iostream>

#include "engine/render/shared/image_stream.h"
#include "engine/render/shared/pixmap.h"

namespace {

// Seeks back by the number of bytes it got, even on a short read, so the next probe or reader
// starts at the same place.
bool isPNG(GenericIO& stream) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t head[8];
    int32_t got = 0;
    stream.read(head, 8, &got);
    if (got > 0) stream.Seek(-got, 1);
    return got == 8 && std::memcmp(head, kSignature, 8) == 0;
}

// Looks at the last 18 bytes of the stream: the 17 characters of the signature and its closing
// zero. A TGA without this footer is not detected and has to be loaded as kImageTGA. Afterwards
// the stream stands at its absolute start, not where it was before.
bool probeTGA(GenericIO& stream) {
    static const char kSignature[18] = "TRUEVISION-XFILE.";
    bool found = false;
    if (stream.Size() >= 18 && stream.Seek(-18, 2) == 0) {
        uint8_t tail[18];
        found = image_io::readExact(stream, tail, 18) && std::memcmp(tail, kSignature, 18) == 0;
    }
    stream.Seek(0, 0);
    return found;
}

bool probeBMP(GenericIO& stream) {
    uint8_t head[2];
    int32_t got = 0;
    stream.read(head, 2, &got);
    if (got > 0) stream.Seek(-got, 1);
    return got == 2 && head[0] == 'B' && head[1] == 'M';
}

}  // namespace

bool Pixmap::load(GenericIO& stream, int fileType, uint32_t loadFlags, int targetFormat) {
    switch (fileType) {
    // The two-letter BMP test is the easiest to match by chance; it runs only after the longer
    // signatures have failed.
    case kImageDetect:
        if (isPNG(stream)) return readPNG(stream, loadFlags, targetFormat);
        if (probeTGA(stream)) return readTGA(stream, loadFlags, targetFormat);
        if (probeBMP(stream)) return readBMP(stream, loadFlags, targetFormat);
        return false;
    case kImageBMP:
        return readBMP(stream, loadFlags, targetFormat);
    case kImagePNG:
        return readPNG(stream, loadFlags, targetFormat);
    case kImageTGA:
        return readTGA(stream, loadFlags, targetFormat);
    default:
        return false;
    }
}

bool Pixmap::save(GenericIO& stream, int fileType, uint32_t saveFlags, int targetFormat) {
    if (fileType == kImageBMP) return writeBMP(stream, saveFlags, targetFormat);
    if (fileType == kImagePNG) std::cerr << "PNG writing not currently supported." << std::endl;
    return false;
}
