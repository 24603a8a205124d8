// Numbers in Work Files are written and read as in the C locale, whatever
// locale the host process has set (a Python program, a desktop's
// LC_NUMERIC with a decimal comma): the switch is made for the calling
// thread alone, so other threads keep their own.
#include <locale.h>

#include "scenario.h"

locale_t Use_C_Numbers()
{
    static const locale_t c_numbers = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (c_numbers == static_cast<locale_t>(nullptr)) return static_cast<locale_t>(nullptr);
    return uselocale(c_numbers);
}

void Restore_Numbers(locale_t previous)
{
    if (previous != static_cast<locale_t>(nullptr)) uselocale(previous);
}
