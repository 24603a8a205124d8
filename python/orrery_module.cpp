// The orrery Python module: the simulation of orrery-batch, bit for bit, from
// Python and NumPy. It is the program's own core, reader and analysis, not a
// second implementation: a Simulation advances with Advance_Frame, reads its
// Work Files with Read_Config and measures with the functions orrery-batch
// prints.
//
// Each Simulation owns a System of its own and a lock. Nobody waits for a
// lock while holding the GIL, and nothing calls into Python while holding
// one: every use releases the GIL, takes the Simulation's lock, copies what
// it needs into plain C++ values, lets go of the lock, and only then, with
// the GIL back, builds Python objects or raises. So a long advance() in one
// thread never stops the interpreter (Ctrl-C included), threads advancing
// different Simulations run at once, and a finaliser that runs while a
// result is built can use the Simulation too. The lock is taken in turn, in
// the order the uses ask for it, and advance() holds it for about 10 ms at a
// time, however long a frame is: Ctrl-C and the other threads' uses of the
// same Simulation come in between its pieces.
//
// A stability map runs its points on C++ threads of their own, each point a
// system built from a private copy of the map's base, with the GIL
// released; the calling thread waits for them without the GIL and between
// waits, holding no lock, reports the progress and looks at signals. The
// map itself, its engines (threads, a Dask cluster), its picture and its
// progress bar are written in Python (python/stability_map.py), compiled
// into this module and run in its namespace at import, so that `import
// orrery` is the one file it always was and Dask's workers find the map's
// functions in it by name.
#include <dlfcn.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/core.h"
#include "scenario/scenario.h"
#include "elements_source.h"
#include "stability_map_source.h"
#include "analysis/analysis.h"

namespace py = pybind11;

#ifndef ORRERY_VERSION
#define ORRERY_VERSION "unknown"
#endif

namespace {

// Raised by a failed read: .code is Read_Config's code, .explanation its meaning.
PyObject* work_file_error = nullptr;

std::string Explanation(int code)
{
    char text[512];
    Describe_Read_Config_Error(code, text, sizeof text);
    return text;
}

[[noreturn]] void Raise_Work_File_Error(int code, const std::string& what)
{
    py::object error = py::reinterpret_borrow<py::object>(work_file_error)(Read_Config_Failure(code, what.c_str()));
    error.attr("code") = code;
    error.attr("explanation") = Explanation(code);
    PyErr_SetObject(work_file_error, error.ptr());
    throw py::error_already_set();
}

// The category of the plausibility check's warnings (a UserWarning).
PyObject* plausibility_warning = nullptr;

// The check's lines of a system just made (`path` the Work File, or
// nullptr), each a PlausibilityWarning. With `refuse`, the lines of what
// makes no orbit or no motion end it instead: the system is freed and a
// ValueError says them, in the check's words.
void Check_Made_System(System* system, const char* path, bool refuse)
{
    const std::vector<Plausibility_Message> found = Check_Plausibility(*system, path);
    std::string refused;
    for (const Plausibility_Message& m : found)
        if (refuse && m.refused) refused += (refused.empty() ? "" : "; ") + m.text;
    if (!refused.empty()) {
        Free_System(system);
        throw py::value_error(refused);
    }
    for (const Plausibility_Message& m : found)
        if (PyErr_WarnEx(plausibility_warning, m.text.c_str(), 1) != 0) {
            Free_System(system);  // warnings turned into errors
            throw py::error_already_set();
        }
}

// A file that could not be written: an OSError with its errno and the path,
// of the subclass Python's own file functions raise (FileNotFoundError for a
// missing folder, and so on).
[[noreturn]] void Raise_File_Error(int code, const std::string& message, const std::string& path)
{
    const py::object failure = py::reinterpret_borrow<py::object>(PyExc_OSError)(code, message, path);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(failure.ptr())), failure.ptr());
    throw py::error_already_set();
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

// A NumPy array that takes over `values` (no copy), in the given shape.
py::array_t<double> To_Array(std::vector<double>&& values, std::vector<py::ssize_t> shape)
{
    auto* owned = new std::vector<double>(std::move(values));
    py::capsule free_when_done(owned, [](void* p) { delete static_cast<std::vector<double>*>(p); });
    return py::array_t<double>(shape, owned->data(), free_when_done);
}

// Body coordinates of the current state from `offset` (0 positions,
// coordinate_count velocities), N rows of 3.
std::vector<double> Body_Vectors(const System& system, int offset)
{
    std::vector<double> v(static_cast<size_t>(system.Bodies) * 3);
    for (int j = 1; j <= system.Bodies; ++j)
        for (int c = 0; c < 3; ++c)
            v[static_cast<size_t>(j - 1) * 3 + c] = system.Current_State[offset + Position_Index(j, c)];
    return v;
}

// A Simulation's system and the lock that its uses take in turn. It ends
// with the last Simulation that holds it (a use in another thread holds it
// too). The turns go by tickets, in the order they were asked for: a plain
// mutex let go and taken straight back by a long advance would let a thread
// that waits for it wait for the whole advance.
struct Held {
    std::mutex lock;  // guards the tickets
    std::condition_variable turn_over;
    unsigned long long next_ticket = 0;  // drawn by the next use that asks
    unsigned long long serving = 0;      // the ticket whose turn it is
    System* system = nullptr;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { Free_System(system); }
};

// The system's turn, held while it lives: waits for every use that asked
// before, and hands over to the next when it ends.
class Turn {
public:
    explicit Turn(Held& h) : held(h)
    {
        std::unique_lock<std::mutex> guard(held.lock);
        const unsigned long long ticket = held.next_ticket++;
        held.turn_over.wait(guard, [&] { return held.serving == ticket; });
    }
    ~Turn()
    {
        {
            std::lock_guard<std::mutex> guard(held.lock);
            held.serving = held.serving + 1;
        }
        held.turn_over.notify_all();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    Held& held;
};

// The time one piece of an advance holds the system, and the steps made
// between two looks at the clock: a step costs about (N + 1)^2 pair terms,
// so that a part is a small fraction of a piece whatever the system.
const std::chrono::microseconds Piece_Time(10000);
long long Part_Steps(const System& s)
{
    const long long pairs = static_cast<long long>(s.Bodies + 1) * (s.Bodies + 1);
    return pairs < 65536 ? 65536 / pairs : 1;
}

// Advances `s` by up to `frames` frames for about one Piece_Time: its frames
// in parts (the steps, and so the bits, of whole frames), a frame of hours
// cut between parts like any other, a frame left part way finished by the
// next piece. Returns the frames finished; `stuck` when nothing can advance.
long long Advance_Piece(System& s, long long frames, bool& stuck)
{
    const auto start = std::chrono::steady_clock::now();
    const long long part = Part_Steps(s);
    long long done = 0, steps_since_look = 0;
    while (done < frames) {
        const long long before = Frame_Part_Steps_Done(s);
        const int finished = Advance_Frame_Part(s, part);
        if (finished < 0) {
            stuck = true;
            break;
        }
        long long made = part;
        if (finished == 1) {
            done = done + 1;
            made = s.steps_per_frame - before;
        }
        // A frame of no steps still counts, so that the clock is looked at.
        steps_since_look = steps_since_look + (made > 0 ? made : 1);
        if (steps_since_look >= part) {
            steps_since_look = 0;
            if (std::chrono::steady_clock::now() - start >= Piece_Time) break;
        }
    }
    return done;
}

// The rows of history a Simulation keeps: 0 to HISTORY_ROWS, or ValueError.
int History_Rows(long long rows)
{
    if (rows < 0 || rows > HISTORY_ROWS)
        throw py::value_error("history must be 0 to " + std::to_string(static_cast<int>(HISTORY_ROWS)) +
                              " rows, not " + std::to_string(rows));
    return static_cast<int>(rows);
}

// The integrator an `integrator=` argument names: -1 for None (the Work
// File's own, or Yoshida-6), else the kind, or a ValueError.
int32_t Integrator_Argument(const py::object& value)
{
    if (value.is_none()) return -1;
    const int32_t kind = py::isinstance<py::str>(value) ? Integrator_Of_Name(value.cast<std::string>().c_str()) : -1;
    if (kind < 0)
        throw py::value_error("integrator must be 'yoshida6' or 'adaptive', not " + py::repr(value).cast<std::string>());
    return kind;
}

// The frame named by `word` ('heliocentric', 'jacobi', 'barycentric'), or ValueError.
int32_t Frame_Argument(const std::string& word)
{
    for (const int32_t f : {FRAME_BARYCENTRIC, FRAME_HELIOCENTRIC, FRAME_JACOBI})
        if (word == Frame_Word(f)) return f;
    throw py::value_error("coordinates must be 'heliocentric', 'jacobi' or 'barycentric', not " +
                          py::repr(py::str(word)).cast<std::string>());
}

// orrery.Elements, the named elements' class (python/elements.py).
py::object Elements_Class() { return py::module_::import("orrery").attr("Elements"); }

// The frame an orrery.Elements array's numbers are in, or ValueError.
int32_t Elements_Frame(const py::object& elements)
{
    const py::object frame = elements.attr("coordinates");
    if (!py::isinstance<py::str>(frame))
        throw py::value_error("the elements name no frame: make them with Elements(values, coordinates)");
    return Frame_Argument(frame.cast<std::string>());
}

class Simulation {
public:
    // Takes `system` over; it must not be used elsewhere.
    explicit Simulation(System* system) : held(std::make_shared<Held>()) { held->system = system; }

