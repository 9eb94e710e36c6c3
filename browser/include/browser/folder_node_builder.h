// Turning enumeration results into folder tree nodes, and the payload that carries a built
// sub-tree from the enumeration thread to the folder source. The payload owns the sub-tree:
// the receiver takes it out (SGVFSTakeNotifyData); an event that is dropped, removed or finds
// no handler frees it with the payload.
#pragma once

#include <stdint.h>

#include "browser/folder_enum_result.h"
#include "browser/folder_node.h"
#include "core/gv_event_param.h"
#include "core/zel_string.h"

class ISGVMyComputerServOwner;

struct tagSGVFSDATA_NOTIFY {
    CSGVFSDataBase* pData; // root of the sub-tree
};
typedef tagSGVFSDATA_NOTIFY SGVFSDATA_NOTIFY;

class CSGVFSDataNotifyParam : public Galvane3::CGVEventParam {
public:
    // Takes the sub-tree.
    explicit CSGVFSDataNotifyParam(CSGVFSDataBase* tree) : CGVEventParam(SGVFSDATA_NOTIFY{tree}) {}
    // Frees a sub-tree nobody took.
    ~CSGVFSDataNotifyParam() override;
};

// The receiver's side: the sub-tree, now the caller's to free, and the payload left empty.
// Throws L"Invalid cast!" for a payload that is not an SGVFSDATA_NOTIFY; null for a null param.
CSGVFSDataBase* SGVFSTakeNotifyData(Galvane3::IGVEventParam* param);

// "IDS_SGV_FS_DESKTOP" for 1, "IDS_SGV_FS_LIBROOT" for 2, "IDS_SGV_FS_COMPUTERROOT" for 13
// through the owner; "UnKnown" for any other type or without owner.
CZelStringW SGVFSDefaultNodeName(ISGVMyComputerServOwner* source, int32_t type);
// One node without children: a root for type 1, else a folder with the result's locations,
// name (the default name when empty), path and enumerated flag, children loaded = enumerated.
CSGVFSDataBase* SGVFSMakeNode(ISGVMyComputerServOwner* source, ISGVMyComputerFolder* result);
// The node of an available result with the nodes of its available descendants; null for an
// unavailable result.
CSGVFSDataBase* SGVFSBuildNodeTree(ISGVMyComputerFolder* result, ISGVMyComputerServOwner* source);
// Appends a node for each available child of the result, recursively.
void SGVFSAddChildNodes(CSGVFSDataBase* node, ISGVMyComputerFolder* result, ISGVMyComputerServOwner* source);
