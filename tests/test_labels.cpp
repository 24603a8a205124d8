// The names' places and the enlarged sizes the window and the page share
// (presentation/labels.h), on small screens given by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "presentation/labels.h"

namespace {

// A name 40 wide, 10 above and 3 below its baseline, at scale 1.
Label_Body Body(int j, double distance, double x, double y, double edge = 1.0)
{
    // The fields follow in the struct's own order: body, distance, x, y, edge, then the width 40
    // and the heights 10 above and 3 below the baseline.
    return {j, distance, x, y, edge, 40, 10, 3};
}

// The expected points trace as follows. Right is x + 6 = 106 with baseline y - 4 = 96. Left is x -
// 6 - 40, so 55 from 101 and 54 from 100. Above is centred at 100 - 20 = 80, baseline 100 + 6 + 3
// = 109. Below is baseline 100 - 6 - 10 = 84. At x = 190, right would end at 236, beyond the width
// 200, so the name goes left to 144.
TEST(Labels, PlacesEachNameRightElseLeftAboveBelowElseLeavesItOut)
{
    struct Case {
        const char* what;
        std::vector<Label_Body> bodies;
        std::vector<Label_Box> panels;
        // Per body given: its baseline's start, or x = -1 for left out.
        std::vector<std::pair<int, int>> expected;
    };
    const std::vector<Case> cases = {
        {"alone: right of the body, the gap 6, the baseline 4 below", {Body(1, 1.0, 100, 100)}, {}, {{106, 96}}},
        {"a large body: the gap its edge and 4", {Body(1, 1.0, 100, 100, 10.0)}, {}, {{114, 96}}},
        {"a crowd of two: the farther goes left", {Body(1, 1.0, 100, 100), Body(2, 2.0, 101, 100)}, {}, {{106, 96}, {55, 96}}},
        {"the nearer the star is placed first whatever the order given",
         {Body(2, 2.0, 101, 100), Body(1, 1.0, 100, 100)}, {}, {{55, 96}, {106, 96}}},
        {"three at one point: the third has no place free and is left out",
         {Body(1, 1.0, 100, 100), Body(2, 2.0, 100, 100), Body(3, 3.0, 100, 100)}, {}, {{106, 96}, {54, 96}, {-1, 0}}},
        {"panels right and left: above", {Body(1, 1.0, 100, 100)}, {{122, 92, 200, 104}, {0, 92, 78, 104}}, {{80, 109}}},
        {"panels right, left and above: below", {Body(1, 1.0, 100, 100)}, {{104, 96, 200, 110}, {0, 96, 96, 110}},
         {{80, 84}}},
        {"a panel over all: left out", {Body(1, 1.0, 100, 100)}, {{0, 0, 200, 200}}, {{-1, 0}}},
        {"a panel over the right: left", {Body(1, 1.0, 100, 100)}, {{120, 90, 200, 110}}, {{54, 96}}},
        {"off the screen: left out", {Body(1, 1.0, -1, 100), Body(2, 2.0, 100, 200)}, {}, {{-1, 0}, {-1, 0}}},
        {"at the right edge: no room right, left instead", {Body(1, 1.0, 190, 100)}, {}, {{144, 96}}},
    };
    // The screen is 200 by 200 at scale 1, which puts the points -1 and 200 outside it.
    for (const Case& c : cases) {
        std::vector<Label_Place> placed;
        Place_Labels(c.bodies, c.panels, 200, 200, 1, placed);
        for (size_t i = 0; i < c.bodies.size(); ++i) {
            // Placed names are matched by body number, not by index, because the nearer body is
            // placed first whatever order it was given in.
            const Label_Place* found = nullptr;
            for (const Label_Place& p : placed)
                if (p.body == c.bodies[i].body) found = &p;
            if (c.expected[i].first < 0) {
                EXPECT_EQ(found, nullptr) << c.what << ": body " << c.bodies[i].body;
                continue;
            }
            // ASSERT stops the case here, so found is never dereferenced as null below.
            ASSERT_NE(found, nullptr) << c.what << ": body " << c.bodies[i].body;
            EXPECT_EQ(found->x, c.expected[i].first) << c.what << ": body " << c.bodies[i].body;
            EXPECT_EQ(found->y, c.expected[i].second) << c.what << ": body " << c.bodies[i].body;
        }
        // Whatever was placed, no two boxes meet and none meets a panel.
        for (size_t a = 0; a < placed.size(); ++a) {
            // The inequalities are strict, so boxes that only share an edge do not count as
            // meeting.
            const Label_Box& p = placed[a].box;
            for (size_t b = a + 1; b < placed.size(); ++b) {
                const Label_Box& q = placed[b].box;
                EXPECT_FALSE(p.left < q.right && q.left < p.right && p.bottom < q.top && q.bottom < p.top) << c.what;
            }
            for (const Label_Box& q : c.panels)
                EXPECT_FALSE(p.left < q.right && q.left < p.right && p.bottom < q.top && q.bottom < p.top) << c.what;
        }
    }
}

// At scale 2 the gap doubles to 12 and the baseline drops 8, but the name keeps its width. The box
// adds an outline of 2: left 112 - 2, right 112 + 40 + 2, bottom 92 - 3 - 2, top 92 + 10 + 2.
TEST(Labels, ScaleWidensTheGapsAndTheOutline)
{
    std::vector<Label_Place> placed;
    Place_Labels({Body(1, 1.0, 100, 100)}, {}, 400, 400, 2, placed);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].x, 112);
    EXPECT_EQ(placed[0].y, 92);
    EXPECT_EQ(placed[0].box.left, 110);
    EXPECT_EQ(placed[0].box.right, 154);
    EXPECT_EQ(placed[0].box.bottom, 87);
    EXPECT_EQ(placed[0].box.top, 104);
}

// The cases trace as follows. At 30 from the eye, 0.01 × 30 = 0.3. At 80, 0.8 is held to 0.5, half
// of the body's distance 1 from the origin. At 0.05, 0.0005 is below the radius 0.001, so the
// radius stands. The radius 0.4 beats 0.3.
TEST(Labels, EnlargedRadius)
{
    struct Case {
        const char* what;
        double radius, position[3], eye[3], expected;
    };
    const Case cases[] = {
        {"far from the eye: 0.01 of the distance", 0.001, {1, 0, 0}, {1, 0, 30}, 0.3},
        {"farther yet: half the way to the star", 0.001, {1, 0, 0}, {1, 0, 80}, 0.5},
        {"near the eye: its own radius", 0.001, {1, 0, 0}, {1, 0, 0.05}, 0.001},
        {"its own radius larger than the rule's", 0.4, {1, 0, 0}, {1, 0, 30}, 0.4},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Enlarged_Radius(c.radius, c.position, c.eye), c.expected, 1e-15) << c.what;
    }
    // The first case's 0.3 rests on this factor of 0.01.
    EXPECT_DOUBLE_EQ(Sizes_Angle, 0.01);
}

}  // namespace
