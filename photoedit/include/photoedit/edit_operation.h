// CEditOperation: one entry of the undo history (and of a render request): the kind of edit,
// the panel that made it, its parameters and a serial number from one process-wide counter.
#pragma once

#include "core/gv_object.h"
#include "photoedit/raw_edit_param.h"
#include "win/types.h"
#include "win/unknown.h"

// Kinds of edit (the flags word), set by the edit manager.
enum : LONG {
    EDIT_OP_BASIC = 0x01,
    EDIT_OP_TONE = 0x02,
    EDIT_OP_CROP_PANEL = 0x04,
    EDIT_OP_CROP = 0x08,
    EDIT_OP_STRAIGHTEN = 0x10,
};
// Serials run 0 .. EDIT_OP_SERIAL_MAX and start again at 0.
#define EDIT_OP_SERIAL_MAX 0xFFFFFF

class CEditOperation : public IUnknown, public Galvane3::CGVUnknown {
public:
    // Takes the next serial.
    CEditOperation();
    CEditOperation(const CEditOperation&) = delete;
    // Copies flags, second word, panel key and serial, and shares the other's parameters when
    // it has some; assigning an operation to itself does nothing.
    CEditOperation& operator=(const CEditOperation& other);

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    // Holds `param` (referenced) in place of the old one; the same pointer changes nothing.
    void SetParam(CRawEditParam* param);
    CRawEditParam* GetParam() const { return m_pParam; }

    LONG m_nFlags = 0;
    LONG m_nReserved = 0;
    // 0 basic, 1 tone, 2 crop; -1 for a reset and at construction.
    LONG m_nPanelKey = -1;
    LONG GetSerial() const { return m_nSerial; }

private:
    CGVAutoPtr<CRawEditParam> m_pParam;
    LONG m_nSerial;
};

// The serial the next operation would take is counter + 1; the counter starts at -1. For tests
// and for the engine's diagnostics: sets the counter.
void SetEditOperationSerialCounter(LONG value);
LONG GetEditOperationSerialCounter();
