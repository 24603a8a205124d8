// The orrery Python module: the simulation of orrery-batch, bit for bit, from
// Python and NumPy. It is the program's own core, reader and analysis, not a
// second implementation: a Simulation advances with Advance_Frame, reads its
// Work Files with Read_Config and measures with the functions orrery-batch
// prints.
//
// The core holds one model per process. A Simulation is a handle on it; a
// later load replaces the model, and the earlier handle then refuses every
// use with ReplacedError, so it never reads tables that are gone. One mutex
// guards the core: advance() releases the GIL while it computes, so other
// threads may run Python meanwhile, and any of them that uses the core waits
// for the mutex.
#include <dlfcn.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/core.h"
#include "scenario/scenario.h"
#include "tools/batch.h"

namespace py = pybind11;

#ifndef ORRERY_VERSION
#define ORRERY_VERSION "unknown"
#endif

namespace {

std::mutex core_mutex;
long long live_generation = 0;  // goes up with every system loaded

// Raised by a failed read: .code is Read_Config's code, .explanation its meaning.
PyObject* work_file_error = nullptr;
PyObject* replaced_error = nullptr;

[[noreturn]] void Raise_Work_File_Error(int code, const std::string& explanation, const std::string& what)
{
    py::object error = py::reinterpret_borrow<py::object>(work_file_error)("Read_Config error " + std::to_string(code) +
                                                                           ": " + explanation + " (" + what + ")");
    error.attr("code") = code;
    error.attr("explanation") = explanation;
    PyErr_SetObject(work_file_error, error.ptr());
    throw py::error_already_set();
}

std::string Explanation(int code)
{
    char text[512];
    Describe_Read_Config_Error(code, text, sizeof text);
    return text;
}

// The installation's data folder from the module's own place:
// PREFIX/lib/python3*/dist-packages/orrery*.so beside PREFIX/share/orrery,
// or build/python/orrery*.so beside build/share/orrery.
void Find_Data_From_Module()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&Find_Data_From_Module), &info) == 0 || info.dli_fname == nullptr) return;
    std::string folder = info.dli_fname;
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    Set_Installed_Data_Folders({folder + "/../../../share/orrery", folder + "/../share/orrery"});
}

py::array_t<double> Array_1D(const double* values, py::ssize_t n)
{
    py::array_t<double> out(n);
    double* p = out.mutable_data();
    for (py::ssize_t i = 0; i < n; ++i) p[i] = values[i];
    return out;
}

// Body coordinates of the state from `offset` (0 positions, coordinate_count
// velocities) as an (N, 3) array.
py::array_t<double> Body_Vectors(int offset)
{
    py::array_t<double> out({static_cast<py::ssize_t>(Bodies), static_cast<py::ssize_t>(3)});
    auto v = out.mutable_unchecked<2>();
    for (int j = 1; j <= Bodies; ++j)
        for (int c = 0; c < 3; ++c) v(j - 1, c) = Current_State[offset + Position_Index(j, c)];
    return out;
}

class Simulation {
public:
    Simulation() : generation(live_generation) {}

    // Every use checks that the model is still this simulation's.
    void Check() const
    {
        if (generation != live_generation) {
            PyErr_SetString(replaced_error,
                            "this Simulation was replaced by a later orrery.load or orrery.from_elements: the core "
                            "holds one system per process");
            throw py::error_already_set();
        }
    }

    int N() const
    {
        std::lock_guard<std::mutex> lock(core_mutex);
        Check();
        return Bodies;
    }

    py::array_t<double> Masses() const
    {
        std::lock_guard<std::mutex> lock(core_mutex);
        Check();
        return Array_1D(Mass, Bodies + 1);
    }

    py::array_t<double> Radii() const
    {
        std::lock_guard<std::mutex> lock(core_mutex);
        Check();
        return Array_1D(Radius_Table + 1, Bodies);
    }

    double Step_Size() const
    {
        std::lock_guard<std::mutex> lock(core_mutex);
        Check();
        return step_size;
    }

    int Steps_Per_Frame() const
    {
        std::lock_guard<std::mutex> lock(core_mutex);
        Check();
        return steps_per_frame;
    }

    py::object Names() const
    {
        std::lock_guard<std::mutex> lock(core_mutex);
        Check();
        if (!names_given) return py::none();
        py::list names;
        for (int j = 0; j <= Bodies; ++j) names.append(Body_Names[j]);
        return names;
    }