    // Runs `work` on the system with the GIL released and the lock held;
    // `work` touches no Python object. Nobody waits for the lock holding the
    // GIL, and nothing calls into Python holding the lock: results are
    // copied into plain C++ values and Python objects built afterwards.
    template <class Work>
    void Use(Work work) const
    {
        std::shared_ptr<Held> h = held;
        py::gil_scoped_release release;
        Turn turn(*h);
        work(*h->system);
    }

    int N() const
    {
        int n = 0;
        Use([&](const System& s) { n = s.Bodies; });
        return n;
    }

    py::array_t<double> Masses() const
    {
        std::vector<double> v;
        Use([&](const System& s) { v.assign(s.Mass, s.Mass + s.Bodies + 1); });
        const py::ssize_t n = static_cast<py::ssize_t>(v.size());
        return To_Array(std::move(v), {n});
    }

    py::array_t<double> Radii() const
    {
        std::vector<double> v;
        Use([&](const System& s) { v.assign(s.Radius_Table + 1, s.Radius_Table + 1 + s.Bodies); });
        const py::ssize_t n = static_cast<py::ssize_t>(v.size());
        return To_Array(std::move(v), {n});
    }

    double Step_Size() const
    {
        double h = 0;
        Use([&](const System& s) { h = s.step_size; });
        return h;
    }

    int Steps_Per_Frame() const
    {
        int steps = 0;
        Use([&](const System& s) { steps = s.steps_per_frame; });
        return steps;
    }

    py::object Names() const
    {
        bool given = false;
        std::vector<std::string> names;
        Use([&](const System& s) {
            given = s.names_given;
            if (given)
                for (int j = 0; j <= s.Bodies; ++j) names.emplace_back(s.Body_Names[j]);
        });
        if (!given) return py::none();
        py::list list;
        for (const std::string& n : names) list.append(n);
        return list;
    }

    py::object Time_Unit_Days() const
    {
        double days = 0;
        Use([&](const System& s) { days = s.time_unit_days; });
        return days > 0 ? py::object(py::float_(days)) : py::object(py::none());
    }

    std::string Integrator() const
    {
        int32_t kind = INTEGRATOR_YOSHIDA6;
        Use([&](const System& s) { kind = s.integrator; });
        return Integrator_Name(kind);
    }
    void Set_Integrator_(const py::object& value)
    {
        const int32_t kind = Integrator_Argument(value);
        if (kind < 0) throw py::value_error("integrator must be 'yoshida6' or 'adaptive', not None");
        Use([&](System& s) { Set_Integrator(s, kind); });
    }

    std::string Coordinates() const
    {
        int32_t frame = FRAME_BARYCENTRIC;
        Use([&](const System& s) { frame = s.element_frame; });
        return Frame_Word(frame);
    }

    std::string Name() const
    {
        std::string name;
        Use([&](const System& s) { name = s.system_name; });
        return name;
    }

    long long Frame() const
    {
        long long frame = 0;
        Use([&](const System& s) { frame = s.frames_since_start; });
        return frame;
    }

    double Time() const
    {
        double t = 0;
        Use([&](const System& s) { t = s.Current_State[0]; });
        return t;
    }

    py::array_t<double> State() const
    {
        std::vector<double> v;
        Use([&](const System& s) { v.assign(s.Current_State, s.Current_State + s.state_length); });
        const py::ssize_t n = static_cast<py::ssize_t>(v.size());
        return To_Array(std::move(v), {n});
    }

    py::array_t<double> Positions() const
    {
        std::vector<double> v;
        Use([&](const System& s) { v = Body_Vectors(s, 0); });
        const py::ssize_t n = static_cast<py::ssize_t>(v.size() / 3);
        return To_Array(std::move(v), {n, py::ssize_t{3}});
    }

    py::array_t<double> Velocities() const
    {
        std::vector<double> v;
        Use([&](const System& s) { v = Body_Vectors(s, s.coordinate_count); });
        const py::ssize_t n = static_cast<py::ssize_t>(v.size() / 3);
        return To_Array(std::move(v), {n, py::ssize_t{3}});
    }

    // Whole frames, as orrery-batch advances them, without the GIL, in
    // pieces of about 10 ms. Between pieces the turn goes to the uses of
    // other threads that wait for it and signals are looked at, so that
    // Ctrl-C stops it: the state stays that of the last whole frame, and a
    // frame left part way is finished by the next advance, with the same bits.
    void Advance(long long frames) const
    {
        if (frames < 0) throw py::value_error("frames must be 0 or more, not " + std::to_string(frames));
        long long done = 0;
        bool stuck = false, finite_before = true, finite_after = true;
        long long frame = 0;
        Use([&](const System& s) { finite_before = State_Finite(s, s.Current_State); });
        while (done < frames && !stuck) {
            Use([&](System& s) { done = done + Advance_Piece(s, frames - done, stuck); });
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        }
        // The state that stops being finite is said, as orrery-batch says it.
        Use([&](const System& s) {
            finite_after = State_Finite(s, s.Current_State);
            frame = s.frames_since_start;
        });
        if (finite_before && !finite_after &&
            PyErr_WarnEx(plausibility_warning, Not_Finite_Message(frame).c_str(), 1) != 0)
            throw py::error_already_set();
    }

    // A copy of the recorded rows: row r is the state at the start of frame
    // r since the (re)start, up to the history's rows.
    py::array_t<double> History() const
    {
        std::vector<double> v;
        py::ssize_t rows = 0, width = 0;
        Use([&](const System& s) {
            rows = s.history_stride == s.state_length ? s.history_rows : 0;
            width = s.state_length;
            v.resize(static_cast<size_t>(rows) * static_cast<size_t>(width));
            for (py::ssize_t r = 0; r < rows; ++r)
                for (py::ssize_t i = 0; i < width; ++i)
                    v[static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(i)] =
                        History_Row(s, static_cast<int>(r))[i];
        });
        return To_Array(std::move(v), {rows, width});
    }

    int History_Capacity() const
    {
        int rows = 0;
        Use([&](const System& s) { rows = s.history_capacity; });
        return rows;
    }

    double Energy() const
    {
        double E = 0;
        Use([&](const System& s) { E = Total_Energy(s, s.Current_State); });
        return E;
    }

    py::array_t<double> Angular_Momentum_() const
    {
        std::vector<double> L(3);
        Use([&](const System& s) { Angular_Momentum(s, s.Current_State, L.data()); });
        return To_Array(std::move(L), {py::ssize_t{3}});
    }

    // Each body's osculating elements, a e i node peri M in degrees, as an
    // orrery.Elements array that names its columns and its frame. None: in
    // the system's frame as orrery-batch --elements prints them (about the
    // central body for a barycentric system too: heliocentric numbers);
    // otherwise in `frame` as from_elements takes it.
    py::object Elements(const py::object& frame_in) const
    {
        const int32_t asked = frame_in.is_none() ? -1 : Frame_Argument(frame_in.cast<std::string>());
        std::vector<double> v;
        int32_t frame = FRAME_HELIOCENTRIC;
        Use([&](const System& s) {
            std::vector<Orbit_Elements> el(MAX_TABLE_ENTRIES);
            frame = asked >= 0 ? asked : s.element_frame == FRAME_JACOBI ? FRAME_JACOBI : FRAME_HELIOCENTRIC;
            if (asked >= 0) Frame_Elements(s, s.Current_State, asked, el.data());
            else Physical_Elements(s, s.Current_State, el.data());
            for (int j = 1; j <= s.Bodies; ++j) {
                const double row[6] = {el[j].Sema, el[j].Ecce, el[j].Incl, el[j].Omeg, el[j].omeg, el[j].Mean};
                v.insert(v.end(), row, row + 6);
            }
        });
        const py::ssize_t n = static_cast<py::ssize_t>(v.size() / 6);
        return Elements_Class()(To_Array(std::move(v), {n, py::ssize_t{6}}), Frame_Word(frame));
    }

    // A state that no Work File can hold is a ValueError; a file that could
    // not be written an OSError with its errno (FileNotFoundError for a
    // missing folder, and so on), as Python's own file functions raise.
    void Write_Work_File_(const std::string& path) const
    {
        std::string error;
        int code = 0;
        Use([&](const System& s) {
            code = Write_Work_File(s, path.c_str(), s.Current_State, s.system_name, s.frames_since_start,
                                   "orrery's Python module", error);
        });
        if (code < 0) throw py::value_error("no Work File written: " + error);
        if (code > 0) Raise_File_Error(code, "no Work File written: " + std::string(std::strerror(code)), path);
    }

    // Back to the initial state, frame 0, empty history; the chaos
    // indicators, which belonged to the old trajectory, end. The initial
    // state is the one the system was made with: built from the elements
    // (the same bits as building it again) or given (from_state).
    void Restart() const
    {
        int built = 1;
        Use([&](System& s) {
            Stop_Chaos_Indicators(s);
            if (s.Initial_State != nullptr && s.Current_State != nullptr) {
                for (int i = 0; i < s.state_length; ++i) s.Current_State[i] = s.Initial_State[i];
                Reset_History(s);
            } else {
                built = Build_States(s);
            }
        });
        if (built == 0) throw std::bad_alloc();
    }

    // The system made from this one by `make` (a function of the system
    // returning a new System, or nullptr), put in its place in one turn;
    // false, and the system as it was, when `make` made none.
    template <class Make>
    bool Replace(Make make) const
    {
        std::shared_ptr<Held> h = held;
        py::gil_scoped_release release;
        Turn turn(*h);
        System* made = make(static_cast<const System&>(*h->system));
        if (made == nullptr) return false;
        Free_System(h->system);
        h->system = made;
        return true;
    }

