/*
 * Checks how a MaterialMap turns parsed items into pairs of source name and material. A call
 * passes the item's name, a count, the values and a parallel array of their kinds, where 4 marks
 * text. The target is resolved as the item arrives, so the material library must be running first,
 * and an item that yields no material leaves the entries as they were.
 */
#include <gtest/gtest.h>

#include "engine/render/material_library.h"
#include "engine/render/material_map.h"
#include "engine/render/renderer.h"

namespace {

v_GODValue text(const char* t) {
    v_GODValue v;
    v.text = t;
    return v;
}

// Starts the library for one test and stops it at the end of the scope, also after a failed
// ASSERT.
struct Library {
    Library() { materialLibrary().initialize(); }
    ~Library() { materialLibrary().destroy(); }
};

TEST(MaterialMap, MapItemsAddReplaceAndIgnore) {
    Library library;
    s_Material* def = rcore::getDefaultMaterial();
    ASSERT_NE(def, nullptr);
    MaterialMap map("skins");
    EXPECT_STREQ(map.name(), "skins");
    const int32_t strings[2] = {4, 4};
    v_GODValue pair[2] = {text("body"), text("Default")};
    map.call("map", 2, pair, strings);
    ASSERT_EQ(map.entries().size(), 1u);
    EXPECT_EQ(map.lookup("body"), def);
    EXPECT_EQ(map.entries()[0].target, "Default");

    // A second pair for the same source replaces the first; other item
    // names, counts and kinds, and a target no material can be made for, add
    // nothing.
    map.call("map", 2, pair, strings);
    EXPECT_EQ(map.entries().size(), 1u);
    const int32_t mixed[2] = {4, 1};
    v_GODValue three[3] = {text("a"), text("Default"), text("c")};
    map.call("map", 3, three, strings);
    map.call("map", 2, three, mixed);
    map.call("Map", 2, three, strings);
    v_GODValue missing[2] = {text("head"), text("")};
    map.call("map", 2, missing, strings);
    EXPECT_EQ(map.entries().size(), 1u);
    EXPECT_EQ(map.lookup("head"), nullptr);
    EXPECT_EQ(map.lookup(nullptr), nullptr);

    MaterialMap unnamed(nullptr);
    EXPECT_EQ(unnamed.name(), nullptr);
}

}  // namespace
