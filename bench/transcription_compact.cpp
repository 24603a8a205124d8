// The compact-row, -O2 build of the transcription (see transcription.cpp).
#include "transcription.cpp"
