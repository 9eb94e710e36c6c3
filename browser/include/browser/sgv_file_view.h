// CSGVFileView: the file view in the browser's centre, owner of the machinery behind the
// thumbnail grid. Here it is the component the browser shows, hides and offers keys to.
#pragma once

#include "browser/sgv_component_base.h"

class CSGVFileView : public CSGVComponentBase {
public:
    using CSGVComponentBase::CSGVComponentBase;
};
