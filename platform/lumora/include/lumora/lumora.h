// The UI layer in one include: objects, elements and events, controls, the template grid,
// resources, storyboards, the application and its windows.
#pragma once

#include "lumora/application.h"
#include "lumora/browser_host.h"
#include "lumora/controls.h"
#include "lumora/element.h"
#include "lumora/events.h"
#include "lumora/object.h"
#include "lumora/resources.h"
#include "lumora/storyboard.h"
#include "lumora/photo_viewer.h"
#include "lumora/template_grid.h"
#include "lumora/tree_control.h"
