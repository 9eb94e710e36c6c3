// The XML document object model: reading in the accepted encodings, navigation, building and
// saving, and the refusal of what would make the written file malformed.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "xml/dom.h"

namespace {

// Holds one reference, released at the end of the scope.
template <class T> class Ref {
public:
    Ref() = default;
    ~Ref()
    {
        if (p)
            p->Release();
    }
    // Emptying the source keeps the reference from being released twice when a Ref is returned
    // from a function.
    Ref(Ref&& other) noexcept : p(other.p) { other.p = nullptr; }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    // Hands out the raw pointer for an out parameter without releasing what is held, so the Ref
    // has to be empty at that point or its reference is lost.
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
    T* p = nullptr;
};

// Takes ownership of the BSTR and frees it. Null becomes "<null>", so a missing value cannot pass
// for an empty one.
std::wstring Take(BSTR text)
{
    std::wstring s = text ? text : L"<null>";
    SysFreeString(text);
    return s;
}

std::wstring NameOf(IXMLDOMNode* node)
{
    BSTR name = nullptr;
    EXPECT_EQ(node->get_nodeName(&name), S_OK);
    return Take(name);
}

// The result code is left unchecked because a node without a value answers S_FALSE with null,
// which Take turns into "<null>".
std::wstring ValueOf(IXMLDOMNode* node)
{
    BSTR value = nullptr;
    node->get_nodeValue(&value);
    return Take(value);
}

// "name=value" for each attribute, in document order.
std::vector<std::wstring> AttributesOf(IXMLDOMNode* node)
{
    std::vector<std::wstring> out;
    Ref<IXMLDOMNamedNodeMap> map;
    // Compared with S_OK and not tested with FAILED, because a node that has no attributes answers
    // the success code S_FALSE and leaves the map null.
    if (node->get_attributes(&map) != S_OK)
        return out;
    LONG length = -1;
    EXPECT_EQ(map->get_length(&length), S_OK);
    for (LONG i = 0; i < length; ++i) {
        Ref<IXMLDOMNode> attr;
        EXPECT_EQ(map->get_item(i, &attr), S_OK);
        out.push_back(NameOf(attr.get()) + L"=" + ValueOf(attr.get()));
    }
    Ref<IXMLDOMNode> beyond;
    // The index one past the end is probed on each list read: it answers S_FALSE, not an error.
    EXPECT_EQ(map->get_item(length, &beyond), S_FALSE);
    return out;
}

// Names of a node's children in order.
std::vector<std::wstring> ChildNames(IXMLDOMNode* node)
{
    std::vector<std::wstring> out;
    IXMLDOMNode* child = nullptr;
    node->get_firstChild(&child);
    while (child) {
        out.push_back(NameOf(child));
        // The sibling has to be fetched before the current child is released; the loop holds one
        // reference at a time and ends when get_nextSibling leaves null.
        IXMLDOMNode* next = nullptr;
        child->get_nextSibling(&next);
        child->Release();
        child = next;
    }
    return out;
}

std::wstring Wide(const std::filesystem::path& p)
{
    return p.wstring();
}

// Gives each test an initialised thread, an empty document and a temporary folder of its own.
// References held by Ref locals in a test body are gone before TearDown runs, so CoUninitialize
// comes after the last release.
class Dom : public ::testing::Test {
protected:
    void SetUp() override
    {
        // S_FALSE is accepted too, since it only means that the thread was already initialised.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument,
                                   reinterpret_cast<void**>(&doc)),
                  S_OK);
    }
    void TearDown() override
    {
        // A test that releases the document itself must set doc to null, or it would be released
        // twice here.
        if (doc)
            doc->Release();
        CoUninitialize();
    }

    bool Load(const std::filesystem::path& path)
    {
        // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a load that forgets to write
        // the flag is caught below.
        VARIANT_BOOL ok = 7;
        HRESULT hr = doc->load(Wide(path).c_str(), &ok);
        // The result code and the flag must agree: content that cannot be loaded is S_FALSE with a
        // false flag, not a failure code.
        EXPECT_EQ(hr, ok == VARIANT_TRUE ? S_OK : S_FALSE);
        EXPECT_TRUE(ok == VARIANT_TRUE || ok == VARIANT_FALSE);
        return ok == VARIANT_TRUE;
    }

    // <Profile><Section Name=...>...</Section></Profile> built through the interfaces.
    Ref<IXMLDOMElement> AppendElement(IXMLDOMNode* parent, const wchar_t* name)
    {
        Ref<IXMLDOMElement> created;
        EXPECT_EQ(doc->createElement(name, &created), S_OK);
        Ref<IXMLDOMNode> appended;
        EXPECT_EQ(parent->appendChild(created.get(), &appended), S_OK);
        // The caller gets the node that appendChild answered, asked for its element interface, and
        // not the one createElement made. If appending fails, the returned Ref is empty.
        Ref<IXMLDOMElement> element;
        if (appended)
            appended->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element));
        return element;
    }

    // Has to run before the document element is appended, because the declaration is accepted only
    // as the first node. A failing ASSERT leaves this helper alone; the calling test goes on.
    void Declare(const wchar_t* data)
    {
        Ref<IXMLDOMProcessingInstruction> pi;
        ASSERT_EQ(doc->createProcessingInstruction(L"xml", data, &pi), S_OK);
        // The appended node is not wanted here; appendChild accepts null for it.
        ASSERT_EQ(doc->appendChild(pi.get(), nullptr), S_OK);
    }

    IXMLDOMDocument* doc = nullptr;
    nrtest::CTempDir dir;
};

