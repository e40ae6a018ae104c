#pragma once
// The loose fields of the damage code's saved records: little-endian
// floats, doubles and bytes, zigzag varints, names as an unsigned varint
// length and the bytes, and joint poses. Every read says whether it got its
// bytes; a name longer than the longest a type may have, or than the bytes
// left, is refused.
#include <cstdint>
#include <string>

#include "tvx/effects/save_chunks.h"
#include "tvx/framework/quaternion.h"

namespace combat_records {

// A type's name is at most this long, so that a saved one always reads
// back into the 256 bytes its readers keep.
constexpr size_t kMaxName = 255;

void writeFloat(SaveChunkWriter& out, float value);
void writeDouble(SaveChunkWriter& out, double value);
void writeByte(SaveChunkWriter& out, uint8_t value);
void writeName(SaveChunkWriter& out, const std::string& name);
void writePose(SaveChunkWriter& out, const JointPose& pose);

bool readFloat(SaveChunkReader& in, float& value);
bool readDouble(SaveChunkReader& in, double& value);
bool readByte(SaveChunkReader& in, uint8_t& value);
// A zigzag varint of at most five bytes.
bool readSigned(SaveChunkReader& in, int32_t& value);
bool readName(SaveChunkReader& in, std::string& name);
bool readPose(SaveChunkReader& in, JointPose& pose);

}  // namespace combat_records
