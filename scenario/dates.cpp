// Calendar dates for simulated times. Times in Work Files are Julian dates
// in TDB; people read and type dates in UTC. Every conversion goes through
// ERFA: UTC <-> TAI with its table of leap seconds, TAI <-> TT, TT <-> TDB
// with its model of TDB - TT at the geocentre, and the calendar of each
// scale (a UTC day with a leap second has 86401 seconds).
#include <erfa.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "scenario.h"

// TDB - TT in seconds at the geocentre for the date (a, b), the fraction of
// the day standing in for UT1 as ERFA allows (the terms it moves are
// microseconds).
static double Tdb_Minus_Tt(double a, double b)
{
    double fraction = (a - 0.5) - static_cast<long long>(a - 0.5) + b;
    fraction -= static_cast<long long>(fraction);
    if (fraction < 0) fraction += 1.0;
    return eraDtdb(a, b, fraction, 0.0, 0.0, 0.0);
}

// Reads exactly `count` digits at text[*at], advancing *at.
static bool Read_Digits(const char* text, int* at, int count, int* value)
{
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[*at + i];
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        v = 10 * v + (c - '0');
    }
    *at += count;
    *value = v;
    return true;
}

int Utc_To_Tdb(int year, int month, int day, int hour, int minute, double second, double* jd_tdb)
{
    double u1, u2, a1, a2, t1, t2, b1, b2;
    const int j = eraDtf2d("UTC", year, month, day, hour, minute, second, &u1, &u2);
    if (j < 0 || j > 1) return DATE_NOT_A_DATE;  // 1: a year outside the leap-second table's confidence
    if (eraUtctai(u1, u2, &a1, &a2) < 0) return DATE_NOT_A_DATE;
    eraTaitt(a1, a2, &t1, &t2);
    eraTttdb(t1, t2, Tdb_Minus_Tt(t1, t2), &b1, &b2);
    *jd_tdb = b1 + b2;
    // Before 1960 ERFA takes TAI - UTC as 0 (and says the year is dubious):
    // the date is given, but it is no UTC.
    return year < 1960 ? DATE_BEFORE_UTC : DATE_OK;
}

int Parse_Date(const char* text, double* jd_tdb)
{
    if (text == nullptr) return DATE_NOT_A_DATE;
    if (std::strcmp(text, "now") == 0) {
        const std::time_t now = std::time(nullptr);
        std::tm utc;
        if (now == static_cast<std::time_t>(-1) || gmtime_r(&now, &utc) == nullptr) return DATE_NOT_A_DATE;
        return Utc_To_Tdb(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                          utc.tm_sec > 59 ? 59 : utc.tm_sec, jd_tdb);
    }
    int at = 0, year, month, day, hour = 0, minute = 0, second = 0;
    if (!Read_Digits(text, &at, 4, &year) || text[at++] != '-' || !Read_Digits(text, &at, 2, &month) ||
        text[at++] != '-' || !Read_Digits(text, &at, 2, &day))
        return DATE_NOT_A_DATE;
    if (text[at] == 'T') {
        ++at;
        if (!Read_Digits(text, &at, 2, &hour) || text[at++] != ':' || !Read_Digits(text, &at, 2, &minute))
            return DATE_NOT_A_DATE;
        if (text[at] == ':') {
            ++at;
            if (!Read_Digits(text, &at, 2, &second)) return DATE_NOT_A_DATE;
        }
    }
    if (text[at] != '\0') return DATE_NOT_A_DATE;
    return Utc_To_Tdb(year, month, day, hour, minute, second, jd_tdb);
}

int Tdb_To_Utc(double jd_tdb, int decimals, int ymd[3], int hmsf[4])
{
    if (!(jd_tdb > 0 && jd_tdb < 1e8)) return DATE_NOT_A_DATE;
    double t1, t2, a1, a2, u1, u2;
    // TDB - TT taken at the TDB date: the difference it makes is far below
    // a microsecond.
    eraTdbtt(jd_tdb, 0.0, Tdb_Minus_Tt(jd_tdb, 0.0), &t1, &t2);
    eraTttai(t1, t2, &a1, &a2);
    if (eraTaiutc(a1, a2, &u1, &u2) < 0) return DATE_NOT_A_DATE;
    if (eraD2dtf("UTC", decimals, u1, u2, &ymd[0], &ymd[1], &ymd[2], hmsf) < 0) return DATE_NOT_A_DATE;
    if (ymd[0] >= 1960) return DATE_OK;
    // UTC's first instant, 1960-01-01 00:00, comes back from its Julian date
    // about a microsecond early (the rounding of one double), where ERFA's
    // UTC has not begun and gives 1959-12-31 23:59:60.943: an instant that
    // rounds to the first one at the precision asked for is that instant.
    double first = 0.0;
    Utc_To_Tdb(1960, 1, 1, 0, 0, 0, &first);
    double half_unit = 0.5 / 86400.0;
    for (int d = 0; d < decimals; ++d) half_unit = half_unit / 10.0;
    if (jd_tdb < first - half_unit) return DATE_BEFORE_UTC;
    ymd[0] = 1960;
    ymd[1] = 1;
    ymd[2] = 1;
    hmsf[0] = hmsf[1] = hmsf[2] = hmsf[3] = 0;
    return DATE_OK;
}

int Format_Date(double jd_tdb, int style, char* text, int size)
{
    int ymd[3], hmsf[4];
    // To the minute the seconds are dropped, as a clock shows the minute
    // (read to the millisecond, so that ERFA's rounding does not carry).
    const int result = Tdb_To_Utc(jd_tdb, style == DATE_MINUTES ? 3 : 0, ymd, hmsf);
    if (result != DATE_OK) {
        if (size > 0) text[0] = '\0';
        return result;
    }
    if (style == DATE_MINUTES)
        std::snprintf(text, size, "%04d-%02d-%02d %02d:%02d UTC", ymd[0], ymd[1], ymd[2], hmsf[0], hmsf[1]);
    else
        std::snprintf(text, size, "%04d-%02d-%02dT%02d:%02d:%02dZ", ymd[0], ymd[1], ymd[2], hmsf[0], hmsf[1],
                      hmsf[2]);
    return DATE_OK;
}

const char* Date_Error_Text(int code)
{
    switch (code) {
    case DATE_OK: return "";
    case DATE_BEFORE_UTC: return "dates before 1960 have no UTC (ERFA's leap-second table starts in 1960)";
    default: return "not a date: give YYYY-MM-DD, YYYY-MM-DDTHH:MM or YYYY-MM-DDTHH:MM:SS (UTC), or now";
    }
}

bool Simulated_Date(const System& system, double t, double* jd_tdb)
{
    if (!system.epoch_given || !(system.time_unit_days > 0)) return false;
    *jd_tdb = system.epoch_jd + t * system.time_unit_days;
    return true;
}
