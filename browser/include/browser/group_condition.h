// The description of a reference photo that an auto group is built around: the folders shown
// when it was asked for, the reference's path, last-write time and parsed information.
#pragma once

#include <vector>

#include "browser/media_info.h"

struct tagGroupCondition {
    std::vector<CZelStringW> folderList;
    CZelStringW strPath;
    FILETIME ftModify{};
    tagPHOTO_INFO info; // owns its EXIF summary; copies are deep

    // Empties the folder list and the path and zeroes the information; the time is kept.
    void Reset()
    {
        folderList.clear();
        strPath.Empty();
        info.Reset();
    }
};
