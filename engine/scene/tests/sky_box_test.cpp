// The sky box: openings split among the faces and marked as cells, and the
// face materials of its description properties.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/scene/sky_box.h"

namespace {

// The marked cells of a face as "rows r0-r1 columns c0-c1" when they form
// one rectangle, else the count of cells.
std::string marked(const r_SkyBox& sky, int face) {
    // The bounds start inverted, past either end of 0 to 7, so the first marked cell sets all
    // four. With no cell marked they stay inverted, and the count is tested before they are used.
    int r0 = 8, r1 = -1, c0 = 8, c1 = -1, count = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            if (sky.cells[face][r * 8 + c]) {
                ++count;
                r0 = std::min(r0, r), r1 = std::max(r1, r), c0 = std::min(c0, c), c1 = std::max(c1, c);
            }
    // Cells and the visible flag must agree. When they don't, the text answered is one no case
    // expects, so the mismatch shows up in the failure message.
    if (count == 0) return sky.faceVisible[face] ? "visible without cells" : "";
    if (!sky.faceVisible[face]) return "cells of an invisible face";
    // A full rectangle holds as many cells as its bounds span. Two cells touching at a corner span
    // 2 x 2 = 4 but count 2, so they are told as "2 cells".
    if (count != (r1 - r0 + 1) * (c1 - c0 + 1)) return std::to_string(count) + " cells";
    return "rows " + std::to_string(r0) + "-" + std::to_string(r1) + " columns " + std::to_string(c0) + "-" +
           std::to_string(c1);
}

// The expected cells follow from dividing by the distance along the face's axis. Ahead, y 2 to 4
// at x 10 gives 0.2 to 0.4, and (1 + 0.2) * 4 = 4.8 and (1 + 0.4) * 4 = 5.6 fall in columns 4 and
// 5; z 0.5 to 1.5 gives (1 - 0.05) * 4 = 3.8 and (1 - 0.15) * 4 = 3.4, both row 3.
TEST(SkyBox, OpeningsMarkTheCellsThatBoundTheirPartOfEachFace) {
    const struct {
        const char* what;
        std::vector<float> points;
        std::vector<std::string> faces;  // front, left, back, right, up, down
    } cases[] = {
        {"a square filling the up face",
         {-9.9f, -9.9f, 10, 9.9f, -9.9f, 10, 9.9f, 9.9f, 10, -9.9f, 9.9f, 10},
         {"", "", "", "", "rows 0-7 columns 0-7", ""}},
        {"a window ahead reaching over the front face's top edge",
         {10, -2, 5, 10, 2, 5, 10, 2, 15, 10, -2, 15},
         {"rows 0-2 columns 3-4", "", "", "", "rows 3-4 columns 6-7", ""}},
        {"an opening straight down",
         {-1, -1, -10, 1, -1, -10, 1, 1, -10, -1, 1, -10},
         {"", "", "", "", "", "rows 3-4 columns 3-4"}},
        {"one behind, to the left (-x)",
         {-10, -1, -1, -10, 1, -1, -10, 1, 1, -10, -1, 1},
         {"", "rows 3-4 columns 3-4", "", "", "", ""}},
        {"a fan from the eye itself: the eye bounds nothing",
         {0, 0, 0, 10, -2, -2, 10, 2, 2},
         {"rows 3-4 columns 3-4", "", "", "", "", ""}},
        {"a point at the eye alone", {0, 0, 0}, {"", "", "", "", "", ""}},
        // Off the centre of each face in both directions, so that a face's
        // columns or rows counted from the wrong side show.
        {"ahead, right and up of the centre", {10, 2, 0.5f, 10, 4, 0.5f, 10, 4, 1.5f, 10, 2, 1.5f},
         {"rows 3-3 columns 4-5", "", "", "", "", ""}},
        {"behind (-x), off the centre", {-10, 2, 0.5f, -10, 4, 0.5f, -10, 4, 1.5f, -10, 2, 1.5f},
         {"", "rows 3-3 columns 2-3", "", "", "", ""}},
        {"towards +y, off the centre", {2, 10, 0.5f, 4, 10, 0.5f, 4, 10, 1.5f, 2, 10, 1.5f},
         {"", "", "rows 3-3 columns 2-3", "", "", ""}},
        {"towards -y, off the centre", {2, -10, 0.5f, 4, -10, 0.5f, 4, -10, 1.5f, 2, -10, 1.5f},
         {"", "", "", "rows 3-3 columns 4-5", "", ""}},
        {"up, off the centre", {2, 0.5f, 10, 4, 0.5f, 10, 4, 1.5f, 10, 2, 1.5f, 10},
         {"", "", "", "", "rows 3-3 columns 4-5", ""}},
        {"down, off the centre", {2, 0.5f, -10, 4, 0.5f, -10, 4, 1.5f, -10, 2, 1.5f, -10},
         {"", "", "", "", "", "rows 4-4 columns 4-5"}},
    };
    for (const auto& c : cases) {
        // A new sky for each case, since marks add up and would carry over into the next one.
        r_SkyBox sky;
        sky.markOpening(c.points.data(), int32_t(c.points.size() / 3));
        for (int f = 0; f < 6; ++f) EXPECT_EQ(marked(sky, f), c.faces[size_t(f)]) << c.what << ", face " << f;
    }
}

// The two triangles lie on opposite sides of the front face's centre: the first has y and z from
// -2 to -1, giving column 3, row 4; the second has them from 1 to 2, giving column 4, row 3.
TEST(SkyBox, MarksAddUpUntilCleared) {
    r_SkyBox sky;
    const float a[] = {10, -2, -2, 10, -1, -2, 10, -1, -1};
    const float b[] = {10, 1, 1, 10, 2, 1, 10, 2, 2};
    sky.markOpening(a, 3);
    sky.markOpening(b, 3);
    EXPECT_EQ(marked(sky, 0), "2 cells");
    EXPECT_EQ(sky.cells[0][4 * 8 + 3], 1);
    EXPECT_EQ(sky.cells[0][3 * 8 + 4], 1);
    // A null list or a count of zero neither adds marks nor drops those already made.
    sky.markOpening(nullptr, 3);
    sky.markOpening(a, 0);
    EXPECT_EQ(marked(sky, 0), "2 cells");
    // Clearing has to reset the visible flags along with the cells, or the helper would answer
    // "visible without cells".
    sky.clearMarks();
    for (int f = 0; f < 6; ++f) EXPECT_EQ(marked(sky, f), "") << f;
}

TEST(SkyBox, FaceMaterialsFromTextProperties) {
    {
        r_SkyBox sky;
        v_GODValue first, second, number;
        first.text = "sky_first_texture";
        second.text = "sky_second_texture";
        number.number = 3;
        sky.setProperty("up", &first, 4);
        sky.setProperty("up", &second, 4);
        // Property names match by case: "Down" leaves face 5 without a material.
        sky.setProperty("Down", &first, 4);
        // The last argument tells the value's kind, and only 4 sets a material here. The next call
        // passes a value that does hold text, but under kind 2, and is ignored too.
        sky.setProperty("left", &number, 1);
        sky.setProperty("front", &first, 2);
        ASSERT_NE(sky.materials[4], nullptr);
        EXPECT_STREQ(rcore::getMaterialName(sky.materials[4]), "sky_second_texture");
        EXPECT_EQ(sky.materials[4]->refCount, 1) << "the first one's reference is dropped";
        for (int f : {0, 1, 2, 3, 5}) EXPECT_EQ(sky.materials[f], nullptr) << f;
        EXPECT_EQ(rcore::findMaterial("sky_first_texture", false), nullptr) << "gone with its only reference";
        // An extra reference keeps the material alive past the sky's destructor at the end of this
        // block, so that the count can be read afterwards: 2 here, 1 once the sky is gone.
        rcore::refMaterial(sky.materials[4]);
    }
    s_Material* kept = rcore::findMaterial("sky_second_texture", false);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->refCount, 1) << "the destructor drops the sky's reference";
    // Gives back the test's own reference; the lookup added none, as the count of 1 shows.
    rcore::derefMaterial(kept);
}

TEST(SkyBox, OneSkyBoxForTheProcess) {
    // The test needs the global to start out null, as creating a second sky box answers null.
    ASSERT_EQ(skyBox, nullptr);
    r_SkyBox* made = createSkyBox();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(skyBox, made);
    EXPECT_EQ(createSkyBox(), nullptr) << "a later block is skipped";
    EXPECT_EQ(skyBox, made);
    destroySkyBox();
    EXPECT_EQ(skyBox, nullptr);
    drawSkyBox();  // nothing to draw
}

}  // namespace