// The label goes into the trace of a failing case. The bytes are a std::string because UTF-16
// content contains zero bytes.
struct EncodedFile {
    const char* what;
    std::string bytes;
};

// Splits each code unit into two bytes and adds no byte-order mark; the caller puts that in front.
// U+00E9 becomes E9 00 in little-endian and 00 E9 in big-endian order. U+1F600 is already the pair
// D83D DE00 in the input and gives 3D D8 00 DE in little-endian order.
std::string Utf16(const std::u16string& text, bool bigEndian)
{
    std::string out;
    for (char16_t c : text) {
        char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

} // namespace

TEST_F(Dom, ReadsEveryAcceptedEncoding)
{
    const std::u16string doc16 = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><Profile><Item "
                                 u"Name=\"caf\u00e9\" Value=\"\u65e5\U0001F600\"/></Profile>";
    // The same names and values as doc16, written out as UTF-8 bytes: é is C3 A9, and the
    // character beyond 16 bits takes four bytes.
    const std::string utf8 =
        "<Profile><Item Name=\"caf\xc3\xa9\" Value=\"\xe6\x97\xa5\xf0\x9f\x98\x80\"/></Profile>";
    const std::vector<EncodedFile> files = {
        {"UTF-8 without declaration", utf8},
        {"UTF-8 with byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + utf8},
        {"UTF-16 little-endian", "\xFF\xFE" + Utf16(doc16, false)},
        {"UTF-16 big-endian", "\xFE\xFF" + Utf16(doc16, true)},
    };
    for (const EncodedFile& f : files) {
        SCOPED_TRACE(f.what);
        ASSERT_TRUE(Load(dir.WriteFile("enc.xml", f.bytes)));
        Ref<IXMLDOMElement> root;
        ASSERT_EQ(doc->get_documentElement(&root), S_OK);
        Ref<IXMLDOMNode> item;
        ASSERT_EQ(root->get_firstChild(&item), S_OK);
        // One expected result serves all four files, so the encoding of the file must leave no
        // trace in the strings. The last character also checks that a surrogate pair is joined
        // into one wchar_t.
        EXPECT_EQ(AttributesOf(item.get()),
                  (std::vector<std::wstring>{L"Name=caf\u00e9", L"Value=\u65e5\U0001F600"}));
    }

    // Latin-1 is taken from the declaration: byte 0xE9 is 'é', not broken UTF-8.
    ASSERT_TRUE(Load(dir.WriteFile("latin.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                                "<Profile Name=\"caf\xe9 \xfc\"/>")));
    Ref<IXMLDOMElement> root;
    ASSERT_EQ(doc->get_documentElement(&root), S_OK);
    EXPECT_EQ(AttributesOf(root.get()), std::vector<std::wstring>{L"Name=caf\u00e9 \u00fc"});
}

TEST_F(Dom, RefusesWhatIsNoDocument)
{
    const std::vector<EncodedFile> bad = {
        {"empty file", ""},
        {"unclosed element", "<Profile><Section></Profile>"},
        {"two document elements", "<Profile/><Profile/>"},
        {"no element at all", "<?xml version=\"1.0\"?><!-- only a comment -->"},
        {"truncated write",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Profile><Section Name=\"a\"><Item Na"},
    };
    for (const EncodedFile& f : bad) {
        SCOPED_TRACE(f.what);
        // A good document is loaded first, so that the empty one found afterwards is the work of
        // the failed load and not just the initial state.
        ASSERT_TRUE(Load(dir.WriteFile("good.xml", "<Profile/>")));
        EXPECT_FALSE(Load(dir.WriteFile("bad.xml", f.bytes)));
        Ref<IXMLDOMElement> root;
        EXPECT_EQ(doc->get_documentElement(&root), S_FALSE) << "a failed load leaves an empty document";
        EXPECT_FALSE(root);
    }
    EXPECT_FALSE(Load(dir / "missing.xml"));
    EXPECT_FALSE(Load(dir.Path())) << "a folder is no document";
    VARIANT_BOOL ok;
    // A null path is a mistake of the caller and gets an error code, unlike the missing file and
    // the folder above, which answer S_FALSE through Load.
    EXPECT_EQ(doc->load(nullptr, &ok), E_INVALIDARG);
}

TEST_F(Dom, NeverExpandsDeclaredEntities)
{
    // The external entity names a file that really exists, so an expansion would bring its text
    // into the attribute instead of failing unnoticed.
    auto secret = dir.WriteFile("secret.txt", "TOP-SECRET");
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE Profile [\n"
                       "  <!ENTITY ext SYSTEM \"file://" +
                       secret.string() +
                       "\">\n  <!ENTITY lol \"lol\">\n]>\n"
                       "<Profile><Item Name=\"a\" Value=\"&ext;&lol;&amp;&#65;\"/></Profile>";
    ASSERT_TRUE(Load(dir.WriteFile("dtd.xml", text)));
    Ref<IXMLDOMElement> root;
    ASSERT_EQ(doc->get_documentElement(&root), S_OK);
    Ref<IXMLDOMNode> item;
    ASSERT_EQ(root->get_firstChild(&item), S_OK);
    std::vector<std::wstring> attrs = AttributesOf(item.get());
    ASSERT_EQ(attrs.size(), 2u);
    // The value is read from left to right: &ext; and &lol; stay as written, &amp; becomes & and
    // &#65; becomes A.
    EXPECT_EQ(attrs[1], L"Value=&ext;&lol;&A")
        << "only predefined entities and character references are replaced";
    // The XML declaration of the loaded file does not appear among the children either.
    EXPECT_EQ(ChildNames(doc), std::vector<std::wstring>{L"Profile"}) << "the document type is not a node";
}

TEST_F(Dom, NavigatesEveryNodeKind)
{
    ASSERT_TRUE(
        Load(dir.WriteFile("kinds.xml", "<?xml version=\"1.0\"?>\n<Profile>\n"
                                        "  <!-- note -->\n  text<![CDATA[raw]]>\n"
                                        "  <?tool data?>\n  <section name=\"x\" Name=\"y\" NAME=\"\"/>\n"
                                        "</Profile>\n")));
    Ref<IXMLDOMElement> root;
    ASSERT_EQ(doc->get_documentElement(&root), S_OK);
    EXPECT_EQ(NameOf(root.get()), L"Profile");
    // White space between the nodes yields no child of its own. Text and the CDATA section that
    // follows it stay two nodes, and a processing instruction goes by its target, here "tool".
    EXPECT_EQ(ChildNames(root.get()),
              (std::vector<std::wstring>{L"#comment", L"#text", L"#cdata-section", L"tool", L"section"}));

    Ref<IXMLDOMNode> comment;
    ASSERT_EQ(root->get_firstChild(&comment), S_OK);
    // Spaces inside the comment markers belong to the value.
    EXPECT_EQ(ValueOf(comment.get()), L" note ");
    DOMNodeType type = NODE_INVALID;
    EXPECT_EQ(comment->get_nodeType(&type), S_OK);
    EXPECT_EQ(type, NODE_COMMENT);
    Ref<IXMLDOMNamedNodeMap> none;
    EXPECT_EQ(comment->get_attributes(&none), S_FALSE) << "only elements have attributes";
    Ref<IXMLDOMElement> notElement;
    EXPECT_EQ(comment->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&notElement)),
              E_NOINTERFACE);

    // Starts non-null, so the check for null below proves that get_nodeValue cleared it.
    BSTR value = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(root->get_nodeValue(&value), S_FALSE);
    EXPECT_EQ(value, nullptr);

    // Attributes keep document order and their exact spelling, duplicates in other case included.
    IXMLDOMNode* last = nullptr;
    root->get_firstChild(&last);
    // The comment is child 0, so four steps lead to child 4, the section element. As in
    // ChildNames, the next node is fetched before the current one is released.
    for (int i = 0; i < 4 && last; ++i) {
        IXMLDOMNode* next = nullptr;
        last->get_nextSibling(&next);
        last->Release();
        last = next;
    }
    ASSERT_NE(last, nullptr);
    // Names are compared with case, so these are three separate attributes. An empty value reads
    // as an empty string; a null one would show up as "NAME=<null>".
    EXPECT_EQ(AttributesOf(last), (std::vector<std::wstring>{L"name=x", L"Name=y", L"NAME="}));
    Ref<IXMLDOMNode> end;
    EXPECT_EQ(last->get_nextSibling(&end), S_FALSE);
    EXPECT_FALSE(end);
    last->Release();
}

TEST_F(Dom, BuildsAndSavesTheExactDocument)
{
    Declare(L"version=\"1.0\" encoding=\"UTF-8\"");
    Ref<IXMLDOMElement> root = AppendElement(doc, L"Profile");
    ASSERT_TRUE(root);
    Ref<IXMLDOMElement> section = AppendElement(root.get(), L"Section");
    ASSERT_TRUE(section);
    EXPECT_EQ(section->setAttribute(L"Name", L"old"), S_OK);
    EXPECT_EQ(section->setAttribute(L"Name", L"Main"), S_OK) << "a second set replaces the value";
    Ref<IXMLDOMElement> item = AppendElement(section.get(), L"Item");
    EXPECT_EQ(item->setAttribute(L"Name", L"K"), S_OK);
    // Holds the markup characters, a tab, a newline and characters beyond ASCII, each of which
    // could be lost or changed between saving and loading.
    EXPECT_EQ(item->setAttribute(L"Value", L"a\"b<c>&d\te\nf\u00e9\U0001F600"), S_OK);
    AppendElement(root.get(), L"Section");

    auto path = dir / "out.xml";
    ASSERT_EQ(doc->save(Wide(path).c_str()), S_OK);
    std::string written = nrtest::ReadFile(path);
    // rfind with position 0 matches only at the start, so this is a prefix test. The prefix stops
    // after b&lt;c and leaves open how the rest of the value is spelled in the file; the reload
    // below checks what it means.
    EXPECT_EQ(written.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Profile><Section Name=\"Main\"><Item "
                            "Name=\"K\" Value=\"a&quot;b&lt;c",
                            0),
              0u)
        << written;
    // This also covers the newline inside the value: it has to be written as a character
    // reference, because an XML reader turns a raw one in an attribute into a space.
    EXPECT_EQ(written.find('\n'), std::string::npos) << "no white space of the writer's own";

    // The same text comes back through a fresh load.
    ASSERT_TRUE(Load(path));
    Ref<IXMLDOMElement> again;
    ASSERT_EQ(doc->get_documentElement(&again), S_OK);
    EXPECT_EQ(ChildNames(again.get()), (std::vector<std::wstring>{L"Section", L"Section"}));
    Ref<IXMLDOMNode> first;
    ASSERT_EQ(again->get_firstChild(&first), S_OK);
    Ref<IXMLDOMNode> loadedItem;
    ASSERT_EQ(first->get_firstChild(&loadedItem), S_OK);
    EXPECT_EQ(AttributesOf(loadedItem.get()),
              (std::vector<std::wstring>{L"Name=K", L"Value=a\"b<c>&d\te\nf\u00e9\U0001F600"}));
}

