#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folder_listing.h"
#include "tests/support/scratch_folder.h"
#include "tvx/framework/geometry_bsp.h"
#include "tvx/framework/solvers.h"
#include "tvx/framework/tools.h"
#include "tvx/models/csystem.h"

namespace {

class ToolsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Tools::init(); }
};

TEST_F(ToolsTest, SineTableTakesAnyWholeDegree) {
    EXPECT_EQ(Tools::sinDegrees(90), 1.0f);
    EXPECT_EQ(Tools::sinDegrees(0), 0.0f);
    EXPECT_EQ(Tools::sinDegrees(30), float(std::sin(30 * double(0.017453292f))));
    EXPECT_EQ(Tools::sinDegrees(-90), Tools::sinDegrees(270));
    EXPECT_EQ(Tools::sinDegrees(450), 1.0f);
    EXPECT_EQ(Tools::sinDegrees(-360), 0.0f);
    EXPECT_EQ(Tools::sinDegrees(INT64_MIN), Tools::sinDegrees(INT64_MIN % 360 + 360));
    EXPECT_EQ(Tools::sinDegrees(INT64_MAX), Tools::sinDegrees(INT64_MAX % 360));
}

TEST_F(ToolsTest, SharedConstants) {
    EXPECT_TRUE(Tools::identityMatrix().isIdentity());
    EXPECT_EQ(Tools::identityQuaternion().w, 1.0f);
    EXPECT_EQ(Tools::identityQuaternion().x, 0.0f);
    EXPECT_EQ(Tools::axisZ(), (vec3{0, 0, 1}));
    EXPECT_EQ(Tools::axisY(), (vec3{0, 1, 0}));
    const Quaternion& v = Tools::viewRotation();
    EXPECT_NEAR(v.x, -0.70710678f, 1e-6f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_NEAR(v.w, 0.70710678f, 1e-6f);
}

TEST_F(ToolsTest, Angles) {
    EXPECT_FLOAT_EQ(Tools::angleBetween(vec3{1, 0, 0}, vec3{0, 3, 0}), float(M_PI / 2));
    // A cosine a rounding step above 1 still gives exactly 0.
    const vec3 odd{0.1f, 0.7f, 0.3f};
    EXPECT_EQ(Tools::angleBetween(odd, odd), 0.0f);
    // A zero vector's angle is 0, not NaN.
    EXPECT_EQ(Tools::angleBetween(vec3{0, 0, 0}, vec3{1, 0, 0}), 0.0f);
    EXPECT_EQ(Tools::cosAngle(vec3{0, 0, 0}, vec3{0, 0, 0}), 1.0f);
    EXPECT_FLOAT_EQ(Tools::angleBetween2D(vec3{1, 0, 5}, vec3{0, 1, -5}), float(M_PI / 2));
    EXPECT_EQ(Tools::angleInPlane(vec3{1, 0, 9}, vec3{1, 0, -9}, 2), 0.0f);
    EXPECT_FLOAT_EQ(Tools::signedAngleAround(vec3{1, 0, 0}, vec3{0, 1, 0}, vec3{0, 0, 1}), float(M_PI / 2));
    EXPECT_FLOAT_EQ(Tools::signedAngleAround(vec3{1, 0, 0}, vec3{0, 1, 0}, vec3{0, 0, -1}), float(-M_PI / 2));
    EXPECT_FLOAT_EQ(Tools::signedAngleAround(vec3{1, 0, 0}, vec3{-1, 0.001f, 0}, vec3{0, 0, 1}),
                    float(M_PI - std::asin(0.001 / std::sqrt(1 + 1e-6))));
    EXPECT_EQ(Tools::signedAngleAround(vec3{0, 0, 0}, vec3{0, 1, 0}, vec3{0, 0, 1}), 0.0f);
    EXPECT_TRUE(Tools::isAngleAcute(vec3{1, 0, 0}, vec3{1, 1, 0}));
    EXPECT_FALSE(Tools::isAngleAcute(vec3{1, 0, 0}, vec3{0, 1, 0}));
    EXPECT_TRUE(Tools::isFartherAlong(vec3{3, 0, 0}, vec3{2, 9, 0}, vec3{1, 0, 0}));
    EXPECT_FALSE(Tools::isFartherAlong(vec3{2, 0, 0}, vec3{2, 9, 0}, vec3{1, 0, 0}));
}

TEST_F(ToolsTest, DistancesAndDegenerateInputs) {
    vec3 out;
    Tools::pointAlong(out, vec3{0, 2, 0}, vec3{1, 1, 1}, 5);
    EXPECT_EQ(out, (vec3{1, 6, 1}));
    Tools::pointAlong(out, vec3{0, 0, 0}, vec3{1, 1, 1}, 5);
    EXPECT_EQ(out, (vec3{1, 1, 1}));
    vec3 v{3, 4, 0};
    EXPECT_TRUE(Tools::setLength(v, 10));
    EXPECT_EQ(v, (vec3{6, 8, 0}));
    vec3 z{0, 0, 0};
    EXPECT_FALSE(Tools::setLength(z, 10));
    EXPECT_EQ(z, (vec3{0, 0, 0}));
    Tools::removeComponent(out, vec3{1, 2, 3}, vec3{0, 0, 2});
    EXPECT_EQ(out, (vec3{1, 2, 0}));
    Tools::removeComponent(out, vec3{1, 2, 3}, vec3{0, 0, 0});
    EXPECT_EQ(out, (vec3{1, 2, 3}));
    EXPECT_FLOAT_EQ(Tools::planeDistance(vec3{0, 0, 5}, plane3{0, 0, 2, -2}), 4.0f);
    EXPECT_FLOAT_EQ(Tools::planeDistance(vec3{0, 0, 5}, plane3{0, 0, 0, -2}), -2.0f);
    EXPECT_FLOAT_EQ(Tools::distanceToLine(segment3{{0, 0, 0}, {2, 0, 0}}, vec3{5, 3, 4}), 5.0f);
    EXPECT_FLOAT_EQ(Tools::distanceToLine(segment3{{1, 1, 1}, {1, 1, 1}}, vec3{1, 4, 5}), 5.0f);
    EXPECT_FLOAT_EQ(Tools::distanceToLine2D(vec3{1, 0, 0}, vec3{7, 3, 100}, vec3{0, 1, 0}), 2.0f);
    EXPECT_FLOAT_EQ(Tools::distanceToLine2D(vec3{0, 0, 1}, vec3{3, 4, 0}, vec3{0, 0, 0}), 5.0f);
}

TEST_F(ToolsTest, PerpendicularAxes) {
    const vec3 dirs[] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0.3f, -0.8f, 0.5f}, {1, 1, 1}};
    for (const vec3& d : dirs) {
        vec3 a, b;
        Tools::perpendicularAxes(d, a, b);
        EXPECT_NEAR(a.dot(d), 0, 1e-6f);
        EXPECT_NEAR(b.dot(d), 0, 1e-6f);
        EXPECT_NEAR(a.dot(b), 0, 1e-6f);
        EXPECT_NEAR(a.length(), 1, 1e-6f);
        EXPECT_NEAR(b.length(), 1, 1e-6f);
    }
    vec3 a, b;
    Tools::perpendicularAxes(vec3{0, 0, 1}, a, b);
    EXPECT_EQ(a, (vec3{1, 0, 0}));  // (0,1,0) × dir
    Tools::perpendicularAxes(vec3{2, 0, 0}, a, b);
    EXPECT_EQ(a, (vec3{0, -1, 0}));  // dir × (0,0,1)
    Tools::perpendicularAxes(vec3{0, 0, 0}, a, b);
    EXPECT_TRUE(a.isZero());
}