    py::object Time_Unit_Days() const
    {
        std::lock_guard<std::mutex> lock(core_mutex);
        Check();
        return time_unit_days > 0 ? py::object(py::float_(time_unit_days)) : py::object(py::none());
    }

    std::string Name() const
    {
        std::lock_guard<std::mutex> lock(core_mutex);
        Check();
        return system_name;
    }

    long long Frame() const
    {
        std::lock_guard<std::mutex> lock(core_mutex);
        Check();
        return frames_since_start;
    }

    double Time() const
    {
        std::lock_guard<std::mutex> lock(core_mutex);
        Check();
        return Current_State[0];
    }

    py::array_t<double> State() const
    {
        std::lock_guard<std::mutex> lock(core_mutex);
        Check();
        return Array_1D(Current_State, state_length);
    }

    py::array_t<double> Positions() const
    {
        std::lock_guard<std::mutex> lock(core_mutex);
        Check();
        return Body_Vectors(0);
    }

    py::array_t<double> Velocities() const
    {
        std::lock_guard<std::mutex> lock(core_mutex);
        Check();
        return Body_Vectors(coordinate_count);
    }

    // Whole frames, as orrery-batch advances them, without the GIL. Between
    // pieces of a long run the GIL is taken back for a moment, so that
    // Ctrl-C stops it (after whole frames) and other threads' uses of the
    // core get their turn.
    void Advance(long long frames) const
    {
        if (frames < 0) throw py::value_error("frames must be 0 or more, not " + std::to_string(frames));
        long long done = 0;
        while (done < frames) {
            bool replaced = false;
            {
                py::gil_scoped_release release;
                std::lock_guard<std::mutex> lock(core_mutex);
                if (generation != live_generation) {
                    replaced = true;
                } else {
                    const long long piece = frames - done < 1024 ? frames - done : 1024;
                    for (long long f = 0; f < piece; ++f) Advance_Frame();
                    done = done + piece;
                }
            }
            if (replaced) Check();
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        }
    }

    // A copy of the recorded rows: row r is the state at the start of frame
    // r since the (re)start, up to 100,000 rows.
    py::array_t<double> History() const
    {
        std::lock_guard<std::mutex> lock(core_mutex);
        Check();
        const int rows = history_stride == state_length ? history_rows : 0;
        py::array_t<double> out({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(state_length)});
        double* p = out.mutable_data();
        for (int r = 0; r < rows; ++r)
            for (int i = 0; i < state_length; ++i) p[static_cast<size_t>(r) * state_length + i] = History_Row(r)[i];
        return out;
    }

    double Energy() const
    {
        std::lock_guard<std::mutex> lock(core_mutex);
        Check();
        return Total_Energy(Current_State);
    }

    py::array_t<double> Angular_Momentum_() const
    {
        std::lock_guard<std::mutex> lock(core_mutex);
        Check();
        double L[3];
        Angular_Momentum(Current_State, L);
        return Array_1D(L, 3);
    }

    // Each body's osculating elements about the central body, as
    // orrery-batch --elements prints them: a e i node peri M, degrees.
    py::array_t<double> Elements() const
    {
        std::lock_guard<std::mutex> lock(core_mutex);
        Check();
        std::vector<Orbit_Elements> el(MAX_TABLE_ENTRIES);
        Physical_Elements(Current_State, el.data());
        py::array_t<double> out({static_cast<py::ssize_t>(Bodies), static_cast<py::ssize_t>(6)});
        auto v = out.mutable_unchecked<2>();
        for (int j = 1; j <= Bodies; ++j) {
            const double row[6] = {el[j].Sema, el[j].Ecce, el[j].Incl, el[j].Omeg, el[j].omeg, el[j].Mean};
            for (int c = 0; c < 6; ++c) v(j - 1, c) = row[c];
        }
        return out;
    }

    void Write_Work_File_(const std::string& path) const
    {
        std::lock_guard<std::mutex> lock(core_mutex);
        Check();
        std::string error;
        if (Write_Work_File(path.c_str(), Current_State, system_name, frames_since_start, error) != 0)
            throw py::value_error("no Work File written: " + error);
    }

    // Back to the initial state of the elements, frame 0, empty history.
    void Restart() const
    {
        std::lock_guard<std::mutex> lock(core_mutex);
        Check();
        if (Build_States() == 0) throw std::bad_alloc();
    }

private:
    long long generation;
};

// After a successful read: new states, a new generation.
Simulation Start_Loaded()
{
    if (Build_States() == 0) throw std::bad_alloc();
    live_generation = live_generation + 1;
    return Simulation();
}

