// A system's life: made empty by Create_System, ended by Free_System with
// everything it holds, and copied whole by Copy_System (core/system.h).
// A System is one plain value whose tables, states and history mapping are
// its own, so these three are the only places that make, release or
// duplicate them: two systems never share a table, and a copy goes on
// exactly as its original would.
//
// The copy is made through the system's image (core/image.cpp), which is
// written field by field and read back with every field checked: one
// description of what a system holds serves both the bytes sent to another
// process and the copy in memory, so a field added to the image is copied
// too, and the model's tables are built again from the masses as
// Setup_Bodies builds them. Unlike Read_System_Image, the copy takes any
// system as it stands, an unloaded one too.
#include <sys/mman.h>

#include <new>
#include <string>
#include <vector>

#include "core.h"
#include "core_internal.h"

System* Create_System(int history_capacity)
{
    System* s = new (std::nothrow) System();
    if (s == nullptr) return nullptr;
    s->history_capacity = history_capacity < 0 ? 0 : history_capacity > HISTORY_ROWS ? HISTORY_ROWS : history_capacity;
    return s;
}

void Free_System(System* s)
{
    if (s == nullptr) return;
    Release_Bodies(*s);  // the chaos indicators' arrays too
    Free_State_Vector(s->Initial_State);
    Free_State_Vector(s->Current_State);
    Free_State_Vector(s->Next_State);
    // The history's mapping (core/frame.cpp makes it on the first row).
    if (s->trajectory_storage != nullptr) munmap(s->trajectory_storage, sizeof(double) * s->trajectory_doubles);
    delete s;
}

System* Copy_System(const System& from)
{
    std::vector<unsigned char> bytes;
    Write_System_Image(from, bytes);
    std::string error;
    System* to = Image_To_System(bytes.data(), bytes.size(), error);
    if (to != nullptr && Model_Ready(*to)) to->derivative_function = from.derivative_function;
    return to;
}
