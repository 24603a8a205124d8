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

#endif