Simulation Load(const std::string& name)
{
    std::lock_guard<std::mutex> lock(core_mutex);
    if (name.empty()) throw py::value_error("no Work File named");
    const std::string path = Find_Work_File(name, true);
    if (path.empty())
        Raise_Work_File_Error(READ_CONFIG_CANNOT_OPEN, Explanation(READ_CONFIG_CANNOT_OPEN),
                              "no Work File " + name + " in " + Data_Folders_Text());
    const int code = Read_Config_Keeping(path.c_str(), Element_Table);
    if (code != READ_CONFIG_OK) Raise_Work_File_Error(code, Explanation(code), path);
    return Start_Loaded();
}

// An array of floats, or a ValueError that says what `what` should be.
py::array_t<double, py::array::c_style | py::array::forcecast> As_Array(const py::object& value, const char* what)
{
    auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(value);
    if (!array) {
        PyErr_Clear();
        throw py::value_error(std::string(what) + " must be an array of numbers");
    }
    return array;
}

Simulation From_Elements(const py::object& masses_in, const py::object& elements_in, const py::object& radii_in,
                         double step, long long steps, const py::object& names_in, const py::object& days_in,
                         const std::string& name)
{
    const auto masses = As_Array(masses_in, "masses");
    const auto elements = As_Array(elements_in, "elements");
    if (masses.ndim() != 1 || masses.shape(0) < 1)
        throw py::value_error("masses must be a 1-d array: the central mass, then one per body");
    const py::ssize_t N = masses.shape(0) - 1;
    if (elements.ndim() != 2 || elements.shape(0) != N || elements.shape(1) != 6)
        throw py::value_error("elements must have shape (N, 6) = (" + std::to_string(N) +
                              ", 6): a e incl M om Om per body, angles in degrees");
    std::vector<double> radii(N + 1, 0.05);
    if (!radii_in.is_none()) {
        const auto r = As_Array(radii_in, "radii");
        if (r.ndim() != 1 || r.shape(0) != N)
            throw py::value_error("radii must have shape (N,) = (" + std::to_string(N) + ",)");
        for (py::ssize_t i = 0; i < N; ++i) radii[i + 1] = r.at(i);
    }
    for (py::ssize_t i = 0; i <= N; ++i)
        if (std::isnan(masses.at(i)))
            throw py::value_error("masses must be numbers, not NaN (mass " + std::to_string(i) + ")");
    if (steps < INT32_MIN || steps > INT32_MAX) throw py::value_error("steps_per_frame must fit a 32-bit integer");
    std::vector<std::string> names;
    std::vector<const char*> name_pointers;
    if (!names_in.is_none()) {
        names = names_in.cast<std::vector<std::string>>();
        if (static_cast<py::ssize_t>(names.size()) != N + 1)
            throw py::value_error("names must hold N + 1 names, the central body first");
        for (const std::string& n : names) {
            for (const char ch : n)
                if (ch < 0x20 || ch > 0x7e) throw py::value_error("names are printable ASCII: " + n);
            name_pointers.push_back(n.c_str());
        }
    }
    const double days = days_in.is_none() ? 0.0 : days_in.cast<double>();
    if (!days_in.is_none() && !(days > 0.0 && std::isfinite(days)))
        throw py::value_error("time_unit_days must be above 0");
    if (N > MAX_BODIES)
        Raise_Work_File_Error(READ_CONFIG_BAD_COUNT, Explanation(READ_CONFIG_BAD_COUNT), std::to_string(N) + " bodies");
    std::vector<double> mass(N + 1);
    std::vector<double> rows(6 * (N + 1));  // row 0 unused, as body numbers start at 1
    for (py::ssize_t i = 0; i <= N; ++i) mass[i] = masses.at(i);
    for (py::ssize_t i = 0; i < N; ++i)
        for (int c = 0; c < 6; ++c) rows[6 * (i + 1) + c] = elements.at(i, c);

    std::lock_guard<std::mutex> lock(core_mutex);
    System_Description system{};
    system.bodies = static_cast<int>(N);
    system.step_size = step;
    system.steps_per_frame = static_cast<int>(steps);
    system.masses = mass.data();
    system.elements = reinterpret_cast<const double(*)[6]>(rows.data());
    system.radii = radii.data();
    system.names = names.empty() ? nullptr : name_pointers.data();
    system.time_unit_days = days;
    system.name = name.c_str();
    const int code = Load_System(system);
    if (code != READ_CONFIG_OK) Raise_Work_File_Error(code, Explanation(code), "from_elements");
    return Start_Loaded();
}

