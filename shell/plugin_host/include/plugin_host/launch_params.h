// The launch parameters the plug-in host builds per launch: CPluginNocterraParam for the
// hosted low-light plug-in (where to draw, the photos, a slot for its result) and
// CPluginResultEditParam for the photo-edit plug-in (the picture to edit and its photos).
#pragma once

#include "core/gv_object.h"
#include "plugin/gv_image2.h"
#include "plugin/launch_param.h"

class IPluginHostFrame;

// Members and operations both parameters share: the photo set, a picture and an index.
template <class Interface> class CPluginLaunchParamT : public Interface, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()

    // The set, referenced for the caller, and the index when `index` is given; E_FAIL for a
    // null out or without a set.
    HRESULT GetMediaSet(IMediaInfoSet** set, int* index) override
    {
        if (!set || !m_pMediaSet)
            return E_FAIL;
        *set = m_pMediaSet;
        (*set)->AddRef();
        if (index)
            *index = m_nIndex;
        return S_OK;
    }

    // Answers the parameter's own identifier and IUnknown with one pointer; E_FAIL for
    // anything else, so neither parameter passes for the other.
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv && (riid == IID_IUnknown || riid == OwnIID()))
            return Galvane3::GVAnswerInterface(static_cast<Interface*>(this), ppv);
        return E_FAIL;
    }

protected:
    CPluginLaunchParamT(IMediaInfoSet* set, IGVImage2* image, int index)
        : m_pMediaSet(set), m_pImage(image), m_nIndex(index)
    {
    }
    ~CPluginLaunchParamT() override
    {
        m_pMediaSet = nullptr;
        m_pImage = nullptr;
    }
    virtual const IID& OwnIID() const = 0;

    CGVAutoPtr<IMediaInfoSet> m_pMediaSet;
    CGVAutoPtr<IGVImage2> m_pImage;
    int m_nIndex;
};

class CPluginNocterraParam : public CPluginLaunchParamT<IPluginNocterraLaunchParam> {
public:
    // `frame` gives the element to draw into; the parameter does not outlive the main window
    // that the frame is part of, and null frame means no element.
    CPluginNocterraParam(IMediaInfoSet* set, int index, IPluginHostFrame* frame = nullptr);

    PubLumora::Element* GetParentWindow() override;
    HRESULT SetResultImage(IGVImage2* image) override;
    // The picture a plug-in handed back, not referenced; null before that.
    IGVImage2* GetResultImage() const { return m_pImage; }

private:
    const IID& OwnIID() const override { return IID_IPluginNocterraLaunchParam; }
    IPluginHostFrame* m_pFrame;
};

class CPluginResultEditParam : public CPluginLaunchParamT<IRetaskaLaunchParam> {
public:
    CPluginResultEditParam(IGVImage2* image, IMediaInfoSet* set, int index);

    PubLumora::Element* GetParentWindow() override;
    HRESULT GetImage(IGVImage2** image) override;

private:
    const IID& OwnIID() const override { return IID_IRetaskaLaunchParam; }
};
