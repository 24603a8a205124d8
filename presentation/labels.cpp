// The names' places and the enlarged sizes (presentation/labels.h): integer
// pixel arithmetic for the places, so that the window's names fall on the
// same pixels whatever front end computes them.
#include "presentation/labels.h"

#include <algorithm>
#include <cmath>
#include <utility>

static bool Boxes_Meet(const Label_Box& a, int left, int bottom, int right, int top)
{
    return a.left < right && left < a.right && a.bottom < top && bottom < a.top;
}

void Place_Labels(const std::vector<Label_Body>& bodies, const std::vector<Label_Box>& panels, int width,
                  int height, int scale, std::vector<Label_Place>& placed)
{
    placed.clear();
    const int s = scale;
    std::vector<std::pair<double, size_t>> order;
    for (size_t i = 0; i < bodies.size(); ++i) {
        const double d = bodies[i].distance;
        order.push_back({std::isfinite(d) ? d : HUGE_VAL, i});
    }
    std::stable_sort(order.begin(), order.end(), [](const std::pair<double, size_t>& a,
                                                    const std::pair<double, size_t>& b) { return a.first < b.first; });
    for (const auto& entry : order) {
        const Label_Body& body = bodies[entry.second];
        const double wx = body.x, wy = body.y;
        if (!(wx >= 0 && wx < width && wy >= 0 && wy < height)) continue;
        const double edge = body.edge < 0.0 ? 0.0 : body.edge;
        const double gap = edge < 2.0 ? 6.0 * s : edge + 4.0 * s;
        if (!(gap < width)) continue;
        const int w = body.width, above = body.above, below = body.below;
        // Right (where a lone name always stood), left, above, below.
        const int candidates[4][2] = {
            {static_cast<int>(wx + gap), static_cast<int>(wy) - 4 * s},
            {static_cast<int>(wx - gap) - w, static_cast<int>(wy) - 4 * s},
            {static_cast<int>(wx) - w / 2, static_cast<int>(wy + gap) + below},
            {static_cast<int>(wx) - w / 2, static_cast<int>(wy - gap) - above},
        };
        for (int k = 0; k < 4; ++k) {
            const int px = candidates[k][0], py = candidates[k][1];
            if (px + w > width) continue;
            if (k > 0 && (px < 0 || py - below < 0 || py + above > height)) continue;
            const int left = px - s, right = px + w + s, bottom = py - below - s, top = py + above + s;
            bool clear = true;
            for (const Label_Box& b : panels)
                if (clear && Boxes_Meet(b, left, bottom, right, top)) clear = false;
            for (const Label_Place& other : placed)
                if (clear && Boxes_Meet(other.box, left, bottom, right, top)) clear = false;
            if (!clear) continue;
            placed.push_back({body.body, px, py, {left, bottom, right, top}});
            break;
        }
    }
}

const double Sizes_Angle = 0.01;

double Enlarged_Radius(double radius, const double position[3], const double eye[3])
{
    const double d[3] = {position[0] - eye[0], position[1] - eye[1], position[2] - eye[2]};
    double least = Sizes_Angle * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // At most half the way to the star: an inner planet enlarged would
    // otherwise swallow the star (and the light, which is at its centre).
    const double half_way =
        0.5 * std::sqrt(position[0] * position[0] + position[1] * position[1] + position[2] * position[2]);
    if (least > half_way) least = half_way;
    return least > radius ? least : radius;
}
