// The picture interface as plug-ins receive it: the core framework's IGVImage2, under the
// name the plug-in interfaces use. Pictures cross between modules only through it.
#pragma once

#include "core/gv_image.h"

using Galvane3::IGVImage;
using Galvane3::IGVImage2;
using Galvane3::IID_IGVImage;
using Galvane3::IID_IGVImage2;
