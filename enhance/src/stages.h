// The stages of the enhancement pipeline that follow the reference choice, in the order the
// driver calls them (pipeline.cpp). Each is built in a file of its own with its own header.
#pragma once

#include <stdint.h>

#include "umbrafix.h"

#include "progress.h"

#include "fusion_grid.h"
#include "margins.h"
#include "registration.h"
#include "seams.h"
#include "sharpen.h"
#include "spatial_nr.h"
#include "valid_region.h"
#include "weight_tables.h"

struct UfxEngine;