TEST_F(ToolsTest, CircleCrossings) {
    vec3 p, q;
    ASSERT_TRUE(Tools::circleIntersection2D(vec3{0, 0, 5}, vec3{8, 0, 5}, p, q));
    EXPECT_NEAR(p.x, 4, 1e-5f);
    EXPECT_NEAR(std::fabs(p.y), 3, 1e-5f);
    EXPECT_NEAR(q.y, -p.y, 1e-5f);
    EXPECT_FALSE(Tools::circleIntersection2D(vec3{0, 0, 1}, vec3{8, 0, 1}, p, q));
    EXPECT_FALSE(Tools::circleIntersection2D(vec3{0, 0, 10}, vec3{1, 0, 1}, p, q));  // one inside
    EXPECT_FALSE(Tools::circleIntersection2D(vec3{2, 2, 1}, vec3{2, 2, 1}, p, q));   // one centre
}

TEST_F(ToolsTest, LocalPoseToWorld) {
    CSystem parent, joint;
    joint.setParent(&parent);
    Transform t;
    t.rotation.setRotationZ(M_PI / 2);
    t.position = vec3{10, 0, 0};
    parent.setLocal(t, true);
    joint.setPosition(vec3{0, 1, 0});
    const float h = std::sqrt(0.5f);
    const JointPose pose(Quaternion{0, 0, h, h}, vec3{1, 0, 0}, 0.5f, 3, 4);
    JointPose out(Quaternion{0, 0, 0, 1}, vec3{0, 0, 0}, 2, 7, 1);
    Tools::localPoseToWorld(joint, pose, out);
    // (1,0,0) of the joint is (1,1,0) in the parent, turned a quarter to
    // (-1,1,0), at (10,0,0).
    EXPECT_NEAR(out.position.x, 9, 1e-5f);
    EXPECT_NEAR(out.position.y, 1, 1e-5f);
    // Two quarter turns about Z make a half turn.
    EXPECT_NEAR(std::fabs(out.q.z), 1, 1e-6f);
    EXPECT_NEAR(out.q.w, 0, 1e-6f);
    EXPECT_EQ(out.weight, 2.0f);
    EXPECT_EQ(out.event, 7);
}

