#pragma once
// The framework's stateless helpers: vector angles and distances, value
// ranges, text conversions, and the shared constants set up when the game
// module starts (a sine table in whole degrees, identities, axes). Angles
// are in radians. Where a division has no value (a zero vector's angle or
// length, a degenerate plane, line or circle), each helper gives the
// defined answer its comment names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/runtime/shared/ref_string.h"
#include "tvx/framework/quaternion.h"
#include "vorn2/multifile.h"

class CSystem;

class Tools {
public:
    virtual ~Tools();

    // Fills the shared constants; the module's start calls it first.
    static void init();
    // sin of a whole number of degrees from the table; any argument is
    // taken modulo 360.
    static float sinDegrees(std::int64_t degrees);
    static const mat3& identityMatrix() { return identityMatrix_; }
    static const Quaternion& identityQuaternion() { return identityQuaternion_; }
    // The shared axes (1, 0, 0), (0, 0, 1) and (0, 1, 0).
    static const vec3& axisX() { return axes_[0]; }
    static const vec3& axisZ() { return axes_[1]; }
    static const vec3& axisY() { return axes_[2]; }
    // The rotation whose columns are (1, 0, 0), (0, 0, −1), (0, 1, 0): a
    // camera frame's X right, Y down, Z forward looking north in a world
    // with Z up; −90° about X.
    static const Quaternion& viewRotation() { return viewRotation_; }

    // Geometry. A zero vector's angle to anything is 0 (its cosine 1).
    static float cosAngle(const vec3& a, const vec3& b);
    static float angleBetween(const vec3& a, const vec3& b);
    static float angleBetween2D(const vec3& a, const vec3& b);
    // The angle with the components along `axis` (0 X, 1 Y, 2 Z) dropped.
    static float angleInPlane(vec3 a, vec3 b, int axis);
    // The angle from a to b, negative when a × b points against `axis`.
    static float signedAngleAround(vec3 a, vec3 b, vec3 axis);
    // Strictly below 90°.
    static bool isAngleAcute(const vec3& a, const vec3& b);
    // a reaches strictly farther than b along dir.
    static bool isFartherAlong(const vec3& a, const vec3& b, const vec3& dir);
    // origin + dir·(distance/|dir|); the origin for a zero dir.
    static void pointAlong(vec3& out, const vec3& dir, const vec3& origin, float distance);
    // False, v unchanged, when |v| is 0.
    static bool setLength(vec3& v, float length);
    // v without its component along axis; v itself for a zero axis.
    static void removeComponent(vec3& out, const vec3& v, const vec3& axis);
    // Signed distance (p·n + d)/|n|; p·n + d for a zero normal.
    static float planeDistance(const vec3& p, const plane3& plane);
    // Distance from p to the line through the segment; to its start point
    // when the segment has no length.
    static float distanceToLine(const segment3& line, const vec3& p);
    // In the XY plane, from p to the line through q along dir; to q when dir
    // has no XY length.
    static float distanceToLine2D(const vec3& dir, const vec3& p, const vec3& q);
    static void perpendicularAxes(const vec3& dir, vec3& out1, vec3& out2);
    // Circles as (centre x, centre y, radius) in the XY plane. False when
    // they do not cross: centres farther apart than the radii's sum, one
    // circle inside the other, or the same centre.
    static bool circleIntersection2D(const vec3& c0, const vec3& c1, vec3& out1, vec3& out2);
    // A pose relative to a coordinate system into world space: rotation and
    // position of `out` are set, its other fields stay.
    static void localPoseToWorld(CSystem& system, const JointPose& pose, JointPose& out);

    // Values. in0 maps to out0 and in1 to out1; `clamp` keeps the result in
    // the output range. in0 itself when in0 equals in1.
    static float remap(float x, float in0, float in1, float out0, float out1, bool clamp);
    // False when b² − 4ac < −0.001. With a = 0 the one root of the linear
    // equation goes to both (false when b is 0 too).
    static bool quadraticRoots(float a, float b, float c, float& r1, float& r2);
    // low + (high − low)·u with u in [0, 1) from the shared generator; high
    // without a draw when the ends are equal.
    static float randomRange(float low, float high);