    // The given State_Vector (state_length values) as the initial and the
    // current state, bit for bit, at frame 0.
    void Take_State(const std::vector<double>& state) const
    {
        Use([&](System& s) {
            for (int i = 0; i < s.state_length; ++i) s.Initial_State[i] = s.Current_State[i] = state[i];
            Reset_History(s);
        });
    }

    // The chaos indicators from the current state, the deviation's direction
    // drawn from `seed`.
    void Start_Megno(unsigned long long seed) const
    {
        int started = 0;
        bool loaded = true;
        Use([&](System& s) {
            loaded = Model_Ready(s) && s.Current_State != nullptr;
            started = loaded ? Start_Chaos_Indicators(s, seed) : 0;
        });
        if (!loaded) throw py::value_error("the Simulation has no system to start the chaos indicators on");
        if (started == 0) throw std::bad_alloc();
    }

    void Stop_Megno() const
    {
        Use([&](System& s) { Stop_Chaos_Indicators(s); });
    }

    // MEGNO's <Y> or the Lyapunov estimate; RuntimeError before start_megno().
    double Indicator(bool lyapunov) const
    {
        bool running = false;
        double value = 0;
        Use([&](const System& s) {
            running = Chaos_Indicators_Running(s);
            value = lyapunov ? Lyapunov_Estimate(s) : Megno(s);
        });
        if (!running) throw std::runtime_error("the chaos indicators do not run: call start_megno() first");
        return value;
    }

    py::object Megno_Time() const
    {
        bool running = false;
        double tau = 0;
        Use([&](const System& s) {
            running = Chaos_Indicators_Running(s);
            tau = Chaos_Time(s);
        });
        return running ? py::object(py::float_(tau)) : py::object(py::none());
    }

    // A Simulation of its own with this one's exact state: the same bits in
    // every state and recorded row, the same frame in progress. copy.copy
    // and copy.deepcopy both give one: a Simulation shares nothing.
    Simulation Copy() const
    {
        System* copy = nullptr;
        Use([&](const System& s) { copy = Copy_System(s); });
        if (copy == nullptr) throw std::bad_alloc();
        return Simulation(copy);
    }

    // The whole state as bytes for pickle (a system image), and back.
    py::bytes Image() const
    {
        std::vector<unsigned char> bytes;
        Use([&](const System& s) { Write_System_Image(s, bytes); });
        return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    static Simulation From_Image(const py::bytes& image)
    {
        std::string bytes = image;  // copied with the GIL held
        System* system = nullptr;
        std::string error;
        {
            py::gil_scoped_release release;
            system = Read_System_Image(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), error);
        }
        if (system == nullptr) throw py::value_error("no Simulation can be made from these bytes: " + error);
        return Simulation(system);
    }

    // A Simulation of the map's base (Map_Base): the model, elements and items
    // without the history or indicators, small enough to be sent anywhere.
    Simulation Map_Base_() const
    {
        System* base = nullptr;
        Use([&](const System& s) { base = Map_Base(s); });
        if (base == nullptr) throw std::bad_alloc();
        return Simulation(base);
    }

    // The system's holder, for a use that runs on another thread while this
    // one waits for it without the GIL (a map's points): that thread takes
    // its Turn.
    std::shared_ptr<Held> Holder() const { return held; }

private:
    std::shared_ptr<Held> held;
};

// A new system of `history` rows, loaded by `load` (a function of the
// system returning true on success) and its states built, all with the GIL
// released; `load` touches no Python object, so its errors are raised by the
// caller. nullptr when `load` failed; std::bad_alloc when memory ran out.
template <class Load>
System* Build_System(int history, Load load)
{
    System* system = nullptr;
    bool loaded = false, built = false;
    {
        py::gil_scoped_release release;
        system = Create_System(history);
        if (system != nullptr) {
            loaded = load(*system);
            built = loaded && Build_States(*system) != 0;
        }
    }
    if (system == nullptr || (loaded && !built)) {
        Free_System(system);
        throw std::bad_alloc();
    }
    if (!loaded) {
        Free_System(system);
        return nullptr;
    }
    return system;
}

Simulation Load(const std::string& name, long long history, const py::object& integrator)
{
    if (name.empty()) throw py::value_error("no Work File named");
    const int rows = History_Rows(history);
    const int32_t kind = Integrator_Argument(integrator);
    Work_File_Load load;
    System* system = Build_System(rows, [&](System& s) {
        // What the reader said goes to standard error, after the process's
        // name, as the programs print it.
        const int code = Find_And_Read_Work_File(s, name.c_str(), LOOK_UP_NAME_OR_AS_GIVEN, false, load);
        std::fputs(Read_Said_Text(load.read, program_invocation_short_name).c_str(), stderr);
        if (code != READ_CONFIG_OK) return false;
        if (kind >= 0) Set_Integrator(s, kind);
        return true;
    });
    if (system == nullptr) Raise_Work_File_Error(load.code, Work_File_Where(load));
    Check_Made_System(system, load.path.c_str(), false);
    return Simulation(system);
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

// A number, or a TypeError whose message is `what`.
double As_Number(const py::object& value, const char* what)
{
    try {
        return value.cast<double>();
    } catch (const py::cast_error&) {
        throw py::type_error(what);
    }
}

// Named elements (a e i node peri M) as a plain array in a Work File's
// order (a e incl M om Om); a shape that is not (n, 6) is left for the
// caller's check.
py::object Work_File_Order(const py::object& named)
{
    const auto array = As_Array(named, "elements");
    if (array.ndim() != 2 || array.shape(1) != 6) return array;
    py::list order;
    for (const int c : {0, 1, 2, 5, 4, 3}) order.append(c);
    return py::module_::import("numpy").attr("ascontiguousarray")(array.attr("__getitem__")(
        py::make_tuple(py::slice(py::none(), py::none(), py::none()), order)));
}

// rows[1..N] (a Work File's order) from elements in frame `from` into the
// same bodies' elements in frame `to`: the state they make, taken apart
// again. Elements that give no orbit are left as they are, for the
// plausibility check to name.
void Convert_Frame(const std::vector<double>& mass, std::vector<double>& rows, int N, int32_t from, int32_t to)
{
    std::vector<double> radii(N + 1, 1.0);
    System_Description d{};
    d.bodies = N;
    d.step_size = 1.0;
    d.steps_per_frame = 1;
    d.masses = mass.data();
    d.elements = reinterpret_cast<const double(*)[6]>(rows.data());
    d.radii = radii.data();
    d.names = nullptr;
    d.time_unit_days = 0.0;
    d.name = "";
    d.frame = from;
    bool converted = false;
    std::vector<Orbit_Elements> el(MAX_TABLE_ENTRIES);
    System* made = Build_System(0, [&](System& s) { return Load_System(s, d) == READ_CONFIG_OK; });
    const System_Ptr held(made);
    if (made != nullptr && State_Finite(*made, made->Initial_State)) {
        bool refused = false;
        for (const Plausibility_Message& m : Check_Plausibility(*made, nullptr)) refused = refused || m.refused;
        converted = !refused && Frame_Elements(*made, made->Initial_State, to, el.data()) == 0;
    }
    if (!converted) return;
    for (int j = 1; j <= N; ++j) {
        const double row[6] = {el[j].Sema, el[j].Ecce, el[j].Incl, el[j].Mean, el[j].omeg, el[j].Omeg};
        for (int c = 0; c < 6; ++c) rows[6 * j + c] = row[c];
    }
}

Simulation From_Elements(const py::object& masses_in, const py::object& elements_in, const py::object& radii_in,
                         double step, long long steps, const py::object& names_in, const py::object& days_in,
                         const std::string& name, const std::string& coordinates, const py::object& epoch_in,
                         long long history, const py::object& integrator)
{
    const int rows_kept = History_Rows(history);
    const int32_t kind = Integrator_Argument(integrator);
    const int32_t frame = Frame_Argument(coordinates);
    double epoch = 0.0;
    if (!epoch_in.is_none()) {
        epoch = As_Number(epoch_in, "epoch must be a Julian date (TDB), a number");
        if (!std::isfinite(epoch)) throw py::value_error("epoch must be a finite Julian date");
    }
    const auto masses = As_Array(masses_in, "masses");
    // Named elements (elements()) in their own frame; a plain array in a
    // Work File's order, in the frame asked for.
    const bool named = py::isinstance(elements_in, Elements_Class());
    const int32_t elements_frame = named ? Elements_Frame(elements_in) : frame;
    const auto elements = As_Array(named ? Work_File_Order(elements_in) : elements_in, "elements");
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
        try {
            names = names_in.cast<std::vector<std::string>>();
        } catch (const py::cast_error&) {
            throw py::type_error("names must be a sequence of str, the central body first");
        }
        if (static_cast<py::ssize_t>(names.size()) != N + 1)
            throw py::value_error("names must hold N + 1 names, the central body first");
        for (const std::string& n : names) {
            if (const char* problem = Body_Name_Problem(n))
                throw py::value_error("names[" + std::to_string(name_pointers.size()) + "] (" +
                                      py::repr(py::str(n)).cast<std::string>() +
                                      ") would not read back from a Work File: " + problem);
            name_pointers.push_back(n.c_str());
        }
    }
    double days = 0.0;
    if (!days_in.is_none()) {
        days = As_Number(days_in, "time_unit_days must be a number of days");
    }
    if (!days_in.is_none() && !(days > 0.0 && std::isfinite(days)))
        throw py::value_error("time_unit_days must be above 0");
    if (N > MAX_BODIES) Raise_Work_File_Error(READ_CONFIG_BAD_COUNT, std::to_string(N) + " bodies");
    std::vector<double> mass(N + 1);
    std::vector<double> rows(6 * (N + 1));  // row 0 unused, as body numbers start at 1
    for (py::ssize_t i = 0; i <= N; ++i) mass[i] = masses.at(i);
    for (py::ssize_t i = 0; i < N; ++i)
        for (int c = 0; c < 6; ++c) rows[6 * (i + 1) + c] = elements.at(i, c);

    if (elements_frame != frame) Convert_Frame(mass, rows, static_cast<int>(N), elements_frame, frame);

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
    system.frame = frame;
    system.epoch_given = !epoch_in.is_none();
    system.epoch_jd = epoch;
    if (kind >= 0) system.integrator = kind;
    int code = READ_CONFIG_OK;
    System* made = Build_System(rows_kept, [&](System& s) {
        code = Load_System(s, system);
        return code == READ_CONFIG_OK;
    });
    if (made == nullptr) Raise_Work_File_Error(code, "from_elements");
    Check_Made_System(made, nullptr, true);
    return Simulation(made);
}

// ---- A system from its state ---------------------------------------------------------
// The bodies' elements in `frame` (a Work File's order, rows[1..N]) of a
// finite State_Vector with masses `mass`, the central one above 0; a
// ValueError naming the first body on neither an ellipse nor a hyperbola
// (e = 1, at rest about its primary), whose orbit no elements can hold.
void State_Elements(const std::vector<double>& mass, const std::vector<double>& state, int32_t frame,
                    std::vector<double>& rows)
{
    const int N = static_cast<int>(mass.size()) - 1;
    System* made = Create_System(0);
    if (made == nullptr || Setup_Bodies(*made, N, mass.data()) == 0) {
        Free_System(made);
        throw std::bad_alloc();
    }
    const System_Ptr held(made);
    std::vector<Orbit_Elements> el(MAX_TABLE_ENTRIES);
    if (const int j = Frame_Elements(*made, state.data(), frame, el.data())) {
        char text[160];
        std::snprintf(text, sizeof text, "body %d is on neither an ellipse nor a hyperbola (e = %g) about its primary",
                      j, el[j].Ecce);
        throw py::value_error(text);
    }
    for (int j = 1; j <= N; ++j) {
        const double row[6] = {el[j].Sema, el[j].Ecce, el[j].Incl, el[j].Mean, el[j].omeg, el[j].Omeg};
        for (int c = 0; c < 6; ++c) rows[6 * j + c] = row[c];
    }
}

// A system whose frame 0 is `state_in` ([t, positions of bodies 1..N,
// velocities]) bit for bit, with from_elements' items: it is made by
// from_elements from the state's own elements in `coordinates` (so that
// elements(), write_work_file and maps know its orbits, and the items and
// the plausibility check are from_elements'), and the state then taken as
// given.
Simulation From_State(const py::object& masses_in, const py::object& state_in, double step, long long steps,
                      const py::object& radii_in, const py::object& names_in, const py::object& days_in,
                      const std::string& name, const std::string& coordinates, const py::object& epoch_in,
                      long long history, const py::object& integrator)
{
    const int32_t frame = Frame_Argument(coordinates);
    const auto masses = As_Array(masses_in, "masses");
    const auto state_array = As_Array(state_in, "state");
    if (masses.ndim() != 1 || masses.shape(0) < 1)
        throw py::value_error("masses must be a 1-d array: the central mass, then one per body");
    const py::ssize_t N = masses.shape(0) - 1;
    if (N > MAX_BODIES) Raise_Work_File_Error(READ_CONFIG_BAD_COUNT, std::to_string(N) + " bodies");
    if (state_array.ndim() != 1 || state_array.shape(0) != 6 * N + 1)
        throw py::value_error("state must be a 1-d array of 6N + 1 = " + std::to_string(6 * N + 1) +
                              " numbers: the time, the positions of bodies 1..N, then their velocities");
    const std::vector<double> state(state_array.data(), state_array.data() + state_array.shape(0));
    const std::vector<double> mass(masses.data(), masses.data() + masses.shape(0));
    if (!std::isfinite(state[0]))
        throw py::value_error("the time is " + py::repr(py::float_(state[0])).cast<std::string>() +
                              ", not a finite number");
    const int K = static_cast<int>(3 * N);
    for (int j = 1; j <= N; ++j)
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(state[Position_Index(j, c)]) || !std::isfinite(state[K + Position_Index(j, c)]))
                throw py::value_error("body " + std::to_string(j) + ": its position or velocity is not finite");
    // Masses that make no motion leave the elements a plain circle each, so
    // that the check names the masses alone.
    std::vector<double> rows(6 * (N + 1), 0.0);
    bool masses_move = std::isfinite(mass[0]) && mass[0] > 0;
    for (const double m : mass) masses_move = masses_move && std::isfinite(m) && m >= 0;
    if (masses_move) {
        State_Elements(mass, state, frame, rows);
    } else {
        for (py::ssize_t j = 1; j <= N; ++j) rows[6 * j] = 1.0;
    }
    py::array_t<double> elements({N, py::ssize_t{6}});
    for (py::ssize_t j = 1; j <= N; ++j)
        for (int c = 0; c < 6; ++c) elements.mutable_at(j - 1, c) = rows[6 * j + c];
    const Simulation made = From_Elements(masses_in, elements, radii_in, step, steps, names_in, days_in, name,
                                          coordinates, epoch_in, history, integrator);
    made.Take_State(state);
    return made;
}

