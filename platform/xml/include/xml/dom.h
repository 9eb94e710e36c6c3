// The XML document object model the framework reads and writes its settings files with:
// COM-style interfaces (slot order = declaration order, no virtual destructor), created by
// CoCreateInstance(CLSID_DOMDocument). Only what the framework calls is offered.
//
// Reading accepts UTF-8, UTF-16 with a byte-order mark and files declared Latin-1; it never
// opens anything but the named file: a document type declaration is skipped and no entity
// beyond the five predefined ones and character references is expanded. White space between
// elements is dropped, comments and processing instructions are kept as nodes.
// Saving writes the encoding the leading "xml" processing instruction names (UTF-8 when it
// names none) and replaces the file only through a temporary file and a rename.
#pragma once

#include "xml/com.h"
#include "xml/file_replace.h"

enum DOMNodeType {
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
};

// {F6D90F11-9C73-11D3-B32E-00C04F990BB4}
inline constexpr CLSID CLSID_DOMDocument = {
    0xF6D90F11, 0x9C73, 0x11D3, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};
// {2933BF81-7B36-11D2-B20E-00C04F983E60}
inline constexpr IID IID_IXMLDOMDocument = {
    0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
// {5B0C3A41-8E2D-4F61-9A0B-6C21D4E8F701}
inline constexpr IID IID_IXMLDOMNode = {
    0x5B0C3A41, 0x8E2D, 0x4F61, {0x9A, 0x0B, 0x6C, 0x21, 0xD4, 0xE8, 0xF7, 0x01}};
// {5B0C3A42-8E2D-4F61-9A0B-6C21D4E8F701}
inline constexpr IID IID_IXMLDOMElement = {
    0x5B0C3A42, 0x8E2D, 0x4F61, {0x9A, 0x0B, 0x6C, 0x21, 0xD4, 0xE8, 0xF7, 0x01}};
// {5B0C3A43-8E2D-4F61-9A0B-6C21D4E8F701}
inline constexpr IID IID_IXMLDOMNamedNodeMap = {
    0x5B0C3A43, 0x8E2D, 0x4F61, {0x9A, 0x0B, 0x6C, 0x21, 0xD4, 0xE8, 0xF7, 0x01}};
// {5B0C3A44-8E2D-4F61-9A0B-6C21D4E8F701}
inline constexpr IID IID_IXMLDOMProcessingInstruction = {
    0x5B0C3A44, 0x8E2D, 0x4F61, {0x9A, 0x0B, 0x6C, 0x21, 0xD4, 0xE8, 0xF7, 0x01}};

struct IXMLDOMNamedNodeMap;
struct IXMLDOMDocument;

// Getters that find nothing answer S_FALSE and a null out value; texts are BSTRs the caller
// frees.
struct IXMLDOMNode : IUnknown {
    // Element and attribute names, a processing instruction's target, and "#text",
    // "#cdata-section", "#comment", "#document" for the other kinds.
    virtual HRESULT get_nodeName(BSTR* name) = 0;
    // Attribute value, text, comment or instruction data; S_FALSE and null for elements and
    // the document.
    virtual HRESULT get_nodeValue(BSTR* value) = 0;
    virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
    virtual HRESULT get_firstChild(IXMLDOMNode** child) = 0;
    virtual HRESULT get_nextSibling(IXMLDOMNode** sibling) = 0;
    // The attributes of an element in document order; S_FALSE and null for other kinds.
    virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) = 0;
    // Moves `child` (of the same document) to the end of this element's or the document's
    // children and hands it back.
    virtual HRESULT appendChild(IXMLDOMNode* child, IXMLDOMNode** appended) = 0;
    // The document the node belongs to, through which new nodes for it are created; S_FALSE
    // and null for the document itself.
    virtual HRESULT get_ownerDocument(IXMLDOMDocument** owner) = 0;
};

struct IXMLDOMNamedNodeMap : IUnknown {
    virtual HRESULT get_item(LONG index, IXMLDOMNode** item) = 0;
    virtual HRESULT get_length(LONG* length) = 0;
};

struct IXMLDOMElement : IXMLDOMNode {
    // Sets the attribute to a text value, replacing one of exactly that name.
    virtual HRESULT setAttribute(LPCWSTR name, LPCWSTR value) = 0;
};

struct IXMLDOMProcessingInstruction : IXMLDOMNode {};

struct IXMLDOMDocument : IXMLDOMNode {
    virtual HRESULT get_documentElement(IXMLDOMElement** element) = 0;
    // A new element, not yet in the tree: appendChild puts it there.
    virtual HRESULT createElement(LPCWSTR tagName, IXMLDOMElement** element) = 0;
    virtual HRESULT createProcessingInstruction(LPCWSTR target, LPCWSTR data,
                                                IXMLDOMProcessingInstruction** instruction) = 0;
    // Replaces the document with the parsed file. A file that cannot be read or does not
    // parse gives S_FALSE, VARIANT_FALSE and an empty document.
    virtual HRESULT load(LPCWSTR path, VARIANT_BOOL* isSuccessful) = 0;
    // Writes the document; the old file stays whole when the write fails.
    virtual HRESULT save(LPCWSTR path) = 0;
    // Not a Windows operation (there the folder's access list protects a user's file): save,
    // with the file readable and writable by its owner only (NR_FILE_ACCESS_OWNER_ONLY).
    virtual HRESULT saveOwnerOnly(LPCWSTR path) = 0;
};