TEST_F(ToolsTest, RemapAndQuadratics) {
    EXPECT_EQ(Tools::remap(5, 0, 10, 100, 200, false), 150.0f);
    EXPECT_EQ(Tools::remap(20, 0, 10, 100, 200, false), 300.0f);
    EXPECT_EQ(Tools::remap(20, 0, 10, 100, 200, true), 200.0f);
    EXPECT_EQ(Tools::remap(-5, 0, 10, 200, 100, true), 200.0f);
    EXPECT_EQ(Tools::remap(7, 3, 3, 100, 200, true), 3.0f);

    struct Case {
        float a, b, c;
        bool ok;
        float r1, r2;
    } cases[] = {
        {1, -3, 2, true, 2, 1},        // D = 1
        {1, 2, 1, true, -1, -1},       // D = 0
        {1, 0, 0.0002f, true, 0, 0},   // D = -0.0008: still one root
        {1, 0, 1, false, 0, 0},        // D = -4
        {0, 2, -4, true, 2, 2},        // linear
        {0, 0, 1, false, 0, 0},        // no equation
    };
    for (const Case& c : cases) {
        float r1 = -99, r2 = -99;
        ASSERT_EQ(Tools::quadraticRoots(c.a, c.b, c.c, r1, r2), c.ok) << c.a << " " << c.b << " " << c.c;
        if (!c.ok) continue;
        EXPECT_FLOAT_EQ(r1, c.r1);
        EXPECT_FLOAT_EQ(r2, c.r2);
        EXPECT_FALSE(std::isnan(r1));
    }
}

TEST_F(ToolsTest, TextConversions) {
    RefString text("v=");
    EXPECT_STREQ(Tools::vectorToString(vec3{1.9f, -2.7f, 3}, ",", text), "v=1,-2,3");
    const float four[4] = {1, 2, 3, 4.5f};
    RefString t4;
    EXPECT_STREQ(Tools::vector4ToString(four, " ", t4), "1 2 3 4");
    const std::int32_t ints[4] = {-1, 0, INT32_MAX, INT32_MIN};
    RefString ti;
    EXPECT_STREQ(Tools::intVector4ToString(ints, ";", ti), "-1;0;2147483647;-2147483648");
    RefString t3;
    EXPECT_STREQ(Tools::intVectorToString(vec3i{7, 8, 9}, "", t3), "789");

    char s[] = "  Hello World \r\n";
    Tools::trim(s);
    EXPECT_STREQ(s, "Hello World");
    Tools::toLower(s);
    EXPECT_STREQ(s, "hello world");
    char blank[] = " \r\n ";
    Tools::trim(blank);
    EXPECT_STREQ(blank, "");

    struct Number {
        const char* text;
        bool is;
    } numbers[] = {{"+1.5", true}, {"1.2.3", false}, {"-", false}, {".", true}, {"5", true},
                   {"", false},    {"12a", false},   {"1-", false}, {"-0.25", true}};
    for (const Number& n : numbers) EXPECT_EQ(Tools::isNumber(n.text), n.is) << n.text;
    EXPECT_FALSE(Tools::isNumber(nullptr));

    std::vector<std::string> list;
    Tools::splitQuoted(" a , \"b, c\" ,, d ", ',', list);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "\"b, c\"", "", "d"}));
}

