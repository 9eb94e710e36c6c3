// CSGVFileSource: the folder source in the browser's left pane. The folder tree it drives is
// built on the folder enumeration; here it is the component the browser shows, hides and
// asks to restore the last selected folder.
#pragma once

#include "browser/sgv_component_base.h"

class CSGVFileSource : public CSGVComponentBase {
public:
    using CSGVComponentBase::CSGVComponentBase;

    // Asked once, at the browser's first activation. The folder tree is not built yet, so
    // there is no folder to restore.
    virtual void RestoreLastSelect() {}
};