    // Description-file values. At least 3 (4) comma-separated whole numbers
    // (atoi's reading, held inside 32 bits); false, out unchanged, with
    // fewer.
    static bool parseIntVector(const char* text, vec3& out);
    static bool parseInts3(const char* text, std::int32_t* out);
    static bool parseInts4(const char* text, std::int32_t* out);
    // One value sets both ends, two or more the first two; none leaves them.
    static void parseFloatRange(float& low, float& high, const char* text);
    // The ends as parseFloatRange reads them (the current ones without a
    // value), each times the factor, truncated into 32 bits.
    static void parseIntRange(std::int32_t& low, std::int32_t& high, float factor, const char* text);

    // INI values, the default where section or key is missing; `refresh`
    // forgets any cached copy of the file first.
    static std::int32_t iniGetInt(const char* section, const char* key, std::int32_t fallback, const char* file,
                                  bool refresh);
    static float iniGetFloat(const char* section, const char* key, float fallback, const char* file, bool refresh);
    static std::string iniGetString(const char* section, const char* key, const char* fallback, const char* file,
                                    bool refresh);
    // Up to three whole numbers, missing ones 0.
    static vec3 iniGetVector(const char* section, const char* key, const vec3& fallback, const char* file,
                             bool refresh);
    // A new temporary file (prefix "G") with the entry's bytes; "" when the
    // entry is missing or no file could be made. The caller removes it.
    static std::string extractToTempFile(MultiFileRef* archive, const char* entry);
    // INI values of an archive entry, through a temporary file removed
    // after; the default without the entry.
    static std::int32_t archiveIniGetInt(MultiFileRef* archive, const char* entry, const char* section,
                                         const char* key, std::int32_t fallback, bool refresh);
    static float archiveIniGetFloat(MultiFileRef* archive, const char* entry, const char* section, const char* key,
                                    float fallback, bool refresh);
    static std::string archiveIniGetString(MultiFileRef* archive, const char* entry, const char* section,
                                           const char* key, const char* fallback, bool refresh);
    static vec3 archiveIniGetVector(MultiFileRef* archive, const char* entry, const char* section, const char* key,
                                    const vec3& fallback, bool refresh);

    // Text. The components truncated to whole numbers in base 10, joined by
    // the separator, appended to `text`; returns its text.
    static const char* vectorToString(const vec3& v, const char* separator, RefString& text);
    static const char* vector4ToString(const float* v, const char* separator, RefString& text);
    static const char* intVectorToString(const vec3i& v, const char* separator, RefString& text);
    static const char* intVector4ToString(const std::int32_t* v, const char* separator, RefString& text);
    static void toLower(char* s);
    // Blanks, CR and LF off the end, then the start.
    static void trim(char* s);
    // Digits with at most one "." anywhere; a sign first in a longer text.
    static bool isNumber(const char* text);
    // Pieces between separators outside double quotes, quotes kept, each
    // trimmed.
    static void splitQuoted(const char* text, char separator, std::vector<std::string>& list);
    // The value after "key" and the first "=" after it, up to ";" or the
    // end, leading white space skipped, closed with ";": "speed = 12; x=3"
    // gives "12;". Empty when the key, the "=" or a value is missing. At
    // most `size` bytes with the terminator: a longer value is cut.
    static void getTextParam(char* out, std::size_t size, const char* text, const char* key);

    // Files. Keeps the current directory in `previous` and enters the
    // directory that holds `path`; false when it cannot be entered.
    static bool enterDirectoryOf(const char* path, std::string& previous);
    // "major.minor" of the file's version, ".build" added when that is not
    // 0; false, out unchanged, for a file without a version.
    static bool getFileVersion(const char* fileName, std::string& out);

private:
    static float sines_[360];
    static mat3 identityMatrix_;
    static Quaternion identityQuaternion_;
    static vec3 axes_[3];
    static Quaternion viewRotation_;
};
