// The per-thread COM counter and object creation.
#include <thread>

#include <gtest/gtest.h>

#include "xml/dom.h"

namespace {

HRESULT CreateDocument(IXMLDOMDocument** doc)
{
    return CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument,
                            reinterpret_cast<void**>(doc));
}

} // namespace

TEST(ComCounter, CreationNeedsAnInitialisedThread)
{
    // A non-null start value shows that the failed creation itself writes null.
    IXMLDOMDocument* doc = reinterpret_cast<IXMLDOMDocument*>(1);
    EXPECT_EQ(CreateDocument(&doc), CO_E_NOTINITIALIZED);
    EXPECT_EQ(doc, nullptr);

    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // S_FALSE still counts, so this thread now owes two CoUninitialize calls.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    ASSERT_EQ(CreateDocument(&doc), S_OK);
    EXPECT_EQ(OleRun(doc), S_OK);
    doc->Release();

    // The count is per thread: another thread starts at zero.
    HRESULT other = S_OK;
    std::thread([&] {
        IXMLDOMDocument* d = nullptr;
        other = CreateDocument(&d);
    }).join();
    EXPECT_EQ(other, CO_E_NOTINITIALIZED);

    // The count goes from 2 to 1 here and to 0 at the next call, so creation fails only after the
    // second.
    CoUninitialize();
    ASSERT_EQ(CreateDocument(&doc), S_OK) << "one initialisation is still open";
    doc->Release();
    CoUninitialize();
    EXPECT_EQ(CreateDocument(&doc), CO_E_NOTINITIALIZED);
    CoUninitialize(); // one too many does not drive the count below zero
    // S_OK rather than S_FALSE shows that the thread started from zero again.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

TEST(ComCounter, OnlyTheDocumentClassIsKnown)
{
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    void* out = nullptr;
    CLSID other = CLSID_DOMDocument;
    // One flipped bit makes a different class id, so nothing else in the call can cause the
    // refusal.
    other.Data1 ^= 1;
    EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_ALL, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    // Only a non-null outer pointer is needed; it is no COM object, so the refusal must come
    // before any call through it.
    IUnknown* outer = reinterpret_cast<IUnknown*>(&other);
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, outer, CLSCTX_ALL, IID_IUnknown, &out),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMElement, &out),
              E_NOINTERFACE);
    // Covers the three refusals above: none of them left a pointer behind.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);

    // Asked for IUnknown, the document answers its other interfaces through it.
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IUnknown, &out), S_OK);
    auto* unknown = static_cast<IUnknown*>(out);
    IXMLDOMNode* node = nullptr;
    EXPECT_EQ(unknown->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(&node)), S_OK);
    ASSERT_NE(node, nullptr);
    node->Release();
    // Both interfaces share one count, so with node released this is the last reference.
    EXPECT_EQ(unknown->Release(), 0u);
    CoUninitialize();
}

TEST(ComCounter, StringsAreCopies)
{
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    wchar_t text[] = L"Wert \U0001F600";
    BSTR copy = SysAllocString(text);
    ASSERT_NE(copy, nullptr);
    // Changing the source afterwards would show through if the BSTR pointed at it.
    text[0] = L'X';
    EXPECT_STREQ(copy, L"Wert \U0001F600");
    SysFreeString(copy);
    SysFreeString(nullptr);
}