TEST_F(Dom, SavesTheDeclaredEncoding)
{
    Declare(L"version=\"1.0\" encoding=\"UTF-16\"");
    Ref<IXMLDOMElement> root = AppendElement(doc, L"Profile");
    root->setAttribute(L"V", L"\u00e9\U0001F600");
    auto path = dir / "utf16.xml";
    ASSERT_EQ(doc->save(Wide(path).c_str()), S_OK);
    std::string bytes = nrtest::ReadFile(path);
    ASSERT_GE(bytes.size(), 4u);
    // The expected bytes are the little-endian mark FF FE and then '<' as 3C 00. The length 4 is
    // passed because the string would otherwise end before the zero byte.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE<\0", 4));
    ASSERT_TRUE(Load(path));
    Ref<IXMLDOMElement> loaded;
    ASSERT_EQ(doc->get_documentElement(&loaded), S_OK);
    EXPECT_EQ(AttributesOf(loaded.get()), std::vector<std::wstring>{L"V=\u00e9\U0001F600"});
}

TEST_F(Dom, RefusesWhatWouldBreakTheFile)
{
    Ref<IXMLDOMElement> bad;
    // Each name breaks one rule of IsXmlName: empty, white space, a leading digit, a markup
    // character, a leading '-', and '='. A refusal leaves bad null, so the same Ref can be used
    // for the next name.
    for (const wchar_t* name : {L"", L"a b", L"1x", L"a<b", L"-x", L"a=b"}) {
        SCOPED_TRACE(testing::Message() << name);
        EXPECT_EQ(doc->createElement(name, &bad), E_INVALIDARG);
        EXPECT_FALSE(bad);
    }
    Ref<IXMLDOMProcessingInstruction> pi;
    // The characters ?> would end the instruction early and turn the rest of the data into
    // document text.
    EXPECT_EQ(doc->createProcessingInstruction(L"xml", L"a ?> b", &pi), E_INVALIDARG);

    // This has to come before the root is appended. Load refuses a file without an element as
    // well, so save does not write what could not be read back.
    EXPECT_EQ(doc->save((dir / "empty.xml").wstring().c_str()), E_FAIL) << "a document without element";
    Ref<IXMLDOMElement> root = AppendElement(doc, L"Profile");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->setAttribute(L"bad name", L"v"), E_INVALIDARG);
    EXPECT_EQ(root->setAttribute(nullptr, L"v"), E_INVALIDARG);

    Ref<IXMLDOMElement> second;
    ASSERT_EQ(doc->createElement(L"Other", &second), S_OK);
    EXPECT_EQ(doc->appendChild(second.get(), nullptr), E_FAIL) << "a second document element";
    Ref<IXMLDOMElement> inner;
    ASSERT_EQ(doc->createElement(L"Inner", &inner), S_OK);
    // The refusal above leaves second a usable loose node, and loose nodes can be joined to each
    // other before they are part of the document.
    EXPECT_EQ(second->appendChild(inner.get(), nullptr), S_OK);
    // second is now the parent of inner, so this append would close a loop that no longer hangs on
    // any document. The next line tries the shortest such loop, a node below itself.
    EXPECT_EQ(inner->appendChild(second.get(), nullptr), E_FAIL) << "a node below itself";
    EXPECT_EQ(inner->appendChild(inner.get(), nullptr), E_FAIL);

    Ref<IXMLDOMProcessingInstruction> late;
    // Creating the declaration succeeds; only its place is refused, first behind the existing
    // document element and then inside it.
    ASSERT_EQ(doc->createProcessingInstruction(L"xml", L"version=\"1.0\"", &late), S_OK);
    EXPECT_EQ(doc->appendChild(late.get(), nullptr), E_FAIL) << "the declaration only comes first";
    EXPECT_EQ(root->appendChild(late.get(), nullptr), E_FAIL);

    // A node of another document is refused, not misread.
    IXMLDOMDocument* other = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument,
                               reinterpret_cast<void**>(&other)),
              S_OK);
    Ref<IXMLDOMElement> foreign;
    // The foreign element comes from the same implementation, so its type alone cannot give it
    // away; what differs is the document it belongs to.
    ASSERT_EQ(other->createElement(L"Foreign", &foreign), S_OK);
    EXPECT_EQ(root->appendChild(foreign.get(), nullptr), E_INVALIDARG);
    other->Release();
}

