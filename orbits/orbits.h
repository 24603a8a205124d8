// Orbital elements: each body's Keplerian elements about the central body,
// and their conversion into the positions and velocities of the Initial_State.
//
// Each body is a two-body orbit with mu = Mass[0] + Mass[i] (G = 1); the
// results are relative to the central body and go into the State_Vector as
// they stand, without a shift to the barycentre.
#ifndef ORRERY_ORBITS_H
#define ORRERY_ORBITS_H

#include <cstdint>

#include "core/core.h"

enum Anomaly_Kind : int32_t {
    ECCENTRIC_ANOMALY = 0,
    MEAN_ANOMALY = 1,
    TRUE_ANOMALY = 2,
    MEAN_LONGITUDE = 3,
    TIME_FROM_PERICENTRE = 4,
};

struct Orbit_Elements {
    double Sema;           // semi-major axis
    double Ecce;           // eccentricity
    double Incl;           // inclination
    double Mean;           // anomaly value, meaning given by anomaly_kind
    double omeg;           // argument of pericentre
    double Omeg;           // longitude of the ascending node
    int32_t anomaly_kind;  // an Anomaly_Kind value
    int32_t in_degrees;    // non-zero: angles in degrees, Sema in length_unit
};

// One record per body number; record 0 holds no body. All zero at start.
extern Orbit_Elements Element_Table[MAX_TABLE_ENTRIES];

// The two-body values that the conversion of one body reads.
extern double mu;           // Mass[0] + Mass[i] of the body being converted
extern double length_unit;  // 1.0: Work File lengths are model lengths

extern const double Two_Pi;
extern const double Pi;
extern const double Degrees_To_Radians;  // pi / 180

// Fills `state` (state_length doubles) from records 1..Bodies of `elements`
// and the Mass table: t = 0, each body's position and velocity about the
// central body as they stand.
void Build_Initial_State(const Orbit_Elements* elements, double* state);
// mu = mass0 + mass: the central body's mass and the body's own.
void Set_Two_Body_Context(double mass, double mass0);
// One body state [t = 0, x, y, z, vx, vy, vz] into out[0..6], from a copy of
// the record, with mu and length_unit.
void Elements_To_State(Orbit_Elements elements, double* out);
// The record in radians and model lengths: Sema / length_unit; Incl, Mean,
// omeg and Omeg times pi/180; in_degrees = 0.
void Elements_To_Radians(Orbit_Elements& elements);
// The eccentric anomaly E with E - e sin E = M (Newton, at most 32 steps).
double Solve_Kepler(double M, double e);
// The eccentric anomaly for the true anomaly nu, in [0, 2 pi).
double True_To_Eccentric(double nu, double e);
// sqrt(mu / (a a a)).
double Mean_Motion(double a);
// Body i's position and velocity from body[1..6] into its slots of `state`;
// state[0] = 0.
void Place_Body_State(int i, const double* body, double* state);

// The inverse of the conversion: the elements (degrees, mean anomaly) of the
// two-body orbit with parameter `pair_mu` through position x and velocity v.
// Conventions where an angle is undefined: an orbit in the reference plane
// (inclination exactly 0 or 180 degrees) has node 0 and measures from the
// x axis; an eccentricity below 1e-12 counts as circular, with argument of
// pericentre 0 and the mean anomaly measured from the node. The inclination
// comes out in 0..180, the other angles in 0..360. Returns 0, or -1 when the
// orbit is not an ellipse (e >= 1, a <= 0 or not finite): then the record
// holds what could be computed, the anomaly NaN.
int State_To_Elements(const double* x, const double* v, double pair_mu, Orbit_Elements& out);

#endif