// ---- Bodies added and removed between frames ----------------------------------------
// What a body has beside its mass and state: its drawing radius, name and
// texture (index 0 the central body), moved with it when bodies come and go.
struct Body_Items {
    double radius;
    std::string name, texture;
};

// `old` with bodies given by `masses` (the central one first) and the state
// `state` (6N + 1 for N = masses.size() - 1), the items of body j those of
// items[j]: a copy with a new model whose frame 0 is `state`, bit for bit,
// its elements those of the state in its frame, its history restarted and
// its chaos indicators ended. nullptr when memory ran out.
System* Rebuilt_System(const System& old, const std::vector<double>& masses, const std::vector<double>& state,
                       const std::vector<Body_Items>& items)
{
    System_Ptr c(Copy_System(old));
    if (c == nullptr) return nullptr;
    const int N = static_cast<int>(masses.size()) - 1;
    Stop_Chaos_Indicators(*c);
    if (Setup_Bodies(*c, N, masses.data()) == 0) return nullptr;
    for (int j = 0; j < MAX_TABLE_ENTRIES; ++j) {
        c->work_masses[j] = j <= N ? masses[j] : 0.0;
        c->Radius_Table[j] = j <= N ? items[j].radius : 0.0;
        std::snprintf(c->Body_Names[j], BODY_NAME_SIZE, "%s", j <= N ? items[j].name.c_str() : "");
        std::snprintf(c->Body_Textures[j], BODY_NAME_SIZE, "%s", j <= N ? items[j].texture.c_str() : "");
        if (j > N) c->Element_Table[j] = Orbit_Elements{};
    }
    Frame_Elements(*c, state.data(), c->element_frame, c->Element_Table);
    if (Build_States(*c) == 0) return nullptr;
    for (int i = 0; i < c->state_length; ++i) c->Initial_State[i] = c->Current_State[i] = state[i];
    // The adaptive steps' memory is of the old bodies: they start afresh.
    if (c->integrator == INTEGRATOR_ADAPTIVE) Adaptive_Forget(*c, c->Adaptive_Memory, false);
    return c.release();
}

// The masses, state and items of the system's bodies as vectors, with body
// `skip` (1..N) left out (0: none).
void Take_Bodies(const System& s, int skip, std::vector<double>& masses, std::vector<double>& positions,
                 std::vector<double>& velocities, std::vector<Body_Items>& items)
{
    for (int j = 0; j <= s.Bodies; ++j) {
        if (j == skip && j > 0) continue;
        masses.push_back(s.Mass[j]);
        items.push_back(Body_Items{s.Radius_Table[j], s.Body_Names[j], s.Body_Textures[j]});
        if (j == 0) continue;
        for (int c = 0; c < 3; ++c) {
            positions.push_back(s.Current_State[Position_Index(j, c)]);
            velocities.push_back(s.Current_State[s.coordinate_count + Position_Index(j, c)]);
        }
    }
}

std::vector<double> Joined_State(double t, const std::vector<double>& positions, const std::vector<double>& velocities)
{
    std::vector<double> state(1, t);
    state.insert(state.end(), positions.begin(), positions.end());
    state.insert(state.end(), velocities.begin(), velocities.end());
    return state;
}