// ---- Dates and the Solar System on a date ------------------------------------------
// A UTC datetime for a Julian date TDB, to the millisecond (one double holds
// a Julian date to about 40 microseconds); a leap second, which datetime
// cannot hold, as 23:59:59.999. None before 1960.
py::object Utc_Datetime(double jd_tdb)
{
    int ymd[3], hmsf[4];
    if (Tdb_To_Utc(jd_tdb, 3, ymd, hmsf) != DATE_OK) return py::none();
    int second = hmsf[2], micro = hmsf[3] * 1000;
    if (second > 59) second = 59, micro = 999000;
    py::module_ datetime = py::module_::import("datetime");
    return datetime.attr("datetime")(ymd[0], ymd[1], ymd[2], hmsf[0], hmsf[1], second, micro,
                                     datetime.attr("timezone").attr("utc"));
}

// The Julian date TDB of a DATE text (as orrery-batch --solar-system takes
// it) or of a datetime (an aware one in any zone, a naive one as UTC).
double Date_Argument(const py::object& date)
{
    int code = DATE_NOT_A_DATE;
    double jd = 0.0;
    if (py::isinstance<py::str>(date)) {
        code = Parse_Date(date.cast<std::string>().c_str(), &jd);
    } else {
        py::module_ datetime = py::module_::import("datetime");
        if (!py::isinstance(date, datetime.attr("datetime")))
            throw py::type_error("date must be a str (YYYY-MM-DD, YYYY-MM-DDTHH:MM[:SS] in UTC, or now) or a datetime");
        py::object utc = date;
        if (!date.attr("tzinfo").is_none()) utc = date.attr("astimezone")(datetime.attr("timezone").attr("utc"));
        const double second = utc.attr("second").cast<int>() + utc.attr("microsecond").cast<int>() * 1e-6;
        code = Utc_To_Tdb(utc.attr("year").cast<int>(), utc.attr("month").cast<int>(), utc.attr("day").cast<int>(),
                          utc.attr("hour").cast<int>(), utc.attr("minute").cast<int>(), second, &jd);
    }
    if (code == DATE_NOT_A_DATE) throw py::value_error(Date_Error_Text(code));
    return jd;
}

Simulation Solar_System_On(const py::object& date)
{
    const double jd = Date_Argument(date);
    std::lock_guard<std::mutex> lock(core_mutex);
    static Solar_System sun;
    const int result = Solar_System_At(jd, sun);
    if (result == EPHEMERIS_OUTSIDE_SPAN) throw py::value_error(Ephemeris_Message(result));
    if (result != EPHEMERIS_OK) throw std::runtime_error(Ephemeris_Message(result));
    const int code = Load_System(sun.description);
    if (code != READ_CONFIG_OK) Raise_Work_File_Error(code, Explanation(code), "solar_system");
    return Start_Loaded();
}

void Add_Dates(py::module_& m)
{
    auto simulation = py::reinterpret_borrow<py::class_<Simulation>>(m.attr("Simulation"));
    simulation.def_property_readonly(
        "epoch",
        [](const Simulation& s) -> py::object {
            std::lock_guard<std::mutex> lock(core_mutex);
            s.Check();
            return epoch_given ? py::object(py::float_(epoch_jd)) : py::object(py::none());
        },
        "The Julian date (TDB) at which the Work File's elements hold, or None.");
    simulation.def_property_readonly(
        "date",
        [](const Simulation& s) -> py::object {
            std::lock_guard<std::mutex> lock(core_mutex);
            s.Check();
            double jd = 0.0;
            if (!Simulated_Date(Current_State[0], &jd)) return py::none();
            return Utc_Datetime(jd);
        },
        "The date of the current state, a datetime in UTC (the epoch plus the simulated time), or None without "
        "an epoch and a time unit (or before 1960).");
    m.def("solar_system", &Solar_System_On, py::arg("date"),
          "The Sun and the eight planets on `date` (a str YYYY-MM-DD, YYYY-MM-DDTHH:MM[:SS] in UTC or 'now', or a "
          "datetime) from JPL's DE405 ephemeris, 1960 to 2060, in Sun.txt's units, step and names. Raises "
          "ValueError for a bad date or one outside the span, RuntimeError when the ephemeris is not installed.");
}

}  // namespace

