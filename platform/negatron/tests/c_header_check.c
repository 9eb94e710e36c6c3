/* The public header compiles as C, and the record has the size the plug-in reserves. */
#include "negatron/negatron.h"

_Static_assert(sizeof(IspImageRecord) == 792, "handle record size");
_Static_assert(sizeof(IspGeometryParam) == 24, "geometry record layout");