// The refusals of the plausibility check for a body of mass `mass` and
// elements `row` (a Work File's order) in `frame` added to `s` as body
// N + 1: the check of the system it would make from its elements.
std::string Added_Body_Refusals(const System& s, double mass, const double row[6], int32_t frame)
{
    const int N = s.Bodies + 1;
    std::vector<double> masses(s.Mass, s.Mass + N), rows(6 * (N + 1), 0.0), radii(N + 1, 1.0);
    masses.push_back(mass);
    std::vector<Orbit_Elements> el(MAX_TABLE_ENTRIES);
    Frame_Elements(s, s.Current_State, frame, el.data());
    for (int j = 1; j < N; ++j) {
        const double r[6] = {el[j].Sema, el[j].Ecce, el[j].Incl, el[j].Mean, el[j].omeg, el[j].Omeg};
        std::copy(r, r + 6, &rows[6 * j]);
    }
    std::copy(row, row + 6, &rows[6 * N]);
    std::vector<std::string> names(s.Body_Names, s.Body_Names + N);
    names.emplace_back(s.names_given ? "the new body" : "");
    std::vector<const char*> name_pointers;
    for (const std::string& n : names) name_pointers.push_back(n.c_str());
    System_Description d{};
    d.bodies = N;
    d.step_size = s.step_size;
    d.steps_per_frame = s.steps_per_frame;
    d.masses = masses.data();
    d.elements = reinterpret_cast<const double(*)[6]>(rows.data());
    d.radii = radii.data();
    d.names = s.names_given ? name_pointers.data() : nullptr;
    d.time_unit_days = 0.0;
    d.name = "";
    d.frame = frame;
    System_Ptr check(Create_System(0));
    if (check == nullptr || Load_System(*check, d) != READ_CONFIG_OK || Build_States(*check) == 0)
        throw std::bad_alloc();
    std::string refused;
    for (const Plausibility_Message& m : Check_Plausibility(*check, nullptr))
        if (m.refused && m.text.rfind("body " + std::to_string(N), 0) == 0)
            refused += (refused.empty() ? "" : "; ") + m.text;
    return refused;
}

// The new body's position and velocity (out[1..6]) from its elements `row`
// in `frame`, placed so that after it is added its state relative to its
// primary is the elements' while every other body keeps its coordinates:
// the central body, which the barycentre condition places, moves with it.
void Added_Body_State(System& s, double mass, const double row[6], int32_t frame, double out[7])
{
    const double* Mass = s.Mass;
    double inner = Mass[0];  // the central mass, then (Jacobi) with every body's
    for (int j = 1; j <= s.Bodies && frame == FRAME_JACOBI; ++j) inner = inner + Mass[j];
    Set_Two_Body_Context(s, mass, inner);
    Elements_To_State(s, Orbit_Elements{row[0], row[1], row[2], row[3], row[4], row[5], MEAN_ANOMALY, 1}, out);
    double x0[3], v0[3];
    Central_Body_State(s, s.Current_State, x0, v0);
    for (int c = 0; c < 3; ++c) {
        if (frame == FRAME_HELIOCENTRIC) {
            out[1 + c] = (out[1 + c] + x0[c]) * (Mass[0] / (Mass[0] + mass));
            out[4 + c] = (out[4 + c] + v0[c]) * (Mass[0] / (Mass[0] + mass));
        } else if (frame == FRAME_JACOBI) {
            out[1 + c] = out[1 + c] * (inner / (inner + mass));
            out[4 + c] = out[4 + c] * (inner / (inner + mass));
        }
    }
}

void Add_Body(const Simulation& sim, double mass, const py::object& elements_in, double radius,
              const py::object& name_in, const py::object& coordinates_in)
{
    if (!std::isfinite(mass) || mass < 0) throw py::value_error("mass must be a finite number, 0 or more");
    if (!(radius > 0) || !std::isfinite(radius)) throw py::value_error("radius must be a finite number above 0");
    const bool named = py::isinstance(elements_in, Elements_Class());
    const auto elements = As_Array(named ? Work_File_Order(elements_in) : elements_in, "elements");
    if (!((elements.ndim() == 1 && elements.shape(0) == 6) ||
          (elements.ndim() == 2 && elements.shape(0) == 1 && elements.shape(1) == 6)))
        throw py::value_error("elements must be 6 numbers, a e incl M om Om (angles in degrees), or one row of "
                              "orrery.Elements");
    double row[6];
    for (int c = 0; c < 6; ++c) row[c] = elements.data()[c];
    std::string name;
    if (!name_in.is_none()) {
        name = name_in.cast<std::string>();
        if (const char* problem = Body_Name_Problem(name))
            throw py::value_error("name (" + py::repr(py::str(name)).cast<std::string>() +
                                  ") would not read back from a Work File: " + problem);
    }
    int32_t frame = -1, own = FRAME_BARYCENTRIC;
    bool names_given = false;
    int bodies = 0;
    sim.Use([&](const System& s) {
        own = s.element_frame;
        names_given = s.names_given;
        bodies = s.Bodies;
    });
    if (bodies >= MAX_BODIES)
        throw py::value_error("a system holds at most " + std::to_string(static_cast<int>(MAX_BODIES)) + " bodies");
    if (names_given && name.empty()) throw py::value_error("the system's bodies have names: name the new body");
    frame = named ? Elements_Frame(elements_in)
                  : coordinates_in.is_none() ? own : Frame_Argument(coordinates_in.cast<std::string>());
    if (named && !coordinates_in.is_none() && Frame_Argument(coordinates_in.cast<std::string>()) != frame)
        throw py::value_error("the elements are in the " + std::string(Frame_Word(frame)) +
                              " frame: give no other coordinates for them");
    std::string refused;
    sim.Use([&](const System& s) { refused = Added_Body_Refusals(s, mass, row, frame); });
    if (!refused.empty()) throw py::value_error(refused);
    const bool made = sim.Replace([&](const System& s) -> System* {
        std::vector<double> masses, positions, velocities;
        std::vector<Body_Items> items;
        Take_Bodies(s, 0, masses, positions, velocities, items);
        System_Ptr work(Copy_System(s));
        if (work == nullptr) return nullptr;
        double body[7];
        Added_Body_State(*work, mass, row, frame, body);
        masses.push_back(mass);
        positions.insert(positions.end(), body + 1, body + 4);
        velocities.insert(velocities.end(), body + 4, body + 7);
        items.push_back(Body_Items{radius, name, s.textures_given ? "#c0c0c0" : ""});
        return Rebuilt_System(s, masses, Joined_State(s.Current_State[0], positions, velocities), items);
    });
    if (!made) throw std::bad_alloc();
}

void Remove_Body(const Simulation& sim, long long body)
{
    const int n = sim.N();
    if (body < 1 || body > n)
        throw py::value_error("no body " + std::to_string(body) + ": the bodies are 1 to " + std::to_string(n));
    const bool made = sim.Replace([&](const System& s) -> System* {
        std::vector<double> masses, positions, velocities;
        std::vector<Body_Items> items;
        Take_Bodies(s, static_cast<int>(body), masses, positions, velocities, items);
        return Rebuilt_System(s, masses, Joined_State(s.Current_State[0], positions, velocities), items);
    });
    if (!made) throw std::bad_alloc();
}

