// The osculating orbits (g): the conic each body would follow about its
// primary if every other body vanished now, recomputed from the state drawn.
// The primary is the loaded file's: the star, placed by the barycentre
// condition, for barycentric and heliocentric elements, the barycentre of the
// star and the bodies listed before it for Jacobi ones (Frame_Relative_States).
// An ellipse is drawn closed, an open orbit out to OPEN_CONIC_REACH from its
// focus; each as a thin line in its body's colour.
#include <GL/freeglut.h>

#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "core/core.h"
#include "orbits/orbits.h"
#include "scenario/scenario.h"
#include "viewer.h"

static double Dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

static void Cross3(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

int Conic_Points(const double focus[3], const double x[3], const double v[3], double pair_mu, int count,
                 double (*points)[3])
{
    if (count < 3 || !(pair_mu > 0.0)) return 0;
    const double r = std::sqrt(Dot3(x, x));
    double h[3];
    Cross3(x, v, h);
    const double hn = std::sqrt(Dot3(h, h));
    if (!(r > 0.0) || !(hn > 0.0) || !std::isfinite(r) || !std::isfinite(hn)) return 0;  // a fall, no conic
    double vh[3], ev[3];
    Cross3(v, h, vh);
    for (int c = 0; c < 3; ++c) ev[c] = vh[c] / pair_mu - x[c] / r;
    const double e = std::sqrt(Dot3(ev, ev));
    // P toward pericentre (for a circle, toward the body), Q a quarter turn on.
    double P[3], Q[3], unit_h[3];
    for (int c = 0; c < 3; ++c) {
        P[c] = e > 1e-12 ? ev[c] / e : x[c] / r;
        unit_h[c] = h[c] / hn;
    }
    Cross3(unit_h, P, Q);
    const double p = hn * hn / pair_mu;  // the semi-latus rectum
    if (e < 1.0) {
        const double a = p / (1.0 - e * e), b = a * std::sqrt(1.0 - e * e);
        for (int k = 0; k < count; ++k) {
            const double E = Two_Pi * k / count, u = a * (std::cos(E) - e), w = b * std::sin(E);
            for (int c = 0; c < 3; ++c) points[k][c] = focus[c] + u * P[c] + w * Q[c];
        }
        return count;
    }
    // Open: the true anomalies at which the distance stays within the reach.
    double limit = (p / OPEN_CONIC_REACH - 1.0) / e;
    limit = limit < -1.0 ? -1.0 : limit > 1.0 ? 1.0 : limit;
    double nu_max = std::acos(limit);
    if (e > 1.0) {
        const double asymptote = std::acos(-1.0 / e);
        if (nu_max > asymptote) nu_max = asymptote;
    }
    nu_max = nu_max * (1.0 - 1e-9);  // short of the asymptote, where r is infinite
    int n = 0;
    for (int k = 0; k < count; ++k) {
        const double nu = -nu_max + 2.0 * nu_max * k / (count - 1);
        const double rr = p / (1.0 + e * std::cos(nu));
        if (!(rr > 0.0) || !std::isfinite(rr)) continue;
        const double u = rr * std::cos(nu), w = rr * std::sin(nu);
        for (int c = 0; c < 3; ++c) points[n][c] = focus[c] + u * P[c] + w * Q[c];
        n = n + 1;
    }
    return n;
}

// Body j's conic from the relative states of the whole system.
static int Orbit_Points(const double* state, int j, const double (*relative)[6], const double* pair_mu, int count,
                        double (*points)[3], bool& closed)
{
    double focus[3];
    for (int c = 0; c < 3; ++c) focus[c] = state[Position_Index(j, c)] - relative[j][c];
    const int n = Conic_Points(focus, relative[j], relative[j] + 3, pair_mu[j], count, points);
    const double v2 = Dot3(relative[j] + 3, relative[j] + 3), r = std::sqrt(Dot3(relative[j], relative[j]));
    closed = n == count && 2.0 / r - v2 / pair_mu[j] > 0.0;
    return n;
}

static bool Orbits_Drawable(const System& sys, const double* state)
{
    return state != nullptr && Model_Ready(sys) && sys.state_length == 6 * sys.Bodies + 1;
}

int Osculating_Orbit(const System& sys, const double* state, int j, int count, double (*points)[3], bool& closed)
{
    closed = false;
    if (!Orbits_Drawable(sys, state) || j < 1 || j > sys.Bodies) return 0;
    static double relative[MAX_TABLE_ENTRIES][6];
    static double pair_mu[MAX_TABLE_ENTRIES];
    Frame_Relative_States(sys, state, sys.element_frame, relative, pair_mu);
    return Orbit_Points(state, j, relative, pair_mu, count, points, closed);
}

// The body's colour: the mean of its texture, brightened so that a thin
// line of it shows on the black sky. Read once from each GL texture; the
// texture read is left bound.
void Body_Colour(int j, float rgb[3])
{
    static std::map<unsigned, std::array<float, 3>> colours;
    const unsigned texture = Body_Texture_Name(j);
    auto known = colours.find(texture);
    if (known == colours.end()) {
        GLint width = 0, height = 0;
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        double sum[3] = {0.0, 0.0, 0.0};
        if (width > 0 && height > 0) {
            std::vector<unsigned char> texels(static_cast<size_t>(width) * height * 3);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            for (size_t k = 0; k < texels.size(); ++k) sum[k % 3] += texels[k];
        }
        const double top = sum[0] > sum[1] ? (sum[0] > sum[2] ? sum[0] : sum[2]) : (sum[1] > sum[2] ? sum[1] : sum[2]);
        std::array<float, 3> colour;
        for (int c = 0; c < 3; ++c) colour[c] = top > 0.0 ? static_cast<float>(sum[c] / top) : 1.0f;
        known = colours.emplace(texture, colour).first;
    }
    for (int c = 0; c < 3; ++c) rgb[c] = known->second[c];
}

// Points per orbit: 128, fewer with many bodies so that all orbits together
// have about ORBIT_POINTS_TOTAL (a software GL pays for each segment), but
// never fewer than 32.
enum { CONIC_POINTS = 128, ORBIT_POINTS_TOTAL = 3200, MIN_CONIC_POINTS = 32 };

int Orbit_Point_Count(int bodies)
{
    const int share = bodies > 0 ? ORBIT_POINTS_TOTAL / bodies : CONIC_POINTS;
    return share > CONIC_POINTS ? CONIC_POINTS : share < MIN_CONIC_POINTS ? MIN_CONIC_POINTS : share;
}

// All orbits go out as one batch of line segments with a colour per vertex,
// each point sent once and the segments as pairs of its indices.
void Draw_Orbits()
{
    const System& sys = Shown_System();
    if (!viewer.orbits_shown) return;
    const double* state = Drawn_State();
    if (!Orbits_Drawable(sys, state)) return;
    static double relative[MAX_TABLE_ENTRIES][6];
    static double pair_mu[MAX_TABLE_ENTRIES];
    static double points[CONIC_POINTS][3];
    static float vertices[MAX_BODIES * CONIC_POINTS][3];
    static float colours[MAX_BODIES * CONIC_POINTS][3];
    static GLuint segments[MAX_BODIES * CONIC_POINTS * 2];  // each a pair of vertex indices
    float colour[3];
    for (int j = 1; j <= sys.Bodies; ++j) Body_Colour(j, colour);  // reads textures: before the drawing starts
    Frame_Relative_States(sys, state, sys.element_frame, relative, pair_mu);
    const int count = Orbit_Point_Count(sys.Bodies);
    int n = 0, m = 0;
    for (int j = 1; j <= sys.Bodies && j <= MAX_BODIES; ++j) {
        bool closed = false;
        const int made = Orbit_Points(state, j, relative, pair_mu, count, points, closed);
        if (made < 2) continue;
        Body_Colour(j, colour);
        for (int k = 0; k < made; ++k) {
            for (int c = 0; c < 3; ++c) {
                vertices[n + k][c] = static_cast<float>(points[k][c]);
                colours[n + k][c] = colour[c];
            }
        }
        const int last = closed ? made : made - 1;
        for (int k = 0; k < last; ++k) {
            segments[m++] = static_cast<GLuint>(n + k);
            segments[m++] = static_cast<GLuint>(n + (k + 1) % made);
        }
        n = n + made;
    }
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    glColorPointer(3, GL_FLOAT, 0, colours);
    glDrawElements(GL_LINES, m, GL_UNSIGNED_INT, segments);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glColor3f(1.0f, 1.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
}