TEST_F(ToolsTest, TextParamsStayInTheBuffer) {
    char out[32];
    Tools::getTextParam(out, sizeof out, "speed = 12; x=3", "speed");
    EXPECT_STREQ(out, "12;");
    Tools::getTextParam(out, sizeof out, "speed = 12; x=3", "x");
    EXPECT_STREQ(out, "3;");
    Tools::getTextParam(out, sizeof out, "speed 12", "speed");
    EXPECT_STREQ(out, "");
    Tools::getTextParam(out, sizeof out, "speed = ;", "speed");
    EXPECT_STREQ(out, "");
    Tools::getTextParam(out, sizeof out, "a=1", "speed");
    EXPECT_STREQ(out, "");
    // A value longer than the buffer is cut, never written past it.
    char small[6];
    std::memset(small, 'X', sizeof small);
    char guard[4] = {'G', 'G', 'G', 'G'};
    Tools::getTextParam(small, sizeof small, "name=abcdefghij", "name");
    EXPECT_STREQ(small, "abcd;");
    EXPECT_EQ(guard[0], 'G');
    char two[2] = {'X', 'X'};
    Tools::getTextParam(two, sizeof two, "name=abc", "name");
    EXPECT_EQ(two[0], '\0');
    EXPECT_EQ(two[1], 'X');
}

TEST(Solvers, Cubics) {
    double r[3];
    ASSERT_EQ(solveCubic(1, -6, 11, -6, r), 3);
    EXPECT_NEAR(r[0], 1, 1e-12);
    EXPECT_NEAR(r[1], 3, 1e-12);
    EXPECT_NEAR(r[2], 2, 1e-12);
    ASSERT_EQ(solveCubic(1, 0, 0, -8, r), 1);
    EXPECT_NEAR(r[0], 2, 1e-12);
    ASSERT_EQ(solveCubic(2, -6, 6, -2, r), 1);  // 2(x − 1)³
    EXPECT_NEAR(r[0], 1, 1e-12);
    // a = 0: the quadratic solver's answer.
    ASSERT_EQ(solveCubic(0, 1, -3, 2, r), 2);
    EXPECT_NEAR(r[0] + r[1], 3, 1e-12);
    EXPECT_EQ(solveCubic(0, 1, 0, 1, r), -1);
    EXPECT_EQ(solveCubic(0, 0, 0, 1, r), 0);
    ASSERT_EQ(solveCubic(0, 0, 2, -1, r), 1);
    EXPECT_EQ(r[0], 0.5);
}

TEST(Solvers, BitsOfAgreement) {
    EXPECT_EQ(bitsOfAgreement(1.0, 1.0), 32767);
    EXPECT_EQ(bitsOfAgreement(0.0, 1.0), 0);
    EXPECT_EQ(bitsOfAgreement(1.0, 0.0), 0);
    EXPECT_EQ(bitsOfAgreement(1.0, 1.0 + std::ldexp(1.0, -20)), 20);
    EXPECT_EQ(bitsOfAgreement(1.0, 3.0), 1);
}

}  // namespace

namespace {

TEST(ToolsFiles, EnterDirectoryOfAFile) {
    ScratchFolder folder("tools");
    const std::string inner = folder.file("inner");
    ASSERT_TRUE(plat::makeFolder(inner.c_str()));
    const std::string start = plat::currentDirectory();
    std::string previous;
    ASSERT_TRUE(Tools::enterDirectoryOf((inner + "/level.tv").c_str(), previous));
    EXPECT_EQ(previous, start);
    EXPECT_EQ(plat::absolutePath(plat::currentDirectory().c_str()), plat::absolutePath(inner.c_str()));
    ASSERT_TRUE(plat::setCurrentDirectory(previous.c_str()));
    EXPECT_FALSE(Tools::enterDirectoryOf((inner + "/missing/x.tv").c_str(), previous));
    EXPECT_EQ(plat::currentDirectory(), start);
}

}  // namespace

namespace {

TEST(GeometryBsp, AttachesTheCallersTree) {
    GeometryRef* g = new_Geometry();
    BSP_TreeRef* tree = new_BSP_Tree();
    EXPECT_EQ(Geometry::getBSP(g), nullptr);
    Geometry::setBSP(g, tree);
    EXPECT_EQ(Geometry::getBSP(g), tree);
    Geometry::setBSP(g, nullptr);
    delete_Geometry(g);
    delete_BSP_Tree(tree);
}

}  // namespace