void Add_Bodies(py::module_& m)
{
    auto simulation = py::reinterpret_borrow<py::class_<Simulation>>(m.attr("Simulation"));
    simulation.def("add_body", &Add_Body, py::arg("mass"), py::arg("elements"), py::arg("radius") = 0.05,
                   py::arg("name") = py::none(), py::arg("coordinates") = py::none(),
                   "Adds body n + 1 between frames: mass (0 or more; 0 a test body), elements as 6 numbers in a "
                   "Work File's order (a e incl M om Om, angles in degrees) in coordinates (default the system's "
                   "frame), or one row of orrery.Elements (read by its names, in its own frame); radius, its "
                   "drawing radius; name, required when the system's bodies have names. Its orbit is about its "
                   "primary in the current state (heliocentric: the central body; Jacobi: the barycentre of the "
                   "central body and every body; barycentric: its coordinates as they stand); every other body keeps "
                   "the bits of its position and velocity (the central body, placed by the barycentre condition, "
                   "moves with a massive one). The current state becomes frame 0: the history restarts, restart() "
                   "comes back here, the chaos indicators end. ValueError, in the plausibility check's words, for "
                   "elements that give no orbit, and beyond 99 bodies.");
    simulation.def("remove_body", &Remove_Body, py::arg("body"),
                   "Removes body `body` (1..n) between frames, with its name, radius and texture; the bodies after "
                   "it are numbered one less. Every other body keeps the bits of its position and velocity (the "
                   "central body, placed by the barycentre condition, moves). The current state becomes frame 0: "
                   "the history restarts, restart() comes back here, the chaos indicators end.");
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

Simulation Solar_System_On(const py::object& date, long long history, const py::object& integrator)
{
    const double jd = Date_Argument(date);
    const int rows = History_Rows(history);
    const int32_t kind = Integrator_Argument(integrator);
    int result = EPHEMERIS_OK, code = READ_CONFIG_OK;
    System* system = Build_System(rows, [&](System& s) {
        std::unique_ptr<Solar_System> sun(new Solar_System);  // 3 KB: kept off the stack
        result = Solar_System_At(jd, *sun);
        if (result != EPHEMERIS_OK) return false;
        code = Load_System(s, sun->description);
        if (code == READ_CONFIG_OK && kind >= 0) Set_Integrator(s, kind);
        return code == READ_CONFIG_OK;
    });
    if (result == EPHEMERIS_OUTSIDE_SPAN) throw py::value_error(Ephemeris_Message(result));
    if (result != EPHEMERIS_OK) throw std::runtime_error(Ephemeris_Message(result));
    if (system == nullptr) Raise_Work_File_Error(code, "solar_system");
    Check_Made_System(system, nullptr, true);
    return Simulation(system);
}

// ---- Stability maps --------------------------------------------------------------

int Element_Argument(const std::string& word, const char* axis)
{
    int element = MAP_NONE;
    if (!Map_Element_From_Word(word, element))
        throw py::value_error(std::string(axis) + "'s element must be one of a e i M peri node mass, not " +
                              py::repr(py::str(word)).cast<std::string>());
    return element;
}

std::vector<double> Values_Argument(const py::object& values, const char* what)
{
    const auto array = As_Array(values, what);
    if (array.ndim() != 1) throw py::value_error(std::string(what) + " must be a 1-d array");
    return std::vector<double>(array.data(), array.data() + array.shape(0));
}

// A map's definition from the module's arguments, its elements' words
// checked; Map_Check decides the rest.
Map_Definition Map_Arguments(int body, const std::string& x_word, const py::object& x_values, const py::object& y_word,
                             const py::object& y_values, const std::string& indicator, long long frames,
                             double max_seconds, double escape, double encounter, unsigned long long seed,
                             long long checks)
{
    Map_Definition map;
    map.body = body;
    map.x_element = Element_Argument(x_word, "x");
    map.x_values = Values_Argument(x_values, "x's values");
    if (!y_word.is_none()) {
        map.y_element = Element_Argument(y_word.cast<std::string>(), "y");
        map.y_values = Values_Argument(y_values, "y's values");
    }
    if (!Map_Indicator_From_Word(indicator, map.indicator))
        throw py::value_error("indicator must be 'megno' or 'survival', not " +
                              py::repr(py::str(indicator)).cast<std::string>());
    map.frames = frames;
    map.max_seconds = max_seconds;
    map.escape = escape;
    map.encounter = encounter;
    map.seed = seed;
    map.checks = checks;
    return map;
}

// ValueError unless Map_Check accepts the map for the system.
void Check_Map(const Simulation& sim, const Map_Definition& map)
{
    std::string error;
    int checked = 0;
    sim.Use([&](const System& s) { checked = Map_Check(s, map, error); });
    if (checked != 0) throw py::value_error(error);
}

// Points first .. first + count - 1 of the map of `sim` on `jobs` C++
// threads (0: one a core), as (values, status codes, frames) arrays, and
// the times of the points' ends with `with_times`. The points run without
// the GIL, on the system itself where it is a map's base (_map_base), or
// else on a base made of it; this thread waits for them without the GIL
// too, and every 0.2 s, holding no lock, calls progress(points done)
// (unless None) and watch(), and looks at signals: Ctrl-C, or an exception
// either raises, stops every point at its next step.
py::tuple Map_Points_(const Simulation& sim, int body, const std::string& x_word, const py::object& x_values,
                      const py::object& y_word, const py::object& y_values, const std::string& indicator,
                      long long frames, double max_seconds, double escape, double encounter,
                      unsigned long long seed, long long first, long long count, int jobs,
                      const py::object& progress, long long checks, bool with_times, const py::object& watch)
{
    const Map_Definition map = Map_Arguments(body, x_word, x_values, y_word, y_values, indicator, frames, max_seconds,
                                             escape, encounter, seed, checks);
    if (jobs < 0 || jobs > Map_Most_Jobs)
        throw py::value_error("jobs must be 1 to " + std::to_string(Map_Most_Jobs) + " (or None: one a core)");
    Check_Map(sim, map);
    // The points asked for, from the client of a cluster too: within the
    // grid, compared so that no sum can overflow.
    const long long total = Map_Points(map);
    if (first < 0 || count < 0 || first > total || count > total - first)
        throw py::value_error(std::to_string(count) + " points from point " + std::to_string(first) +
                              " are not all in the map's " + std::to_string(total) + " (0 to " +
                              std::to_string(total - 1) + ")");
    std::vector<Map_Point> points(static_cast<size_t>(count));
    Map_Progress state;
    bool finished = false, short_of_memory = false;
    int threads = 0;
    const std::shared_ptr<Held> holder = sim.Holder();
    std::thread runner;
    try {
        py::gil_scoped_release release;
        runner = std::thread([&] {
            {
                Turn turn(*holder);
                const System& system = *holder->system;
                // A base is run on as it is; anything else through a base of
                // its own (the same bits: Map_Base of a base is the base).
                System_Ptr made(Map_Is_Base(system) ? nullptr : Map_Base(system));
                if (!Map_Is_Base(system) && made == nullptr) short_of_memory = true;
                else threads = Map_Run(made != nullptr ? *made : system, map, first, count, jobs, points.data(), state);
            }
            {
                std::lock_guard<std::mutex> guard(state.lock);
                finished = true;
            }
            state.changed.notify_all();
        });
    } catch (const std::system_error& failure) {
        throw std::runtime_error(std::string("no thread could be made for the map's points (") + failure.what() +
                                 "): too little memory or too many threads");
    }
    auto stop = [&]() {
        state.cancel = true;
        py::gil_scoped_release release;
        runner.join();
    };
    long long reported = -1;
    for (bool over = false; !over;) {
        long long done = 0;
        {
            py::gil_scoped_release release;
            std::unique_lock<std::mutex> guard(state.lock);
            state.changed.wait_for(guard, std::chrono::milliseconds(200), [&] { return finished; });
            done = state.done;
            over = finished;
        }
        if (PyErr_CheckSignals() != 0) {
            stop();
            throw py::error_already_set();
        }
        try {
            if (!progress.is_none() && done != reported) progress(done);
            if (!watch.is_none()) watch();
        } catch (...) {
            stop();
            throw;
        }
        reported = done;
    }
    {
        py::gil_scoped_release release;
        runner.join();
    }
    if (short_of_memory) throw std::bad_alloc();
    if (threads == 0) {
        PyErr_SetString(PyExc_MemoryError,
                        "out of memory for the map's points: a point's system could not be built even on one thread");
        throw py::error_already_set();
    }
    const long long asked = std::min<long long>(
        {jobs > 0 ? jobs : static_cast<long long>(std::thread::hardware_concurrency()), Map_Most_Jobs, count});
    if (threads < asked) {
        const std::string text = "not all of the " + std::to_string(asked) +
                                 " threads asked for could be made (too little memory or too many threads): the "
                                 "map ran on " + std::to_string(threads) + ", with the same results";
        if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 2) != 0) throw py::error_already_set();
    }
    std::vector<double> values(points.size()), times(points.size());
    py::array_t<int8_t> status(static_cast<py::ssize_t>(points.size()));
    py::array_t<long long> made_frames(static_cast<py::ssize_t>(points.size()));
    auto s = status.mutable_unchecked<1>();
    auto f = made_frames.mutable_unchecked<1>();
    for (size_t k = 0; k < points.size(); ++k) {
        values[k] = points[k].value;
        times[k] = points[k].time;
        s(static_cast<py::ssize_t>(k)) = static_cast<int8_t>(points[k].status);
        f(static_cast<py::ssize_t>(k)) = points[k].frames;
    }
    const py::ssize_t n = static_cast<py::ssize_t>(values.size());
    if (with_times)
        return py::make_tuple(To_Array(std::move(values), {n}), status, made_frames, To_Array(std::move(times), {n}));
    return py::make_tuple(To_Array(std::move(values), {n}), status, made_frames);
}

// `write` into `path`, whole or not at all (or in place where the path is no
// regular file), without the GIL; an OSError saying `what` and why if not.
template <class Write>
void Write_Into_Place(const std::string& path, const char* what, Write write)
{
    std::string error, temporary;
    int code = 0;
    {
        py::gil_scoped_release release;
        FILE* f = Open_Beside(path.c_str(), temporary, error);
        code = f == nullptr ? errno : 0;
        if (f != nullptr) {
            write(f);
            code = Close_Into_Place(f, temporary, path.c_str(), error);
        }
    }
    if (code != 0) Raise_File_Error(code, what + error, path);
}

// The map's table (Write_Map_Table, with commas and the ends' columns)
// written whole into `path`: `values` are the points' values at their ends
// (the last MEGNO of a point that ended early), `times` the times of their ends.
void Map_Write_Table(const std::string& path, const std::string& x_word, const py::object& x_values,
                     const py::object& y_word, const py::object& y_values, const std::string& indicator,
                     const py::object& values_in, const py::object& status_in, const py::object& frames_in,
                     const py::object& times_in)
{
    Map_Definition map;
    map.x_element = Element_Argument(x_word, "x");
    map.x_values = Values_Argument(x_values, "x's values");
    if (!y_word.is_none()) {
        map.y_element = Element_Argument(y_word.cast<std::string>(), "y");
        map.y_values = Values_Argument(y_values, "y's values");
    }
    if (!Map_Indicator_From_Word(indicator, map.indicator)) throw py::value_error("indicator: megno or survival");
    const std::vector<double> values = Values_Argument(values_in, "values");
    const std::vector<double> status = Values_Argument(status_in, "status");
    const std::vector<double> frames = Values_Argument(frames_in, "frames");
    const std::vector<double> times = Values_Argument(times_in, "times");
    const long long total = Map_Points(map);
    if (static_cast<long long>(values.size()) != total || status.size() != values.size() ||
        frames.size() != values.size() || times.size() != values.size())
        throw py::value_error("values, status, frames and times must hold one number a point");
    std::vector<Map_Point> points(values.size());
    for (size_t k = 0; k < points.size(); ++k)
        points[k] = Map_Point{values[k], static_cast<int>(status[k]), static_cast<long long>(frames[k]), times[k]};
    Write_Into_Place(path, "no map written: ", [&](FILE* f) {
        const locale_t previous = Use_C_Numbers();
        Write_Map_Table(f, map, points.data(), true, true);
        Restore_Numbers(previous);
    });
}

// `data` written whole into `path`, as the map's table is (a picture drawn
// into memory first).
void Write_Whole_File(const std::string& path, const py::bytes& data)
{
    const std::string bytes = data;
    Write_Into_Place(path, "not written: ", [&](FILE* f) { std::fwrite(bytes.data(), 1, bytes.size(), f); });
}

