// Orbital elements: each body's Keplerian elements about the central body,
// and their conversion into the positions and velocities of the Initial_State.
//
// Each body is a two-body orbit with mu = Mass[0] + Mass[i] (G = 1); the
// results are relative to the central body and go into the State_Vector as
// they stand, without a shift to the barycentre.
#ifndef ORRERY_ORBITS_H
#define ORRERY_ORBITS_H

#include <cstdint>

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
extern Orbit_Elements Element_Table[100];

// The two-body values that the conversion of one body reads.
extern double mu;
extern double length_unit;

extern const double Two_Pi;
extern const double Pi;
extern const double Degrees_To_Radians;

void Build_Initial_State(const Orbit_Elements* elements, double* state);
void Set_Two_Body_Context(double mass, double mass0);
void Elements_To_State(Orbit_Elements elements, double* out);
void Elements_To_Radians(Orbit_Elements& elements);
double Solve_Kepler(double M, double e);
double True_To_Eccentric(double nu, double e);
double Mean_Motion(double a);
void Place_Body_State(int i, const double* body, double* state);

// The inverse of the conversion: the elements (degrees, mean anomaly) of the
// two-body orbit with parameter `mu` through position x and velocity v.
// Conventions where an angle is undefined: an orbit in the reference plane
// (inclination exactly 0 or 180 degrees) has node 0 and measures from the
// x axis; an eccentricity below 1e-12 counts as circular, with argument of
// pericentre 0 and the mean anomaly measured from the node. The inclination
// comes out in 0..180, the other angles in 0..360. Returns 0, or -1 when the
// orbit is not an ellipse (e >= 1, a <= 0 or not finite): then the record
// holds what could be computed, the anomaly NaN.
int State_To_Elements(const double* x, const double* v, double mu, Orbit_Elements& out);

#endif
