// The trails drawn as vertex arrays from the history rows give exactly the
// picture of the point-by-point draw: rendered both ways in a real
// GL context (run under Xvfb) and compared pixel for pixel.
#include <gtest/gtest.h>

#include <GL/freeglut.h>
#include <unistd.h>

#include <vector>

#include "core/core.h"
#include "scenario/scenario.h"
#include "viewer/viewer.h"

namespace {

std::vector<unsigned char> Render(bool immediate)
{
    trails_immediate = immediate;
    while (glGetError() != GL_NO_ERROR) {
    }
    Begin_Frame();
    Draw_Bodies();
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the draw is one GL accepts";
    std::vector<unsigned char> pixels(1200 * 700 * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 1200, 700, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

int Differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

TEST(Trails, ArraysDrawTheSamePictureAsPointByPoint)
{
    ASSERT_EQ(chdir(SOURCE_DIR), 0);  // the images
    int argc = 1;
    char name[] = "test_trails_gl";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(1200, 700);
    glutCreateWindow(name);
    Init_Scene();
    On_Reshape(1200, 700);

    // 99 bodies have rows wider than the stride GL must accept (2048 bytes).
    struct Case { const char* file; int frames; } cases[] = {
        {"Sun.txt", 3000}, {"gliese876.txt", 1500}, {"bench/planets99.txt", 400}, {"Sun.txt", 40},
        {"bench/planets99.txt", 30}};
    for (const Case& c : cases) {
        ASSERT_EQ(Read_Config(c.file, Element_Table), 0);
        ASSERT_EQ(Build_States(), 1);
        for (int f = 0; f < c.frames; ++f) Advance_Frame();
        trails_on = false;
        const std::vector<unsigned char> bare = Render(false);
        trails_on = true;
        const std::vector<unsigned char> arrays = Render(false);
        const std::vector<unsigned char> points = Render(true);
        EXPECT_EQ(Differing(arrays, points), 0) << c.file;
        EXPECT_GT(Differing(points, bare), 50) << c.file << ": the trails are visible";
        // A few more frames: the new rows are drawn too.
        for (int f = 0; f < 7; ++f) Advance_Frame();
        EXPECT_EQ(Differing(Render(false), Render(true)), 0) << c.file << " extended";
    }
}

}  // namespace