void Add_Maps(py::module_& m)
{
    auto simulation = py::reinterpret_borrow<py::class_<Simulation>>(m.attr("Simulation"));
    simulation.def("_map_base", &Simulation::Map_Base_,
                   "The map's base: this system's model, elements and items without its history or indicators.");
    m.def("_map_points", &Map_Points_, py::arg("base"), py::arg("body"), py::arg("x_element"), py::arg("x_values"),
          py::arg("y_element"), py::arg("y_values"), py::arg("indicator"), py::arg("frames"),
          py::arg("max_seconds"), py::arg("escape"), py::arg("encounter"), py::arg("seed"), py::arg("first"),
          py::arg("count"), py::arg("jobs"), py::arg("progress"), py::arg("checks") = 0,
          py::arg("with_times") = false, py::arg("watch") = py::none(),
          "Points first .. first + count - 1 of a map on C++ threads: (values, status codes, frames[, times]); "
          "watch(), unless None, is called every 0.2 s, and an exception it raises stops the points.");
    m.def(
        "_map_check",
        [](const Simulation& sim, int body, const std::string& x_word, const py::object& x_values,
           const py::object& y_word, const py::object& y_values, const std::string& indicator, long long frames,
           double max_seconds, double escape, double encounter, unsigned long long seed, long long checks) {
            Check_Map(sim, Map_Arguments(body, x_word, x_values, y_word, y_values, indicator, frames, max_seconds,
                                         escape, encounter, seed, checks));
        },
        py::arg("sim"), py::arg("body"), py::arg("x_element"), py::arg("x_values"), py::arg("y_element"),
        py::arg("y_values"), py::arg("indicator"), py::arg("frames"), py::arg("max_seconds"), py::arg("escape"),
        py::arg("encounter"), py::arg("seed"), py::arg("checks"),
        "ValueError unless the engine accepts the map for the system (Map_Check).");
    m.def(
        "_map_check_axis",
        [](const std::string& name, const std::string& word, double start, double stop, long long count) {
            Element_Argument(word, name.c_str());
            std::string error;
            if (Map_Check_Axis(name.c_str(), start, stop, count, error) != 0) throw py::value_error(error);
        },
        py::arg("name"), py::arg("element"), py::arg("start"), py::arg("stop"), py::arg("count"),
        "ValueError unless an axis's element and values are ones a map takes.");
    m.def(
        "_map_check_size",
        [](long long columns, long long rows) {
            std::string error;
            if (Map_Check_Size(columns, rows, error) != 0) throw py::value_error(error);
        },
        py::arg("columns"), py::arg("rows"), "ValueError unless the grid is within the map's points.");
    m.def("_map_write_table", &Map_Write_Table, py::arg("path"), py::arg("x_element"), py::arg("x_values"),
          py::arg("y_element"), py::arg("y_values"), py::arg("indicator"), py::arg("values"), py::arg("status"),
          py::arg("frames"), py::arg("times"), "Writes a map's table as CSV, whole or not at all.");
    m.def("_write_whole_file", &Write_Whole_File, py::arg("path"), py::arg("data"),
          "Writes bytes into a file whole or not at all (in place into a FIFO or a device).");
    m.def(
        "_map_grid",
        [](double start, double stop, long long count) {
            if (count < 1 || count > Map_Most_Values) throw py::value_error("an axis has 1 to 100000 values");
            std::vector<double> values = Map_Grid(start, stop, count);
            const py::ssize_t n = static_cast<py::ssize_t>(values.size());
            return To_Array(std::move(values), {n});
        },
        py::arg("start"), py::arg("stop"), py::arg("count"), "An axis's values, as numpy.linspace gives them.");
    m.def(
        "_map_body",
        [](const Simulation& sim, const std::string& text) {
            int body = 0;
            sim.Use([&](const System& s) { body = Map_Body(s, text); });
            return body;
        },
        py::arg("sim"), py::arg("text"), "Body `text` (a number or a name) of the system: 1..n, or 0.");
    m.def(
        "_map_axis_label",
        [](const Simulation& sim, const std::string& word) {
            const int element = Element_Argument(word, "the axis");
            std::string label;
            sim.Use([&](const System& s) { label = Map_Axis_Label(s, element); });
            return label;
        },
        py::arg("sim"), py::arg("element"), "An axis's label in the system's units.");
    m.def(
        "_map_axis_scale",
        [](const Simulation& sim, const std::string& word) {
            const int element = Element_Argument(word, "the axis");
            double scale = 1.0;
            sim.Use([&](const System& s) { scale = Map_Axis_Scale(s, element); });
            return scale;
        },
        py::arg("sim"), py::arg("element"), "The factor from an axis's values to its label's unit.");
    m.def(
        "_time_unit",
        [](double time_unit_days, double span) {
            double scale = 1.0;
            const char* word = Time_Unit_Word(time_unit_days, span, scale);
            return py::make_tuple(word, scale);
        },
        py::arg("time_unit_days"), py::arg("span"),
        "The unit a time is shown in, as the plots show it (days, years or Work File time units), and the "
        "factor to it from time units.");
    m.def(
        "_map_span",
        [](const Simulation& sim, long long frames) {
            std::string text;
            double days = 0.0;
            sim.Use([&](const System& s) {
                text = Map_Time_Text(s, Map_Frame_Time(s) * static_cast<double>(frames));
                days = s.time_unit_days;
            });
            return py::make_tuple(text, days);
        },
        py::arg("sim"), py::arg("frames"),
        "The time `frames` frames span, as text (days or years where the time unit is known), and the time unit in "
        "days (0: not known).");
    py::tuple elements(static_cast<size_t>(MAP_ELEMENTS)), statuses(static_cast<size_t>(MAP_STATUSES));
    for (int k = 0; k < MAP_ELEMENTS; ++k) elements[k] = Map_Element_Word(k);
    for (int k = 0; k < MAP_STATUSES; ++k) statuses[k] = Map_Status_Word(k);
    py::list palette;
    for (const Map_Colour& c : Map_Megno_Palette) palette.append(py::make_tuple(c.value, c.rgb));
    m.attr("_MAP_ELEMENTS") = elements;
    m.attr("_MAP_STATUSES") = statuses;
    m.attr("_MAP_PALETTE") = palette;
    m.attr("_MAP_MEGNO_RANGE") = py::make_tuple(Map_Megno_Low, Map_Megno_High);
    m.attr("_MAP_DEFAULT_ENCOUNTER") = Map_Default_Encounter;
    m.attr("_MAP_MOST_VALUES") = Map_Most_Values;
    m.attr("_MAP_MOST_POINTS") = Map_Most_Points;
    m.attr("_MAP_MOST_POINTS_WORDS") = Map_Most_Points_Words;
    m.attr("_MAP_MOST_JOBS") = Map_Most_Jobs;
}

void Add_Dates(py::module_& m)
{
    auto simulation = py::reinterpret_borrow<py::class_<Simulation>>(m.attr("Simulation"));
    simulation.def_property_readonly(
        "epoch",
        [](const Simulation& s) -> py::object {
            bool given = false;
            double jd = 0.0;
            s.Use([&](const System& system) {
                given = system.epoch_given;
                jd = system.epoch_jd;
            });
            return given ? py::object(py::float_(jd)) : py::object(py::none());
        },
        "The Julian date (TDB) at which the Work File's elements hold, or None.");
    simulation.def_property_readonly(
        "date",
        [](const Simulation& s) -> py::object {
            bool known = false;
            double jd = 0.0;
            s.Use([&](const System& system) { known = Simulated_Date(system, system.Current_State[0], &jd); });
            if (!known) return py::none();
            return Utc_Datetime(jd);
        },
        "The date of the current state, a datetime in UTC (the epoch plus the simulated time), or None without "
        "an epoch and a time unit (or before 1960).");
    m.def("solar_system", &Solar_System_On, py::arg("date"), py::arg("history") = static_cast<int>(HISTORY_ROWS),
          py::arg("integrator") = py::none(),
          "The Sun and the eight planets on `date` (a str YYYY-MM-DD, YYYY-MM-DDTHH:MM[:SS] in UTC or 'now', or a "
          "datetime) from JPL's DE405 ephemeris, 1960 to 2060, in Sun.txt's units, step and names; integrator "
          "'yoshida6' (None: the default) or 'adaptive'. Raises "
          "ValueError for a bad date or one outside the span, RuntimeError when the ephemeris is not installed.");
}

// The Python part of the module, run in its namespace (its functions'
// __module__ is then "orrery", as pickle and Dask name them).
void Run_Python_Layer(py::module_& m)
{
    py::object elements = py::module_::import("builtins").attr("compile")(py::str(Elements_Source),
                                                                          "orrery/elements.py", "exec");
    py::module_::import("builtins").attr("exec")(elements, m.attr("__dict__"));
    py::object code = py::module_::import("builtins").attr("compile")(py::str(Stability_Map_Source),
                                                                      "orrery/stability_map.py", "exec");
    py::module_::import("builtins").attr("exec")(code, m.attr("__dict__"));
}

}  // namespace

