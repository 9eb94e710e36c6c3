// Node builders and the sub-tree payload.
#include "browser/folder_node_builder.h"

#include "browser/my_computer_serv.h"

using Galvane3::IGVEventParam;

// Converts enumeration results into folder nodes and carries the finished tree in an event
// payload. SGVFSBuildNodeTree makes the top node, and SGVFSAddChildNodes follows the results
// downwards, making one node per available child. The payload owns its tree until
// SGVFSTakeNotifyData removes it, so an event nobody handles still frees the nodes here.
CSGVFSDataNotifyParam::~CSGVFSDataNotifyParam()
{
    if (SGVFSDATA_NOTIFY* notify = GetValuePtrAs<SGVFSDATA_NOTIFY>()) {
        delete notify->pData;
        notify->pData = nullptr;
    }
}

CSGVFSDataBase* SGVFSTakeNotifyData(IGVEventParam* param)
{
    if (!param)
        return nullptr;
    SGVFSDATA_NOTIFY& notify = Galvane3::GVEventDataCast<SGVFSDATA_NOTIFY>(param);
    CSGVFSDataBase* tree = notify.pData;
    // Clearing the pointer is what transfers ownership. Without it the payload's destructor would
    // delete the tree the caller just received; a second call returns null.
    notify.pData = nullptr;
    return tree;
}

CZelStringW SGVFSDefaultNodeName(ISGVMyComputerServOwner* source, int32_t type)
{
    const wchar_t* id = type == SGVFT_DESKTOP_ROOT ? L"IDS_SGV_FS_DESKTOP"
                        : type == SGVFT_LIBRARIES  ? L"IDS_SGV_FS_LIBROOT"
                        : type == SGVFT_COMPUTER   ? L"IDS_SGV_FS_COMPUTERROOT"
                                                   : nullptr;
    // Types without a resource text, and calls without a source, share this fixed name.
    if (!source || !id)
        return CZelStringW(L"UnKnown");
    return source->GetResourceString(id);
}

// Makes a node for this one result; children are the business of SGVFSAddChildNodes.
CSGVFSDataBase* SGVFSMakeNode(ISGVMyComputerServOwner* source, ISGVMyComputerFolder* result)
{
    if (!result)
        return nullptr;
    int32_t type = result->GetType();
    if (type == SGVFT_DESKTOP_ROOT)
        return new CSGVFSDataComputerRoot(SGVFSDefaultNodeName(source, SGVFT_DESKTOP_ROOT));
    SGVFS_LOCATIONS locations;
    result->GetLocations(&locations);
    CZelStringW name = result->GetName();
    if (name.IsEmpty())
        name = SGVFSDefaultNodeName(source, type);
    CSGVFSDataComputerFolder* folder =
        new CSGVFSDataComputerFolder(name, type, locations, result->GetPath(), result->IsEnumerated());
    // An enumerated folder counts as loaded even when it turned out empty.
    folder->m_nChildrenLoaded = folder->m_nEnumerated;
    return folder;
}

CSGVFSDataBase* SGVFSBuildNodeTree(ISGVMyComputerFolder* result, ISGVMyComputerServOwner* source)
{
    if (!result || !result->IsAvailable())
        return nullptr;
    CSGVFSDataBase* node = SGVFSMakeNode(source, result);
    SGVFSAddChildNodes(node, result, source);
    return node;
}

void SGVFSAddChildNodes(CSGVFSDataBase* node, ISGVMyComputerFolder* result, ISGVMyComputerServOwner* source)
{
    if (!node || !result || !result->IsAvailable())
        return;
    UINT count = result->GetChildCount();
    for (UINT i = 0; i < count; ++i) {
        CGVAutoPtr<ISGVMyComputerFolder> child;
        // An unavailable child is skipped with everything below it, and the loop goes on to its
        // siblings.
        if (FAILED(result->GetChild(i, &child)) || !child || !child->IsAvailable())
            continue;
        CSGVFSDataBase* childNode = SGVFSMakeNode(source, child);
        SGVFSAppendChild(childNode, node);
        SGVFSAddChildNodes(childNode, child, source);
    }
}
