// Orbital elements: each body's Keplerian elements, their conversion into the
// positions and velocities of the Initial_State, and the frame they are in.
//
// Each body is a two-body orbit (G = 1). In the default, barycentric frame
// mu = Mass[0] + Mass[i] and the results go into the State_Vector as they
// stand, without a shift to the barycentre; heliocentric and Jacobi elements
// are turned into such a state by Place_Relative_States.
#ifndef ORRERY_ORBITS_H
#define ORRERY_ORBITS_H

#include <cstdint>

#include "core/core.h"

// Each system's Element_Table (system.h) holds one record per body number;
// record 0 holds no body. All zero at start.

extern const double Two_Pi;
extern const double Pi;
extern const double Degrees_To_Radians;  // pi / 180

// Fills `state` (state_length doubles) from records 1..Bodies of `elements`
// and the system's Mass table, in its element_frame: t = 0; barycentric,
// each body's position and velocity as the conversion gives them;
// heliocentric and Jacobi, through Place_Relative_States with each frame's
// mu.
void Build_Initial_State(System& system, const Orbit_Elements* elements, double* state);
// What every start does after a load (the console's, a front end's, a menu
// reload, each point of a map): the system's new Initial_State,
// Current_State and Next_State of state_length doubles, the Initial_State
// from its Element_Table with Build_Initial_State and the Current_State a
// copy of it, the history restarted. Returns 1, or 0 when the vectors
// cannot be created (then no state exists and nothing advances).
int Build_States(System& system);
// The system's two-body context: mu = mass0 + mass, the central body's mass
// and the body's own.
void Set_Two_Body_Context(System& system, double mass, double mass0);
// One body state [t = 0, x, y, z, vx, vy, vz] into out[0..6], from a copy of
// the record, with the system's mu and length_unit. A record with e > 1 and
// a < 0 is a hyperbola, its Mean the hyperbolic mean anomaly e sinh F - F
// (in degrees when in_degrees: radians times 180 / pi); every other record
// is taken as an ellipse, which e >= 1 or a <= 0 turns into NaN.
void Elements_To_State(const System& system, Orbit_Elements elements, double* out);
// The record in radians and model lengths: Sema / length_unit; Incl, Mean,
// omeg and Omeg times pi/180; in_degrees = 0.
void Elements_To_Radians(const System& system, Orbit_Elements& elements);
// The eccentric anomaly E with E - e sin E = M (Newton, at most 32 steps).
double Solve_Kepler(double M, double e);
// The hyperbolic anomaly F with e sinh F - F = M, for e > 1 (Newton from
// above the root, which it approaches without overshooting); NaN for
// e <= 1 or M not finite.
double Solve_Hyperbolic_Kepler(double M, double e);
// The eccentric anomaly for the true anomaly nu, in [0, 2 pi).
double True_To_Eccentric(double nu, double e);
// sqrt(mu / (a a a)) with the system's mu.
double Mean_Motion(const System& system, double a);
// Body i's position and velocity from body[1..6] into its slots of `state`;
// state[0] = 0.
void Place_Body_State(const System& system, int i, const double* body, double* state);

// The inverse of the conversion: the elements (degrees, mean anomaly) of the
// two-body orbit with parameter `pair_mu` through position x and velocity v.
// Conventions where an angle is undefined: an orbit in the reference plane
// (inclination exactly 0 or 180 degrees) has node 0 and measures from the
// x axis; an eccentricity below 1e-12 counts as circular, with argument of
// pericentre 0 and the mean anomaly measured from the node. The inclination
// comes out in 0..180, the other angles in 0..360. Returns ORBIT_ELLIPSE;
// ORBIT_HYPERBOLA for e > 1 and a < 0, the mean anomaly e sinh F - F in
// degrees, not turned into 0..360; or ORBIT_NONE when it is neither (e = 1
// or not finite): then the record holds what could be computed, the
// anomaly NaN.
enum { ORBIT_ELLIPSE = 0, ORBIT_HYPERBOLA = 1, ORBIT_NONE = -1 };
int State_To_Elements(const double* x, const double* v, double pair_mu, Orbit_Elements& out);


// ---- The frame of the elements ---------------------------------------------------
// What each body's elements are relative to: a system's element_frame
// (system.h), FRAME_BARYCENTRIC unless its Work File says otherwise.
// The frame's word in a Work File: "barycentric", "heliocentric", "jacobi".
const char* Frame_Word(int32_t frame);
// The central body's position and velocity where the barycentre condition
// puts it: x0 = -(sum of Mass[j] x_j) / Mass[0], v0 alike.
void Central_Body_State(const System& system, const double* state, double x0[3], double v0[3]);
// Total energy of the N + 1 bodies, the central body where the barycentre
// condition puts it, moving so that the total momentum is zero.
double Total_Energy(const System& system, const double* state);
// Each body's position and velocity relative to its primary in `frame`
// into relative[1..N][0..5], and the mu of its osculating orbit into
// pair_mu[1..N]: the star (placed by the barycentre condition), mu = m0 + mj,
// for barycentric and heliocentric; the barycentre of the star and bodies
// 1..j-1, mu = m0 + m1 + ... + mj, for Jacobi.
void Frame_Relative_States(const System& system, const double* state, int32_t frame, double (*relative)[6],
                           double* pair_mu);
// The inverse: positions and velocities of bodies 1..N from their states in
// `frame` (relative[1..N]), with the barycentre of all N + 1 bodies at the
// origin and at rest; barycentric states are placed as they stand. t = 0.
void Place_Relative_States(const System& system, int32_t frame, const double (*relative)[6], double* state);
// The mu of body j's orbit in `frame`, summed as Frame_Relative_States sums it.
double Frame_Mu(const System& system, int32_t frame, int j);

#endif