TEST_F(Dom, RefusesToSaveAnUnknownEncoding)
{
    // An unknown encoding name is accepted when the declaration is built and refused only on
    // saving.
    Declare(L"version=\"1.0\" encoding=\"EBCDIC\"");
    AppendElement(doc, L"Profile");
    auto path = dir / "x.xml";
    EXPECT_EQ(doc->save(Wide(path).c_str()), E_INVALIDARG);
    // The refusal must leave no empty or partial file at the path.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Dom, UnappendedNodesAreInvisible)
{
    Ref<IXMLDOMElement> loose;
    ASSERT_EQ(doc->createElement(L"Loose", &loose), S_OK);
    Ref<IXMLDOMElement> root;
    EXPECT_EQ(doc->get_documentElement(&root), S_FALSE);
    EXPECT_TRUE(ChildNames(doc).empty());
    // A second loose node shows that the two are not linked: the first must not find it as its
    // sibling.
    Ref<IXMLDOMElement> loose2;
    ASSERT_EQ(doc->createElement(L"Loose2", &loose2), S_OK);
    Ref<IXMLDOMNode> sibling;
    EXPECT_EQ(loose->get_nextSibling(&sibling), S_FALSE);

    Ref<IXMLDOMElement> profile = AppendElement(doc, L"Profile");
    EXPECT_EQ(ChildNames(doc), std::vector<std::wstring>{L"Profile"});
    auto path = dir / "p.xml";
    ASSERT_EQ(doc->save(Wide(path).c_str()), S_OK);
    // The exact text shows that neither loose node was written and that save adds no declaration
    // when the document has none.
    EXPECT_EQ(nrtest::ReadFile(path), "<Profile/>");
}

TEST_F(Dom, NodesOutliveTheirDocument)
{
    ASSERT_TRUE(Load(dir.WriteFile("a.xml", "<Profile><Section Name=\"first\"/></Profile>")));
    Ref<IXMLDOMElement> root;
    ASSERT_EQ(doc->get_documentElement(&root), S_OK);
    Ref<IXMLDOMNode> section;
    ASSERT_EQ(root->get_firstChild(&section), S_OK);

    // The old tree has to survive two things: the document loading another file, and then the
    // document's last reference going away. Node objects hold the store of their tree themselves,
    // so section still reads the first file.
    ASSERT_TRUE(Load(dir.WriteFile("b.xml", "<Other/>")));
    doc->Release();
    // Keeps TearDown from releasing the document a second time.
    doc = nullptr;
    EXPECT_EQ(AttributesOf(section.get()), std::vector<std::wstring>{L"Name=first"});
}

TEST_F(Dom, SaveNeedsTheFolder)
{
    AppendElement(doc, L"Profile");
    // Missing folders are reported, not created.
    EXPECT_EQ(doc->save(Wide(dir / "no" / "such" / "p.xml").c_str()), STG_E_PATHNOTFOUND);
    EXPECT_EQ(doc->save(nullptr), E_INVALIDARG);
    EXPECT_EQ(doc->save(L""), E_INVALIDARG);
}

TEST_F(Dom, NodesCreateChildrenThroughTheirOwnerDocument)
{
    ASSERT_TRUE(Load(dir.WriteFile("a.xml", "<Profile><Section Name=\"s\"/></Profile>")));
    Ref<IXMLDOMElement> root;
    ASSERT_EQ(doc->get_documentElement(&root), S_OK);
    Ref<IXMLDOMNode> section;
    ASSERT_EQ(root->get_firstChild(&section), S_OK);
    Ref<IXMLDOMDocument> none;
    // The document is the top of the tree and has no owner: S_FALSE with a null pointer.
    EXPECT_EQ(doc->get_ownerDocument(&none), S_FALSE);
    EXPECT_FALSE(none);

    Ref<IXMLDOMDocument> owner;
    ASSERT_EQ(section->get_ownerDocument(&owner), S_OK);
    Ref<IXMLDOMElement> item;
    // The element must be created by the owner of section, since appendChild refuses a node of
    // another document with E_INVALIDARG.
    ASSERT_EQ(owner->createElement(L"Item", &item), S_OK);
    EXPECT_EQ(section->appendChild(item.get(), nullptr), S_OK);
    auto path = dir / "b.xml";
    // Saving through doc and not through owner shows that both stand for the same tree.
    ASSERT_EQ(doc->save(Wide(path).c_str()), S_OK);
    EXPECT_EQ(nrtest::ReadFile(path), "<Profile><Section Name=\"s\"><Item/></Section></Profile>");
}

TEST_F(Dom, SaveOwnerOnlyWritesTheSameDocumentPrivately)
{
    Declare(L"version=\"1.0\" encoding=\"UTF-8\"");
    AppendElement(doc, L"Profile");
    auto shared = dir / "shared.xml";
    auto owned = dir.WriteFile("owned.xml", "<Profile/>");
    // The file exists beforehand and is readable by others, whatever the umask, so the save has to
    // narrow its mode and cannot just keep it.
    ASSERT_EQ(chmod(owned.c_str(), 0644), 0);
    ASSERT_EQ(doc->save(Wide(shared).c_str()), S_OK);
    ASSERT_EQ(doc->saveOwnerOnly(Wide(owned).c_str()), S_OK);
    EXPECT_EQ(nrtest::ReadFile(owned), nrtest::ReadFile(shared));
    struct stat st;
    ASSERT_EQ(stat(owned.c_str(), &st), 0);
    // The mask 07777 drops the file type and keeps the permission bits. Owner-only replacement in
    // file_replace.cpp narrows an existing mode in the same way: 0644 & 0700 is 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(doc->saveOwnerOnly(nullptr), E_INVALIDARG);
}
