// The XML document object: creating nodes, loading a file and saving it again.
#include <string.h>
#include <strings.h>

#include "dom_node.h"
#include "win/file_read.h"

namespace nrxml {

namespace {

// Declarations, comments and processing instructions are kept as nodes; a document type
// declaration is skipped, so no entity it declares is ever expanded.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi;

// The documents loaded here are settings profiles: one past the bound, or anything but a
// regular file (a folder, a device, a pipe), is no document.
bool ReadDocumentFile(const std::string& path, std::string& bytes)
{
    return NrReadFileBounded(path, kNrXmlProfileBound, bytes) == NrFileRead::Read;
}

// pugixml takes several elements at document level; a document has exactly one.
bool HasSingleRoot(const pugi::xml_document& doc)
{
    // Adds one for each element child, so comments and instructions around the root don't count.
    // `<a/><b/>` parses but gives 2 and is refused.
    int elements = 0;
    for (pugi::xml_node node : doc.children())
        elements += node.type() == pugi::node_element;
    return elements == 1;
}

// The value of the encoding pseudo-attribute of a declaration's data; empty when absent.
std::string DeclaredEncoding(const char* data)
{
    const char* at = strstr(data, "encoding");
    if (!at)
        return std::string();
    at += strlen("encoding");
    while (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n')
        ++at;
    // At the end of the text this compares the terminator, which is not an equals sign, so the
    // function returns before the advanced pointer is read.
    if (*at++ != '=')
        return std::string();
    while (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n')
        ++at;
    char quote = *at;
    if (quote != '"' && quote != '\'')
        return std::string();
    const char* end = strchr(++at, quote);
    return end ? std::string(at, end) : std::string();
}

// An empty name means UTF-8, while an unknown one gives false and leaves `encoding` unset, so the
// caller must not use it then. Plain "UTF-16" is written little-endian, and SaveWith relies on
// that when it picks the byte-order mark.
bool OutputEncoding(const std::string& name, pugi::xml_encoding& encoding)
{
    const char* n = name.c_str();
    if (name.empty() || !strcasecmp(n, "UTF-8") || !strcasecmp(n, "UTF8"))
        encoding = pugi::encoding_utf8;
    else if (!strcasecmp(n, "UTF-16") || !strcasecmp(n, "UTF-16LE"))
        encoding = pugi::encoding_utf16_le;
    else if (!strcasecmp(n, "ISO-8859-1") || !strcasecmp(n, "Latin1"))
        encoding = pugi::encoding_latin1;
    else
        return false;
    return true;
}

// Collects the output in memory; pugixml calls it from inside its writer, so it must not throw.
class CStringWriter : public pugi::xml_writer {
public:
    // After a failed append later chunks may still be added, leaving a gap in `bytes`. The flag is
    // never cleared, so whoever prints must check it before using the text.
    void write(const void* data, size_t size) override
    {
        try {
            bytes.append(static_cast<const char*>(data), size);
        } catch (...) {
            failed = true;
        }
    }
    std::string bytes;
    bool failed = false;
};

class CDomDocument : public CDomNodeT<IXMLDOMDocument> {
public:
    // `store` is passed on without std::move because the same argument list also reads
    // `store->doc`, and the order in which arguments are evaluated is not fixed.
    explicit CDomDocument(StorePtr store) : CDomNodeT(store, store->doc, IID_IXMLDOMDocument) {}

    HRESULT get_documentElement(IXMLDOMElement** element) override
    {
        if (!element)
            return E_POINTER;
        *element = nullptr;
        return NrGuardedCall([&] { return WrapElement(m_store, m_store->DocumentElement(), element); });
    }

    HRESULT createElement(LPCWSTR tagName, IXMLDOMElement** element) override
    {
        if (!element)
            return E_POINTER;
        *element = nullptr;
        if (!tagName)
            return E_INVALIDARG;
        return NrGuardedCall([&] {
            std::string name = ToUtf8(tagName);
            if (!IsXmlName(name))
                return E_INVALIDARG;
            // The element needs a place in the tree to exist at all, so it is parked below the
            // holder. If it is never appended, it stays there as long as the store does and is not
            // saved.
            pugi::xml_node node = Holder().append_child(name.c_str());
            if (!node)
                return E_OUTOFMEMORY;
            return WrapElement(m_store, node, element);
        });
    }

    HRESULT createProcessingInstruction(LPCWSTR target, LPCWSTR data,
                                        IXMLDOMProcessingInstruction** instruction) override
    {
        if (!instruction)
            return E_POINTER;
        *instruction = nullptr;
        if (!target || !data)
            return E_INVALIDARG;
        return NrGuardedCall([&] {
            std::string name = ToUtf8(target), text = ToUtf8(data);
            // The sequence "?>" inside the data would end the instruction early in the written
            // file.
            if (!IsXmlName(name) || text.find("?>") != std::string::npos)
                return E_INVALIDARG;
            pugi::xml_node node = Holder().append_child(pugi::node_pi);
            if (!node || !node.set_name(name.c_str()) || !node.set_value(text.c_str()))
                return E_OUTOFMEMORY;
            IXMLDOMNode* wrapped = nullptr;
            // WrapNode builds an IXMLDOMProcessingInstruction object for every node_pi, which is
            // what makes the downcast on the next line valid.
            HRESULT hr = WrapNode(m_store, node, &wrapped);
            *instruction = static_cast<IXMLDOMProcessingInstruction*>(wrapped);
            return hr;
        });
    }

    HRESULT load(LPCWSTR path, VARIANT_BOOL* isSuccessful) override
    {
        if (!path || !isSuccessful)
            return E_INVALIDARG;
        *isSuccessful = VARIANT_FALSE;
        return NrGuardedCall([&] {
            // Parsing goes into a new store, so the current tree stays untouched until the outcome
            // is known. After a failure the half-filled store is swapped for another empty one,
            // since pugixml can leave parsed nodes behind.
            auto fresh = std::make_shared<CDomStore>();
            std::string bytes;
            bool ok =
                ReadDocumentFile(ToUtf8(path), bytes) &&
                fresh->doc.load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto) &&
                HasSingleRoot(fresh->doc);
            if (!ok)
                fresh = std::make_shared<CDomStore>();
            // Nodes handed out before keep the old tree alive through their own store.
            m_store = fresh;
            // The handle has to change together with the store: the old one points into a tree
            // that may just have been freed with its last owner.
            m_node = fresh->doc;
            *isSuccessful = ok ? VARIANT_TRUE : VARIANT_FALSE;
            return ok ? S_OK : S_FALSE;
        });
    }

    HRESULT save(LPCWSTR path) override { return SaveWith(path, NR_FILE_ACCESS_KEEP); }

    HRESULT saveOwnerOnly(LPCWSTR path) override { return SaveWith(path, NR_FILE_ACCESS_OWNER_ONLY); }

private:
    HRESULT SaveWith(LPCWSTR path, NrFileAccess access)
    {
        if (!path || !*path)
            return E_INVALIDARG;
        return NrGuardedCall([&] {
            if (!m_store->DocumentElement())
                return E_FAIL;
            // The declaration counts only as the first visible node. With none there, the encoding
            // name is empty and UTF-8 is written.
            pugi::xml_node first = m_store->SkipHolder(m_store->doc.first_child());
            bool declared = first.type() == pugi::node_pi && strcmp(first.name(), "xml") == 0;
            pugi::xml_encoding encoding;
            if (!OutputEncoding(declared ? DeclaredEncoding(first.value()) : std::string(), encoding))
                return E_INVALIDARG;
            CStringWriter out;
            // Printing single nodes writes no byte-order mark, so the little-endian one goes in by
            // hand before the first node.
            if (encoding == pugi::encoding_utf16_le)
                out.bytes.assign("\xFF\xFE", 2);
            // Document-level nodes are printed one at a time, not through the whole document, so
            // that the holder and the elements waiting below it can be left out.
            for (pugi::xml_node node = first; node; node = m_store->SkipHolder(node.next_sibling()))
                node.print(out, "", pugi::format_raw | pugi::format_no_declaration, encoding);
            // The check comes before the replacement, so incomplete output never reaches the file.
            if (out.failed)
                return E_OUTOFMEMORY;
            return NrReplaceFileContents(ToUtf8(path).c_str(), out.bytes.data(), out.bytes.size(), access);
        });
    }

    pugi::xml_node Holder()
    {
        // Made on first use and then kept for the life of the store. It is recognised by its
        // handle and not its name, so a user's element of the same name is not mistaken for it.
        if (!m_store->holder)
            m_store->holder = m_store->doc.append_child("nr-holder");
        return m_store->holder;
    }
};

} // namespace

// Each call makes a new document object sharing the same tree. Calling load on that object
// switches only its own store; other objects keep the old tree. For the document node `out` is not
// written, so the caller must have set it to null.
HRESULT OwnerDocument(const StorePtr& store, pugi::xml_node node, IXMLDOMDocument** out)
{
    if (node.type() == pugi::node_document)
        return S_FALSE;
    *out = new CDomDocument(store);
    (*out)->AddRef();
    return S_OK;
}

HRESULT CreateDomDocument(REFIID riid, void** out)
{
    return NrGuardedCall([&] {
        auto* doc = new CDomDocument(std::make_shared<CDomStore>());
        // The count starts at 0, so this temporary reference keeps the object alive across the
        // query. On success QueryInterface raises it to 2 and Release leaves the caller's 1; on
        // failure Release drops it to 0 and deletes the object.
        doc->AddRef();
        HRESULT hr = doc->QueryInterface(riid, out);
        doc->Release();
        return hr;
    });
}

} // namespace nrxml
