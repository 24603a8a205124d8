// Where the bodies' names go and how large the bodies are drawn with sizes
// enlarged (presentation/labels.cpp), for the window and the page alike.
// Both are pure: the front end projects the bodies with its own camera and
// hands in screen positions, its text's measures and the boxes of its panels;
// nothing here knows GL, the DOM or a font, so the two front ends place the
// same names the same way and a test can hand in any screen it likes.
#ifndef ORRERY_LABELS_H
#define ORRERY_LABELS_H

#include <vector>

// A box on the screen in pixels, y upward (GL's window coordinates): it
// covers left <= x < right, bottom <= y < top.
struct Label_Box {
    int left, bottom, right, top;
};

// A body to be named, as its front end sees it now.
struct Label_Body {
    int body;         // its number, handed back with its place
    double distance;  // from the star (the star itself: -1); not finite: last
    double x, y;      // its centre on the screen, y upward
    double edge;      // its drawn radius on the screen in pixels (below 0: unknown)
    int width;        // its name's width in pixels
    int above, below;  // its name's height above and below the baseline
};

// A name placed: its baseline's start and its box, outline included.
struct Label_Place {
    int body;
    int x, y;
    Label_Box box;
};

// The names placed apart on a screen of width x height pixels with text at
// `scale` (the outline and the gaps grow with it): in order of distance from
// the star, the star's first (ties in the order given), each right of its
// body, else left, above or below it; a place that meets a name placed
// before or one of `panels` is taken by none, and a name with no place free
// is left out (it comes back as the bodies draw apart). Bodies off the
// screen are left out. `placed` is cleared first.
void Place_Labels(const std::vector<Label_Body>& bodies, const std::vector<Label_Box>& panels, int width,
                  int height, int scale, std::vector<Label_Place>& placed);

// The smallest angle, in radians, a body's radius is drawn at with sizes
// enlarged, seen from the eye (about five pixels in a window 700 high).
extern const double Sizes_Angle;
// The radius a planet of `radius` at `position` (the star at the origin) is
// drawn with, sizes enlarged, from an eye at `eye`: at least Sizes_Angle
// times its distance from the eye, but never more than half its distance
// from the star; never less than its own radius.
double Enlarged_Radius(double radius, const double position[3], const double eye[3]);

#endif