PYBIND11_MODULE(orrery, m)
{
    m.doc() = R"(The Orrery simulation from Python: the same core, Work File reader and
analysis as the orrery viewer and orrery-batch, with the same bits.

    sim = orrery.load("Sun")          # a name, a name with .txt, or a path
    sim.advance(1000)                 # whole frames, as orrery-batch advances them
    sim.positions, sim.history(), sim.energy(), sim.elements()
    again = orrery.from_elements(sim.masses, sim.elements(), coordinates=sim.coordinates)
    twin = orrery.from_state(sim.masses, sim.state, sim.step_size, sim.steps_per_frame)

Every Simulation is a system of its own, as many as wanted, each with its
own lock: threads advancing different Simulations run at once, and one
Simulation used from several threads takes them in turn. copy.copy,
copy.deepcopy and pickle keep the exact state, bits included, so that a
Simulation sent to another process goes on identically. advance() releases
the GIL while it computes, in pieces of about 10 ms between which a Ctrl-C
stops it (the state is that of whole frames) and other threads using the
same Simulation get their turn.)";
    m.attr("__version__") = ORRERY_VERSION;
    m.attr("MAX_BODIES") = static_cast<int>(MAX_BODIES);

    work_file_error = PyErr_NewExceptionWithDoc(
        "orrery.WorkFileError",
        "A Work File (or a system from from_elements) could not be loaded: .code is Read_Config's code, "
        ".explanation what it means.",
        PyExc_ValueError, nullptr);
    m.attr("WorkFileError") = py::handle(work_file_error);
    plausibility_warning = PyErr_NewExceptionWithDoc(
        "orrery.PlausibilityWarning",
        "What a loaded system holds that makes no orbit or no motion, or that looks like a typo in its Work File "
        "(a number that runs into letters, a body whose eight numbers do not stand on one line), one warning a "
        "line; the system is loaded as the file reads all the same.",
        PyExc_UserWarning, nullptr);
    m.attr("PlausibilityWarning") = py::handle(plausibility_warning);

    Find_Data_From_Module();

    py::class_<Simulation>(m, "Simulation",
                           "A planetary system being simulated; made by orrery.load, orrery.from_elements, "
                           "orrery.from_state or orrery.solar_system.")
        .def_property_readonly("n", &Simulation::N, "Orbiting bodies (the central body not counted).")
        .def_property_readonly("masses", &Simulation::Masses, "Masses, the central body's first: shape (n + 1,).")
        .def_property_readonly("radii", &Simulation::Radii, "Drawing radii of bodies 1..n: shape (n,).")
        .def_property_readonly("step_size", &Simulation::Step_Size, "The integration step, in time units.")
        .def_property_readonly("steps_per_frame", &Simulation::Steps_Per_Frame, "Integration steps per frame.")
        .def_property_readonly("names", &Simulation::Names, "The bodies' names, central body first, or None.")
        .def_property_readonly("time_unit_days", &Simulation::Time_Unit_Days, "One time unit in days, or None.")
        .def_property("integrator", &Simulation::Integrator, &Simulation::Set_Integrator_,
                      "The integrator that advances the frames: 'yoshida6' (fixed steps) or 'adaptive' (Gauss-Radau, "
                      "order 15, each step sized for the moment). Set, it takes over from the next frame.")
        .def_property_readonly("coordinates", &Simulation::Coordinates,
                               "The frame of the elements: 'heliocentric', 'jacobi' or 'barycentric' (the default).")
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
        .def("elements", &Simulation::Elements, py::arg("coordinates") = py::none(),
             "Osculating elements, an orrery.Elements array of shape (n, 6): a e i node peri M, angles in degrees, "
             "with its columns' names and its frame (.coordinates). coordinates None: in the system's frame as "
             "orrery-batch --elements gives them (about the central body, heliocentric numbers, for a heliocentric "
             "or barycentric system; for Jacobi, about the barycentre of the central body and the bodies before); "
             "'heliocentric', 'jacobi' or 'barycentric': in that frame as from_elements takes it (barycentric: of "
             "the coordinates as they stand). from_elements(sim.masses, sim.elements(), coordinates=sim.coordinates) "
             "rebuilds the system to round-off.")
        .def("write_work_file", &Simulation::Write_Work_File_, py::arg("path"),
             "Writes the current state as a Work File whose loading rebuilds it (over a symbolic link, into the "
             "file it leads to). Raises OSError (with errno and filename) when the file cannot be written, "
             "ValueError for a state that no Work File can hold (a body on no ellipse).")
        .def("restart", &Simulation::Restart,
             "Back to the initial state built from the elements: frame 0. The chaos indicators end.")
        .def("start_megno", &Simulation::Start_Megno, py::arg("seed") = 0,
             "Starts the chaos indicators from the current state: the variational equations beside the state "
             "(whose bits they leave as they are), from a deviation of unit length in a random direction drawn "
             "from `seed` (the same seed, the same direction). Started again, they start afresh.")
        .def("stop_megno", &Simulation::Stop_Megno, "Ends the chaos indicators.")
        .def(
            "megno", [](const Simulation& s) { return s.Indicator(false); },
            "MEGNO, the mean <Y> (Cincotta and Simo 2000) since start_megno(): 2 for quasi-periodic motion, growing "
            "as lambda t / 2 for chaotic; NaN before the first frame. RuntimeError when not started.")
        .def(
            "lyapunov", [](const Simulation& s) { return s.Indicator(true); },
            "The maximum Lyapunov exponent estimate ln(|delta(t)| / |delta(0)|) / t, per time unit, since "
            "start_megno(); NaN before the first frame. RuntimeError when not started.")
        .def_property_readonly("megno_time", &Simulation::Megno_Time,
                               "The time the chaos indicators have run, in time units, or None when they do not.")
        .def_property_readonly("history_rows", &Simulation::History_Capacity,
                               "The most rows history() can hold (the history argument it was made with).")
        .def("__copy__", &Simulation::Copy, "An independent Simulation with this one's exact state.")
        .def(
            "__deepcopy__", [](const Simulation& s, const py::object&) { return s.Copy(); }, py::arg("memo"),
            "An independent Simulation with this one's exact state.")
        .def(py::pickle([](const Simulation& s) { return py::make_tuple(s.Image()); },
                        [](const py::tuple& t) {
                            if (t.size() != 1 || !py::isinstance<py::bytes>(t[0]))
                                throw py::value_error("not the state of a pickled Simulation");
                            return Simulation::From_Image(t[0].cast<py::bytes>());
                        }));

    m.def("load", &Load, py::arg("name"), py::arg("history") = static_cast<int>(HISTORY_ROWS),
          py::arg("integrator") = py::none(),
          "Loads a Work File (a name such as 'Sun', a name with .txt, or a path, looked up as the programs do: the "
          "working directory, $ORRERY_DATA, the installed data folder) into a new Simulation. history: the frames "
          "it records for history() (0 to 100000; 0 records none, for ensembles of many systems); integrator "
          "'yoshida6' or 'adaptive' in place of the Work File's own (None keeps it). Raises WorkFileError when it "
          "fails; warns (PlausibilityWarning) of what the plausibility check finds: what makes no orbit or no "
          "motion, and the signs of a typo in the file.");
    m.def("from_elements", &From_Elements, py::arg("masses"), py::arg("elements"), py::arg("radii") = py::none(),
          py::arg("step_size") = 0.001, py::arg("steps_per_frame") = 10, py::arg("names") = py::none(),
          py::arg("time_unit_days") = py::none(), py::arg("name") = "system", py::arg("coordinates") = "barycentric",
          py::arg("epoch") = py::none(), py::arg("history") = static_cast<int>(HISTORY_ROWS),
          py::arg("integrator") = py::none(),
          "Builds a system as a Work File would give it: masses (n + 1,), the central mass first; elements (n, 6): "
          "an orrery.Elements array (as elements() gives it: a e i node peri M, read by its columns' names in its "
          "own frame, whatever the coordinates) or a plain array as a Work File's body lines: a e incl M om Om, "
          "angles in degrees; radii (n,); coordinates, the frame of "
          "the elements ('heliocentric', 'jacobi' or 'barycentric', as the Work File item); epoch, the Julian date "
          "(TDB) of the elements, or None; history, the frames it records for history(); integrator, "
          "'yoshida6' (None: the default) or 'adaptive'. An orbit is an ellipse "
          "(a > 0, 0 <= e < 1) or a hyperbola (a < 0, e > 1, M its mean anomaly e sinh F - F in degrees). Raises "
          "ValueError, in the words of the plausibility check, for what makes no orbit or no motion: numbers that "
          "are NaN or infinite, e = 1, e > 1 with a >= 0, a <= 0 with e < 1, a central mass of 0, a step of 0 or "
          "not finite, steps_per_frame of 0 or less; warns (PlausibilityWarning) of the rest.");
    m.def("from_state", &From_State, py::arg("masses"), py::arg("state"), py::arg("step_size"),
          py::arg("steps_per_frame"), py::arg("radii") = py::none(), py::arg("names") = py::none(),
          py::arg("time_unit_days") = py::none(), py::arg("name") = "system", py::arg("coordinates") = "barycentric",
          py::arg("epoch") = py::none(), py::arg("history") = static_cast<int>(HISTORY_ROWS),
          py::arg("integrator") = py::none(),
          "Builds a system from its State_Vector: masses (n + 1,), the central mass first; state (6n + 1,): the "
          "time, the positions of bodies 1..n (x y z each), then their velocities, in the model's frame (the "
          "central body placed by the barycentre condition, as sim.state gives it), taken bit for bit as frame 0 "
          "(restart() comes back to it). The other arguments are from_elements': coordinates is the frame its "
          "elements() and written Work Files use. Raises ValueError, in the plausibility check's words, for a "
          "state that is not finite or not 6n + 1 long, a central mass of 0, a step of 0 or not finite, "
          "steps_per_frame of 0 or less, or a body on neither an ellipse nor a hyperbola about its primary; "
          "warns (PlausibilityWarning) of the rest.");
    Add_Dates(m);
    Add_Maps(m);
    Add_Bodies(m);
    Run_Python_Layer(m);
}