PYBIND11_MODULE(orrery, m)
{
    m.doc() = R"(The Orrery simulation from Python: the same core, Work File reader and
analysis as the orrery viewer and orrery-batch, with the same bits.

    sim = orrery.load("Sun")          # a name, a name with .txt, or a path
    sim.advance(1000)                 # whole frames, as orrery-batch advances them
    sim.positions, sim.history(), sim.energy(), sim.elements()

One system per process: the core holds a single model, so a later load or
from_elements replaces it, and every Simulation made before then raises
orrery.ReplacedError when it is used. advance() releases the GIL while it
computes; a Ctrl-C stops it after whole frames.)";
    m.attr("__version__") = ORRERY_VERSION;
    m.attr("MAX_BODIES") = static_cast<int>(MAX_BODIES);

    work_file_error = PyErr_NewExceptionWithDoc(
        "orrery.WorkFileError",
        "A Work File (or a system from from_elements) could not be loaded: .code is Read_Config's code, "
        ".explanation what it means.",
        PyExc_ValueError, nullptr);
    m.attr("WorkFileError") = py::handle(work_file_error);
    replaced_error = PyErr_NewExceptionWithDoc(
        "orrery.ReplacedError", "This Simulation's system was replaced by a later load: one system lives per process.",
        PyExc_RuntimeError, nullptr);
    m.attr("ReplacedError") = py::handle(replaced_error);

    Find_Data_From_Module();

    py::class_<Simulation>(m, "Simulation",
                           "A handle on the process's one system; made by orrery.load or orrery.from_elements.")
        .def_property_readonly("n", &Simulation::N, "Orbiting bodies (the central body not counted).")
        .def_property_readonly("masses", &Simulation::Masses, "Masses, the central body's first: shape (n + 1,).")
        .def_property_readonly("radii", &Simulation::Radii, "Drawing radii of bodies 1..n: shape (n,).")
        .def_property_readonly("step_size", &Simulation::Step_Size, "The integration step, in time units.")
        .def_property_readonly("steps_per_frame", &Simulation::Steps_Per_Frame, "Integration steps per frame.")
        .def_property_readonly("names", &Simulation::Names, "The bodies' names, central body first, or None.")
        .def_property_readonly("time_unit_days", &Simulation::Time_Unit_Days, "One time unit in days, or None.")
        .def_property_readonly("name", &Simulation::Name, "The system's name (the Work File's base name).")
        .def_property_readonly("frame", &Simulation::Frame, "Frames advanced since the (re)start.")
        .def_property_readonly("time", &Simulation::Time, "The simulated time of the current state.")
        .def_property_readonly("state", &Simulation::State,
                               "A copy of the current State_Vector: [t, positions of bodies 1..n, velocities].")
        .def_property_readonly("positions", &Simulation::Positions, "Positions of bodies 1..n: shape (n, 3).")
        .def_property_readonly("velocities", &Simulation::Velocities, "Velocities of bodies 1..n: shape (n, 3).")
        .def("advance", &Simulation::Advance, py::arg("frames") = 1,
             "Advances whole frames (steps_per_frame steps of step_size each), recording each, as orrery-batch does.")
        .def("history", &Simulation::History,
             "A copy of the recorded states, shape (rows, 6n + 1): row r is the state at the start of frame r.")
        .def("energy", &Simulation::Energy, "The total energy, as orrery-batch --energy gives it.")
        .def("angular_momentum", &Simulation::Angular_Momentum_, "The total angular momentum about the origin.")
        .def("elements", &Simulation::Elements,
             "Osculating elements about the central body, shape (n, 6): a e i node peri M, angles in degrees.")
        .def("write_work_file", &Simulation::Write_Work_File_, py::arg("path"),
             "Writes the current state as a Work File whose loading rebuilds it.")
        .def("restart", &Simulation::Restart, "Back to the initial state built from the elements: frame 0.");

    m.def("load", &Load, py::arg("name"),
          "Loads a Work File (a name such as 'Sun', a name with .txt, or a path, looked up as the programs do: the "
          "working directory, $ORRERY_DATA, the installed data folder). Raises WorkFileError when it fails.");
    m.def("from_elements", &From_Elements, py::arg("masses"), py::arg("elements"), py::arg("radii") = py::none(),
          py::arg("step_size") = 0.001, py::arg("steps_per_frame") = 10, py::arg("names") = py::none(),
          py::arg("time_unit_days") = py::none(), py::arg("name") = "system",
          "Builds a system as a Work File would give it: masses (n + 1,), the central mass first; elements (n, 6) "
          "as a Work File's body lines: a e incl M om Om, angles in degrees; radii (n,).");
    Add_Dates(m);
}
