// The system part of the imaging platform library in one include: locks, threads, events,
// heap blocks and memory, paths and find-file, modules.
#pragma once

#include "zel/zel_memory.h"
#include "zel/zel_module.h"
#include "zel/zel_path.h"
#include "zel/zel_sync.h"
