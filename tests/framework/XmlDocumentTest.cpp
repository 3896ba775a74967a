/*
 * Tests a document class that tokenizes text, builds a flat index of element records and edits the
 * text in place. Each record holds parent, firstChild, next and previous links, the element's
 * extent and its start and end tag lengths. CXmlProbe opens the protected tokenizer and records to
 * the tests. Describe renders the tree, ExpectConsistent checks the link and extent invariants,
 * and ExpectMatchesFreshParse compares an edited index with a parse of the same text. Use goes in
 * order: set or load text, find and enter elements through the current, child and parent
 * positions, then read, edit or save.
 */
#include "framework/XmlDocument.h"
#include "platform/base/Random.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Opens the protected workings of the document to the tests.
class CXmlProbe : public CXmlDocument
{
public:
    using CXmlDocument::NextToken;
    using CXmlDocument::Node;

    const std::string& Text() const { return m_text; }
    int NodeCount() const { return m_nodeCount; }
    std::string TagName(int node) const { return GetTagName(node); }
    // Returns the element's whole span, from its '<' for length bytes. For an unended element that
    // is only its start tag.
    std::string Extent(int node) const
    {
        return m_text.substr(static_cast<size_t>(Node(node).start), static_cast<size_t>(Node(node).length));
    }
};

class CTempFolder
{
public:
    CTempFolder()
    {
        static std::atomic<int> s_counter{0};
        // The test seed, the object's address and a counter make the folder name unique, so probes
        // running at the same time do not collide.
        m_path = fs::temp_directory_path() /
                 ("kelvane_xml_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                  std::to_string(reinterpret_cast<uintptr_t>(this)) + "_" + std::to_string(s_counter++));
        fs::create_directories(m_path);
    }
    ~CTempFolder()
    {
        std::error_code ignored;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        fs::remove_all(m_path, ignored);
    }
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// Reads the whole file as raw bytes. A missing file gives an empty string, which the fixture test
// asserts against.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

fs::path FixturePath(const std::string& name)
{
    // From the source folder: __FILE__ may be relative to the build folder (a compiler cache rewrites it).
    return fs::path(KELVANE_SOURCE_DIR) / "tests" / "framework" / "fixtures" / name;
}

// The element tree as text: tag names, '!' for an unended element, children in braces.
void DescribeChildren(const CXmlProbe& doc, int parent, std::string& out)
{
    bool first = true;
    for (int child = doc.Node(parent).firstChild; child; child = doc.Node(child).next) {
        if (!first)
            out += ",";
        first = false;
        out += doc.TagName(child);
        if (doc.Node(child).flags & NODE_UNENDED)
            out += "!";
        if (doc.Node(child).firstChild) {
            out += "{";
            DescribeChildren(doc, child, out);
            out += "}";
        }
    }
}

std::string Describe(const CXmlProbe& doc)
{
    std::string out;
    // Record 0 stands for the whole document, so its children are the top-level elements separated
    // by commas. A document with no element gives "".
    DescribeChildren(doc, 0, out);
    return out;
}

// Checks the links and extents of every element below parent.
void ExpectConsistent(const CXmlProbe& doc, int parent)
{
    const XmlNode& up = doc.Node(parent);
    int previous = 0;
    // Children may start only after the parent's start tag. For record 0 they may start at offset
    // 0.
    int lastEnd = parent ? up.start + up.startTagLength : 0;
    for (int child = up.firstChild; child; child = doc.Node(child).next) {
        const XmlNode& node = doc.Node(child);
        SCOPED_TRACE("element " + doc.TagName(child) + " at " + std::to_string(node.start));
        EXPECT_EQ(node.parent, parent);
        // NODE_FIRST_CHILD must be set on exactly the first element of each sibling chain.
        EXPECT_EQ((node.flags & NODE_FIRST_CHILD) != 0, previous == 0);
        if (previous) {
            EXPECT_EQ(node.previous, previous);
        }
        // Siblings appear in text order and never overlap: each one starts at or after the end of
        // the one before.
        ASSERT_GE(node.start, lastEnd);
        ASSERT_LT(node.start, static_cast<int>(doc.Text().size()));
        EXPECT_EQ(doc.Text()[static_cast<size_t>(node.start)], '<');
        EXPECT_GE(node.length, node.startTagLength);
        EXPECT_EQ(doc.Text()[static_cast<size_t>(node.start + node.startTagLength - 1)], '>');
        // Only elements with an end tag have endTagLength > 0, and that tag then begins with "</"
        // at the end of the extent.
        if (node.endTagLength > 0) {
            EXPECT_EQ(doc.Text().substr(static_cast<size_t>(node.start + node.length - node.endTagLength), 2),
                      "</");
        }
        lastEnd = node.start + node.length;
        ExpectConsistent(doc, child);
        previous = child;
    }
    if (up.firstChild) {
        // The first child's previous link points to the last child, so the chain's end is one step
        // away. For a single child it points to itself.
        EXPECT_EQ(doc.Node(up.firstChild).previous, previous);
    }
    if (parent) {
        // Every child must end before the parent's end tag.
        EXPECT_LE(lastEnd, up.start + up.length - up.endTagLength);
    }
}

// Compares the element trees of two documents record by record, ignoring the node numbering.
void ExpectSameTree(const CXmlProbe& a, int nodeA, const CXmlProbe& b, int nodeB)
{
    // Only extents, tag lengths and flags are compared. Node numbers can differ after edits, so
    // the two trees are walked side by side instead.
    const XmlNode& x = a.Node(nodeA);
    const XmlNode& y = b.Node(nodeB);
    SCOPED_TRACE("element at " + std::to_string(y.start));
    EXPECT_EQ(x.start, y.start);
    EXPECT_EQ(x.length, y.length);
    EXPECT_EQ(x.startTagLength, y.startTagLength);
    EXPECT_EQ(x.endTagLength, y.endTagLength);
    EXPECT_EQ(x.flags, y.flags);
    int childA = x.firstChild;
    int childB = y.firstChild;
    while (childA && childB) {
        ExpectSameTree(a, childA, b, childB);
        childA = a.Node(childA).next;
        childB = b.Node(childB).next;
    }
    EXPECT_EQ(childA == 0, childB == 0) << "different numbers of children";
}

// After an edit the node index must describe the text exactly as a fresh parse of it does.
void ExpectMatchesFreshParse(const CXmlProbe& edited)
{
    CXmlProbe fresh;
    // The fresh parse reads the same text, so any offset an edit failed to shift shows up as a
    // mismatch.
    fresh.SetDocumentText(edited.Text());
    ExpectSameTree(edited, 0, fresh, 0);
    ExpectConsistent(edited, 0);
}

const char* KindName(int kind)
{
    switch (kind) {
    case TOKEN_END:
        return "END";
    case TOKEN_ERROR:
        return "ERROR";
    case TOKEN_END_TAG:
        return "ENDTAG";
    case TOKEN_START_TAG:
        return "START";
    case TOKEN_TEXT:
        return "TEXT";
    case TOKEN_WHITESPACE:
        return "WS";
    case TOKEN_CDATA:
        return "CDATA";
    case TOKEN_PI:
        return "PI";
    case TOKEN_COMMENT:
        return "COMMENT";
    case TOKEN_DOCTYPE:
        return "DOCTYPE";
    }
    return "?";
}

// Every token of the text as KIND:text, with "/" after a start tag closed as an empty element.
std::string Tokens(const std::string& text)
{
    CXmlProbe doc;
    // state.text points into text, which outlives the loop. NextToken advances state and fills
    // token with an offset and length measured from the start of the text.
    XmlScanState state;
    state.text = text.c_str();
    XmlToken token;
    std::string out;
    // The guard of 100 tokens stops the loop if the scanner never returns TOKEN_END.
    for (int guard = 0; guard < 100; ++guard) {
        int kind = doc.NextToken(state, token);
        if (kind == TOKEN_END)
            break;
        if (!out.empty())
            out += " | ";
        out += KindName(kind);
        out += ":";
        out += text.substr(static_cast<size_t>(token.start), static_cast<size_t>(token.length));
        if (token.flags & TOKEN_EMPTY_ELEMENT)
            out += "/";
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Tokenizer and tree builder

TEST(XmlDocumentTest, TokenizerSplitsMarkup)
{
    struct Case
    {
        std::string text;
        std::string tokens;
    };
    // Quoted values may hold '>', and a DOCTYPE runs to its closing "]>" even past a comment or
    // quote holding '>'. "<!-->" is a complete comment, and a stray '>' ends a text token. An
    // unquoted value or bare name before "/>" swallows the '/', so the tag is not marked empty.
    const std::vector<Case> cases = {
        {"<?xml version=\"1.0\"?>\r\n<r a='>'>t&amp;<!-- < -->x<![CDATA[<y>]]></r>",
         "PI:<?xml version=\"1.0\"?> | WS:\r\n | START:<r a='>'> | TEXT:t&amp; | COMMENT:<!-- < --> | TEXT:x "
         "| "
         "CDATA:<![CDATA[<y>]]> | ENDTAG:</r>"},
        {"<!DOCTYPE r [ <!ELEMENT r (#PCDATA)> ]><r/>",
         "DOCTYPE:<!DOCTYPE r [ <!ELEMENT r (#PCDATA)> ]> | START:<r/>/"},
        {"<!DOCTYPE r [ <!-- ] > --> <!ATTLIST r a CDATA \"x>\"> ]><r/>",
         "DOCTYPE:<!DOCTYPE r [ <!-- ] > --> <!ATTLIST r a CDATA \"x>\"> ]> | START:<r/>/"},
        {"<!-->", "COMMENT:<!-->"},
        {"<!-- a -- b -->", "COMMENT:<!-- a -- b -->"},
        {"<?pi <a> ?>", "PI:<?pi <a> ?>"},
        {"a>b", "TEXT:a> | TEXT:b"},
        {"  <a/>", "WS:   | START:<a/>/"},
        {"<1>x", "ERROR:<1> | TEXT:x"},
        {"< a>", "ERROR:< a>"},
        {"<a", "ERROR:<a"},
        {"<a x='1>", "ERROR:<a x='1>"},
        {"ab<", "TEXT:ab | ERROR:<"},
        {"<!-- open", "ERROR:<!-- open"},
        {"<a/>", "START:<a/>/"},
        {"<a />", "START:<a />/"},
        {"<a x='1'/>", "START:<a x='1'/>/"},
        {"<a x=\"1\"/>", "START:<a x=\"1\"/>/"},
        {"<a x=1/>", "START:<a x=1/>"},
        {"<a x/>", "START:<a x/>"},
        {"<a x='1>2'>", "START:<a x='1>2'>"},
        {"</a >", "ENDTAG:</a >"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST(XmlDocumentTest, TokenizerStopsAtNul)
{
    std::string text("<a>\0<b/>", 8);
    // The NUL at index 3 ends scanning, yet record 0 still spans all 8 bytes of the string.
    EXPECT_EQ(Tokens(text), "START:<a>");
    CXmlProbe doc;
    doc.SetDocumentText(text);
    EXPECT_EQ(Describe(doc), "a!");
    EXPECT_EQ(doc.Node(0).length, 8);
}

TEST(XmlDocumentTest, ParseBuildsTheElementTree)
{
    struct Case
    {
        std::string text;
        std::string tree;
    };
    // An end tag that closes an ancestor leaves the elements opened in between unended, and their
    // would-be children become their siblings. In "<r><a><b></r>", a and b are both children of r.
    // A stray end tag such as "</x>" is ignored, and names may contain brackets.
    const std::vector<Case> cases = {
        {"", ""},
        {"<!-- only a comment --> and text", ""},
        {"<a/>", "a"},
        {"<a x='1'/>", "a"},
        {"<r><a x=1/></r>", "r{a!}"},
        {"<r><a x/><b/></r>", "r{a!,b}"},
        {"<r><a><b></r>", "r{a!,b!}"},
        {"<r></x></r>", "r"},
        {"<r><a>", "r!,a!"},
        {"<r><a><c/></a><b/></r>", "r{a{c},b}"},
        {"<r><a x='>'/><!-- <b> --><![CDATA[<c>]]><?pi <d>?></r>", "r{a}"},
        {"<!DOCTYPE r [ <!ELEMENT r (#PCDATA)> ]><r/>", "r"},
        {"<r><item[1]>x</item></r>", "r{item[1]}"},
        {"<r><a><b/><c></a></r>", "r{a{b,c!}}"},
        {"<r><x><a><b/></x></r>", "r{x{a!,b}}"},
        {"<a/><b/>", "a,b"},
    };
    for (const Case& c : cases) {
        CXmlProbe doc;
        doc.SetDocumentText(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Describe(doc), c.tree);
        // Record 0 always spans the full text, even when the text is empty.
        EXPECT_EQ(doc.Node(0).length, static_cast<int>(c.text.size()));
        ExpectConsistent(doc, 0);
    }
}

TEST(XmlDocumentTest, ParseRecordsExtentsAndTagLengths)
{
    CXmlProbe doc;
    doc.SetDocumentText("<r><a><b></r>");
    int r = doc.Node(0).firstChild;
    int a = doc.Node(r).firstChild;
    int b = doc.Node(a).next;
    EXPECT_EQ(doc.Extent(r), "<r><a><b></r>");
    EXPECT_EQ(doc.Node(r).startTagLength, 3);
    EXPECT_EQ(doc.Node(r).endTagLength, 4);
    // An unended element's extent is only its start tag, with an end tag length of 0 and no
    // children.
    EXPECT_EQ(doc.Extent(a), "<a>");
    EXPECT_EQ(doc.Node(a).endTagLength, 0);
    EXPECT_TRUE(doc.Node(a).flags & NODE_UNENDED);
    EXPECT_EQ(doc.Extent(b), "<b>");
    EXPECT_EQ(doc.Node(b).parent, r);
    EXPECT_EQ(doc.Node(a).firstChild, 0);

    doc.SetDocumentText("<a x='1'/>");
    int only = doc.Node(0).firstChild;
    // For an empty element the length equals the start tag length. Its only flag is
    // NODE_FIRST_CHILD, and its previous link points to itself.
    EXPECT_EQ(doc.Node(only).length, 10);
    EXPECT_EQ(doc.Node(only).startTagLength, 10);
    EXPECT_EQ(doc.Node(only).flags, static_cast<uint32_t>(NODE_FIRST_CHILD));
    EXPECT_EQ(doc.Node(only).previous, only);
}

TEST(XmlDocumentTest, LongTagsKeepTheirFullLengths)
{
    // Start tags beyond 22 bits and end tags beyond 10 bits must not wrap.
    std::string name(2000, 'n');
    std::string value(4300000, 'v');
    std::string text = "<r><" + name + " a='" + value + "'>x</" + name + "></r>";
    CXmlProbe doc;
    doc.SetDocumentText(text);
    ASSERT_TRUE(doc.FindChildElement(name));
    int element = doc.GetChildPosition();
    // The start tag is "<" + name + " a='" + value + "'>", which is 1 + 2000 + 4 + 4300000 + 2 =
    // 4302007 bytes and above 2^22 = 4194304. The end tag is 2003 bytes and above 1024.
    EXPECT_EQ(doc.Node(element).startTagLength, static_cast<int>(name.size() + value.size() + 7));
    EXPECT_EQ(doc.Node(element).endTagLength, static_cast<int>(name.size() + 3));
    ASSERT_TRUE(doc.EnterElement());
    EXPECT_EQ(doc.GetAttribute("a").size(), value.size());
    ASSERT_TRUE(doc.LeaveElement());
    ASSERT_TRUE(doc.EnterElement());
    EXPECT_EQ(doc.GetElementContent(), "x");
}

TEST(XmlDocumentTest, ManyElementsSpanSeveralSegments)
{
    const int count = 140000;
    std::string text = "<r>";
    for (int i = 0; i < count; ++i)
        text += "<e i='" + std::to_string(i) + "'/>";
    text += "</r>";
    CXmlProbe doc;
    doc.SetDocumentText(text);
    // The count is 140000 e records, plus r, plus record 0.
    EXPECT_EQ(doc.NodeCount(), count + 2);
    int seen = 0;
    bool inOrder = true;
    // Each search continues after the previous find, so the loop visits every e once in text
    // order.
    while (doc.FindChildElement("e")) {
        doc.EnterElement();
        inOrder = inOrder && doc.GetAttribute("i") == std::to_string(seen);
        doc.LeaveElement();
        ++seen;
    }
    EXPECT_EQ(seen, count);
    EXPECT_TRUE(inOrder);

    // An edit at the far end, with nodes handed out beyond the last segment, keeps every record in place.
    ASSERT_TRUE(doc.AddChildElement("last", "v"));
    EXPECT_EQ(doc.NodeCount(), count + 3);
    ExpectMatchesFreshParse(doc);
}

// ---------------------------------------------------------------------------------------------------------
// Files

TEST(XmlDocumentTest, EmptyDocumentAndMissingFile)
{
    CTempFolder folder;
    CXmlProbe doc;
    // A new document holds only record 0, with no children.
    EXPECT_EQ(doc.NodeCount(), 1);
    EXPECT_EQ(doc.Node(0).firstChild, 0);
    doc.LoadFile(folder.File("missing.dml"));
    // A failed load into an empty document leaves empty text, so searches fail and content reads
    // as "".
    EXPECT_EQ(doc.Text(), "");
    EXPECT_FALSE(doc.FindChildElement("GameDesks"));
    EXPECT_EQ(doc.GetElementContent(), "");

    WriteBytes(folder.File("empty.dml"), "");
    doc.LoadFile(folder.File("empty.dml"));
    EXPECT_EQ(doc.NodeCount(), 1);
    EXPECT_EQ(doc.Node(0).firstChild, 0);

    // A file that cannot be read leaves the document, positions included, as it was.
    doc.SetDocumentText("<r><a/></r>");
    ASSERT_TRUE(doc.FindChildElement("a"));
    int child = doc.GetChildPosition();
    doc.LoadFile(folder.File("missing.dml"));
    EXPECT_EQ(doc.Text(), "<r><a/></r>");
    EXPECT_EQ(doc.GetChildPosition(), child);
}

TEST(XmlDocumentTest, SaveAndReloadKeepEveryByte)
{
    CTempFolder folder;
    // Leading bytes, CR LF and LF line ends, tabs, a comment and entity text are all kept exactly.
    // The text is stored raw and is decoded only when read.
    std::string text =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<r>\n\t<a x='1'>A &amp; B</a>\r\n<!-- c -->\n</r>\n";
    CXmlProbe doc;
    doc.SetDocumentText(text);
    std::string path = folder.File("doc.dml");
    ASSERT_TRUE(doc.SaveFile(path));
    EXPECT_EQ(ReadBytes(path), text);

    CXmlProbe again;
    again.LoadFile(path);
    EXPECT_EQ(again.Text(), text);
    // Reloading the saved file must give the same index as the document it was saved from.
    ExpectSameTree(doc, 0, again, 0);

    // An empty document writes an empty file.
    CXmlDocument empty;
    ASSERT_TRUE(empty.SaveFile(path));
    EXPECT_EQ(ReadBytes(path), "");
}

TEST(XmlDocumentTest, FailedSaveLeavesTheOldFileAndNoTemporary)
{
    CTempFolder folder;
    CXmlDocument doc;
    doc.SetDocumentText("<r/>");
    // A target inside a folder that does not exist makes the save fail.
    EXPECT_FALSE(doc.SaveFile(folder.File("no/such/folder/doc.dml")));

    // A folder in the way of the target: the save fails and the folder stays as it was.
    fs::create_directory(folder.Path() / "taken");
    WriteBytes(folder.File("taken/inside.txt"), "keep");
    EXPECT_FALSE(doc.SaveFile(folder.File("taken")));
    EXPECT_EQ(ReadBytes(folder.File("taken/inside.txt")), "keep");
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
        (void)entry;
        ++entries;
    }
    // Only "taken" remains in the folder, so the failed save left no extra file behind.
    EXPECT_EQ(entries, 1);
}

TEST(XmlDocumentTest, SaveKeepsPermissionsOfTheReplacedFile)
{
    CTempFolder folder;
    std::string path = folder.File("Ostrel.dml");
    WriteBytes(path, "<old/>");
    // The permissions are set to owner read and write plus group read, and they must survive the
    // replacement.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    CXmlDocument doc;
    doc.SetDocumentText("<new/>");
    ASSERT_TRUE(doc.SaveFile(path));
    EXPECT_EQ(ReadBytes(path), "<new/>");
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// ---------------------------------------------------------------------------------------------------------
// Navigation and reading

namespace {
const char* SERVER_TEXT = "<GameServer>\r\n"
                          "<ServerAttribute><Name>Main</Name><IP>10.0.0.1</IP></ServerAttribute>\r\n"
                          "<GameDesks>\r\n"
                          "<GameDesk><ID>1</ID></GameDesk>\r\n"
                          "<GameDesk><ID>2</ID></GameDesk>\r\n"
                          "</GameDesks>\r\n"
                          "</GameServer>\r\n";
}

TEST(XmlDocumentTest, TopLevelFindsTheRoot)
{
    CXmlProbe doc;
    doc.SetDocumentText(SERVER_TEXT);
    ASSERT_TRUE(doc.FindChildElement("GameDesks"));
    // With no position set, FindChildElement makes the top-level element current and searches its
    // children. The parent position is then 0, record 0.
    EXPECT_EQ(doc.TagName(doc.GetCurrentPosition()), "GameServer");
    EXPECT_EQ(doc.TagName(doc.GetChildPosition()), "GameDesks");
    EXPECT_EQ(doc.GetParentPosition(), 0);

    CXmlProbe other;
    other.SetDocumentText(SERVER_TEXT);
    ASSERT_TRUE(other.FindElement("GameServer"));
    EXPECT_EQ(other.TagName(other.GetCurrentPosition()), "GameServer");
    // A second search continues past the element already found, so it fails and the current
    // position stays where it was.
    EXPECT_FALSE(other.FindElement("GameServer"));
    EXPECT_EQ(other.TagName(other.GetCurrentPosition()), "GameServer");
}

TEST(XmlDocumentTest, ChildSearchContinuesAfterThePreviousFind)
{
    CXmlDocument doc;
    doc.SetDocumentText("<S><Name>n</Name><IP>i</IP></S>");
    // Child searches go forward from the last find. Name and then IP succeeds, but the reverse
    // order in the second document fails.
    ASSERT_TRUE(doc.FindChildElement("Name"));
    ASSERT_TRUE(doc.FindChildElement("IP"));
    doc.EnterElement();
    EXPECT_EQ(doc.GetElementContent(), "i");

    CXmlDocument swapped;
    swapped.SetDocumentText("<S><IP>i</IP><Name>n</Name></S>");
    ASSERT_TRUE(swapped.FindChildElement("Name"));
    EXPECT_FALSE(swapped.FindChildElement("IP"));
    // A failed search leaves the child position on the element read last.
    swapped.EnterElement();
    EXPECT_EQ(swapped.GetElementContent(), "n");
}

TEST(XmlDocumentTest, NamesMatchWholeOrWithATail)
{
    struct Case
    {
        std::string text;
        std::string wanted;
        std::string found; // content of the element found, "-" for none
    };
    // A wanted name matches a tag that is exactly equal, or equal up to a '[', ' ' or '/' in the
    // wanted name. The match is case-sensitive, and one extra 's' on either side fails. An empty
    // name matches the first child.
    const std::vector<Case> cases = {
        {"<r><GameDesks>s</GameDesks><GameDesk>d</GameDesk></r>", "GameDesk", "d"},
        {"<r><GameDesk>d</GameDesk><GameDesks>s</GameDesks></r>", "GameDesks", "s"},
        {"<r><GameDesks>s</GameDesks></r>", "GameDesk", "-"},
        {"<r><GameDesk>s</GameDesk></r>", "GameDesks", "-"},
        {"<r><x>1</x><GameDesk>d</GameDesk></r>", "GameDesk[2]", "d"},
        {"<r><GameDesk>d</GameDesk></r>", "GameDesk x", "d"},
        {"<r><GameDesk>d</GameDesk></r>", "GameDesk/ID", "d"},
        {"<r><gamedesk>d</gamedesk></r>", "GameDesk", "-"},
        {"<r><a>1</a><b>2</b></r>", "", "1"},
    };
    for (const Case& c : cases) {
        CXmlDocument doc;
        doc.SetDocumentText(c.text);
        SCOPED_TRACE(c.text + " / " + c.wanted);
        bool found = doc.FindChildElement(c.wanted);
        EXPECT_EQ(found, c.found != "-");
        if (found) {
            doc.EnterElement();
            EXPECT_EQ(doc.GetElementContent(), c.found);
        }
    }
}

TEST(XmlDocumentTest, EnterAndLeaveWalkTheLevels)
{
    CXmlProbe doc;
    doc.SetDocumentText(SERVER_TEXT);
    // With nothing found yet, there is no element to enter or leave.
    EXPECT_FALSE(doc.EnterElement());
    EXPECT_FALSE(doc.LeaveElement());
    EXPECT_EQ(doc.GetCurrentPosition(), 0);

    ASSERT_TRUE(doc.FindElement("GameServer"));
    ASSERT_TRUE(doc.EnterElement());
    // No child position: nothing is current, and FindElement searches the entered element from the first.
    EXPECT_EQ(doc.GetCurrentPosition(), 0);
    EXPECT_EQ(doc.TagName(doc.GetParentPosition()), "GameServer");
    ASSERT_TRUE(doc.FindElement("GameDesks"));
    // Two searches for GameDesk reach the second one, whose ID holds "2".
    EXPECT_TRUE(doc.FindChildElement("GameDesk"));
    ASSERT_TRUE(doc.FindChildElement("GameDesk"));
    int second = doc.GetChildPosition();
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindChildElement("ID"));
    ASSERT_TRUE(doc.EnterElement());
    EXPECT_EQ(doc.GetElementContent(), "2");
    ASSERT_TRUE(doc.LeaveElement());
    ASSERT_TRUE(doc.LeaveElement());
    // Leaving restores the child position to the element that was just left, and the current
    // position to its parent.
    EXPECT_EQ(doc.GetChildPosition(), second);
    EXPECT_EQ(doc.TagName(doc.GetCurrentPosition()), "GameDesks");
    ASSERT_TRUE(doc.LeaveElement());
    EXPECT_EQ(doc.TagName(doc.GetCurrentPosition()), "GameServer");
    EXPECT_EQ(doc.GetParentPosition(), 0);
    // At the top level LeaveElement fails and changes nothing.
    EXPECT_FALSE(doc.LeaveElement());
    EXPECT_EQ(doc.TagName(doc.GetCurrentPosition()), "GameServer");
}

TEST(XmlDocumentTest, ElementContentIsDecoded)
{
    struct Case
    {
        std::string text;
        std::string content;
    };
    // References are decoded, but nested markup is returned as written. Empty elements, elements
    // with an empty body and unended elements all give "".
    const std::vector<Case> cases = {
        {"<Name>A &amp; B</Name>", "A & B"},
        {"<Name/>", ""},
        {"<Name></Name>", ""},
        {"<Name>x &lt;y&gt; &#233;</Name>", "x <y> \xC3\xA9"},
        {"<Name>a<b>c</b>d</Name>", "a<b>c</b>d"},
        {"<Name>12165</Name>", "12165"},
        {"<r><Name></r>", ""},
    };
    for (const Case& c : cases) {
        CXmlDocument doc;
        doc.SetDocumentText(c.text);
        ASSERT_TRUE(doc.FindElement());
        if (c.text.rfind("<r>", 0) == 0) {
            ASSERT_TRUE(doc.FindChildElement("Name"));
            ASSERT_TRUE(doc.EnterElement());
        }
        EXPECT_EQ(doc.GetElementContent(), c.content) << c.text;
    }
}

TEST(XmlDocumentTest, AttributesAreFoundAndDecoded)
{
    struct Case
    {
        std::string text;
        std::string name;
        std::string value;
    };
    // A bare attribute name reads as its own name. An unquoted value runs to whitespace or '>' and
    // takes a '/'. The first of two duplicates wins, and a longer name such as xy does not match
    // x. Spaces around '=' are allowed, and a missing or empty value gives "".
    const std::vector<Case> cases = {
        {"<MockPlayer PlayerName='A &amp; B &#233; &eacute; &Eacute;'/>", "PlayerName",
         "A & B \xC3\xA9 \xC3\xA9 \xC3\x89"},
        {"<a selected>", "selected", "selected"},
        {"<a selected x='1'>", "selected", "selected"},
        {"<a selected 'q'>", "selected", "selected"},
        {"<a x=b/>", "x", "b/"},
        {"<a x='1' x='2'/>", "x", "1"},
        {"<a y='1'/>", "x", ""},
        {"<a xy='1' x='2'/>", "x", "2"},
        {"<a x = \"1\" />", "x", "1"},
        {"<a x='>'/>", "x", ">"},
        {"<a x=\"it's\"/>", "x", "it's"},
        {"<a x=''/>", "x", ""},
        {"<a b=1 x=2>", "x", "2"},
        {"<a x=>", "x", ""},
        {"<a x= >", "x", ""},
    };
    for (const Case& c : cases) {
        CXmlDocument doc;
        doc.SetDocumentText(c.text);
        ASSERT_TRUE(doc.FindElement()) << c.text;
        EXPECT_EQ(doc.GetAttribute(c.name), c.value) << c.text << " / " << c.name;
    }
}

TEST(XmlDocumentTest, AttributeSearchStaysInsideTheStartTag)
{
    CXmlDocument doc;
    doc.SetDocumentText("<r><a x=> <b y='1'/></a></r>");
    ASSERT_TRUE(doc.FindChildElement("a"));
    ASSERT_TRUE(doc.EnterElement());
    // The a element is unended, so its extent stops at its start tag. The y of b, which follows,
    // is not found through a.
    EXPECT_EQ(doc.GetAttribute("y"), "");
    EXPECT_EQ(doc.GetAttribute("x"), "");
    ASSERT_TRUE(doc.FindChildElement("b"));
    ASSERT_TRUE(doc.EnterElement());
    EXPECT_EQ(doc.GetAttribute("y"), "1");

    CXmlDocument none;
    none.SetDocumentText("<a x='1'/>");
    EXPECT_EQ(none.GetAttribute("x"), "") << "no current element";
}

TEST(XmlDocumentTest, ReferencesDecodeToUtf8)
{
    struct Case
    {
        std::string text;
        std::string decoded;
    };
    // Entity names match in any letter case, and unknown, nameless, overlong or non-ASCII names
    // stay literal. A missing ';' keeps the text. Decimal digits stop at the first non-digit, so
    // "&#65abc;" gives "A". A leading space or '+' is accepted, but '-', zero, surrogates, values
    // above 0x10FFFF and overflow stay literal. Decoding runs only once, so "&amp;amp;" gives
    // "&amp;".
    const std::vector<Case> cases = {
        {"&LT;", "<"},
        {"&EACUTE;", "\xC3\x89"},
        {"&eacute;", "\xC3\xA9"},
        {"&amp", "&amp"},
        {"&unknown;", "&unknown;"},
        {"&#0;", "&#0;"},
        {"&#;", "&#;"},
        {"&;", "&;"},
        {"&#65abc;", "A"},
        {"&#x41;", "A"},
        {"&#X41;", "A"},
        {"&# 65;", "A"},
        {"&#+65;", "A"},
        {"&#-65;", "&#-65;"},
        {"&#xD800;", "&#xD800;"},
        {"&#xDFFF;", "&#xDFFF;"},
        {"&#x110000;", "&#x110000;"},
        {"&#99999999999;", "&#99999999999;"},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        {"&#128512;", "\xF0\x9F\x98\x80"},
        {"&#x7FF;&#x800;", "\xDF\xBF\xE0\xA0\x80"},
        {"&apos;&quot;&gt;", "'\">"},
        {"&APOS;", "'"},
        {"&Dagger;&dagger;&DAGGER;", "\xE2\x80\xA1\xE2\x80\xA0\xE2\x80\xA1"},
        {"&dArr;&darr;&DARR;", "\xE2\x87\x93\xE2\x86\x93\xE2\x87\x93"},
        {"&YUML;&yuml;", "\xC5\xB8\xC3\xBF"},
        {"&thetasym;", "\xCF\x91"},
        {"&toolongname;", "&toolongname;"},
        {"&\xC3\xA9;", "&\xC3\xA9;"},
        {"&amp;amp;", "&amp;"},
        {"a&lt;b&gt;c", "a<b>c"},
        {"&&amp;", "&&"},
        {"x&", "x&"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CXmlDocument::UnescapeText(c.text.data(), static_cast<int>(c.text.size())), c.decoded)
            << c.text;
    // The ';' must lie inside the range given.
    std::string cut = "&lt;";
    EXPECT_EQ(CXmlDocument::UnescapeText(cut.data(), 3), "&lt");
}

// ---------------------------------------------------------------------------------------------------------
// Editing

TEST(XmlDocumentTest, EscapingOfTextAndAttributes)
{
    // In text mode only '<', '>' and '&' are escaped. Attribute mode also escapes both quote
    // marks. '&' is escaped even when it already begins an entity.
    EXPECT_EQ(CXmlDocument::EscapeText("a<b>'\"&", false), "a&lt;b&gt;'\"&amp;");
    EXPECT_EQ(CXmlDocument::EscapeText("O'Neil", true), "O&apos;Neil");
    EXPECT_EQ(CXmlDocument::EscapeText("\"", true), "&quot;");
    EXPECT_EQ(CXmlDocument::EscapeText("&amp;", true), "&amp;amp;");

    CXmlProbe doc;
    doc.SetDocumentText("<r/>");
    ASSERT_TRUE(doc.FindElement());
    ASSERT_TRUE(doc.AddChildElement("t", "a<b>'\""));
    // Adding to an empty element "<r/>" splits it into a start and an end tag. The new child goes
    // on its own CR LF line.
    EXPECT_EQ(doc.Text(), "<r>\r\n<t>a&lt;b&gt;'\"</t>\r\n</r>");
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.SetNodeAttribute(doc.GetCurrentPosition(), "n", "O'Neil"));
    ASSERT_TRUE(doc.SetNodeAttribute(doc.GetCurrentPosition(), "q", "\""));
    // Attributes are written double-quoted and appended after the last attribute in the order set.
    EXPECT_EQ(doc.Text(), "<r>\r\n<t n=\"O&apos;Neil\" q=\"&quot;\">a&lt;b&gt;'\"</t>\r\n</r>");
    ExpectMatchesFreshParse(doc);
}

TEST(XmlDocumentTest, BuildingATableMatchesAFreshParse)
{
    CXmlProbe doc;
    doc.SetDocumentText("<GameDesks>\r\n</GameDesks>");
    ASSERT_TRUE(doc.FindElement("GameDesks"));
    // The new element becomes the child position, so EnterElement enters it and later adds go
    // inside it.
    ASSERT_TRUE(doc.AddChildElement("GameDesk"));
    ExpectMatchesFreshParse(doc);
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.AddChildElement("ID", "3"));
    ExpectMatchesFreshParse(doc);
    ASSERT_TRUE(doc.AddChildElement("Name", "T"));
    EXPECT_EQ(doc.Text(),
              "<GameDesks>\r\n<GameDesk>\r\n<ID>3</ID>\r\n<Name>T</Name>\r\n</GameDesk>\r\n</GameDesks>");
    ExpectMatchesFreshParse(doc);
    EXPECT_EQ(doc.TagName(doc.GetChildPosition()), "Name");
    EXPECT_EQ(doc.TagName(doc.GetCurrentPosition()), "GameDesk");
    EXPECT_EQ(doc.TagName(doc.GetParentPosition()), "GameDesks");
}

TEST(XmlDocumentTest, AddingChildrenToEveryKindOfParent)
{
    struct Case
    {
        std::string text;
        std::string after; // child to add after, empty for the end
        std::string result;
    };
    // After text, the new element follows it directly. After a chosen child, it goes after any
    // whitespace that follows that child, with a CR LF after it. "<a />" keeps its space, and an
    // ending comment stays before the new element.
    const std::vector<Case> cases = {
        {"<a></a>", "", "<a>\r\n<b/>\r\n</a>"},
        {"<a/>", "", "<a>\r\n<b/>\r\n</a>"},
        {"<a />", "", "<a >\r\n<b/>\r\n</a>"},
        {"<a x='1'/>", "", "<a x='1'>\r\n<b/>\r\n</a>"},
        {"<a>x</a>", "", "<a>x<b/>\r\n</a>"},
        {"<a>\r\n\t<c/>\r\n</a>", "", "<a>\r\n\t<c/>\r\n<b/>\r\n</a>"},
        {"<a><c/><d/></a>", "c", "<a><c/><b/>\r\n<d/></a>"},
        {"<a><c/>\r\n  <d/></a>", "c", "<a><c/>\r\n  <b/>\r\n<d/></a>"},
        {"<a><c/>text<d/></a>", "c", "<a><c/><b/>\r\ntext<d/></a>"},
        {"<a><c/><!-- n --></a>", "", "<a><c/><!-- n --><b/>\r\n</a>"},
    };
    for (const Case& c : cases) {
        CXmlProbe doc;
        doc.SetDocumentText(c.text);
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(doc.FindElement("a"));
        if (!c.after.empty()) {
            ASSERT_TRUE(doc.FindChildElement(c.after));
        }
        ASSERT_TRUE(doc.AddChildElement("b"));
        EXPECT_EQ(doc.Text(), c.result);
        // The child position moves to the added element.
        EXPECT_EQ(doc.TagName(doc.GetChildPosition()), "b");
        ExpectMatchesFreshParse(doc);
    }
}

TEST(XmlDocumentTest, AddingToAnUnendedElementGivesItAnEndTag)
{
    CXmlProbe doc;
    doc.SetDocumentText("<r><a><x/></r>");
    ASSERT_TRUE(doc.FindChildElement("a"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.AddChildElement("b", "1"));
    // The unended a gains an end tag right after its new content. x stays after it as a sibling,
    // as parsed.
    EXPECT_EQ(doc.Text(), "<r><a>\r\n<b>1</b>\r\n</a><x/></r>");
    ExpectMatchesFreshParse(doc);
}

TEST(XmlDocumentTest, EditsShiftEverythingThatFollows)
{
    CXmlProbe doc;
    // The trailing "<z/>" after the root checks that edits inside r also shift elements beyond it.
    doc.SetDocumentText("<r>\r\n <a>\r\n  <b>1</b>\r\n  <c>2</c>\r\n </a>\r\n <d><e/></d>\r\n</r>\r\n<z/>");
    ASSERT_TRUE(doc.FindChildElement("a"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.SetNodeAttribute(doc.GetCurrentPosition(), "long", std::string(300, 'v')));
    ExpectMatchesFreshParse(doc);
    ASSERT_TRUE(doc.FindChildElement("b"));
    ASSERT_TRUE(doc.AddChildElement("n", "new"));
    ExpectMatchesFreshParse(doc);
    ASSERT_TRUE(doc.FindChildElement("c"));
    ASSERT_TRUE(doc.RemoveChildElement());
    ExpectMatchesFreshParse(doc);
    // Removing c moves the child position to its previous sibling, n.
    EXPECT_EQ(doc.TagName(doc.GetChildPosition()), "n");
    ASSERT_TRUE(doc.LeaveElement());
    ASSERT_TRUE(doc.FindChildElement("d"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindChildElement("e"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.SetNodeAttributeInt(doc.GetCurrentPosition(), "n", -42));
    ExpectMatchesFreshParse(doc);
    // The integer is written in decimal with its sign.
    EXPECT_EQ(doc.GetAttribute("n"), "-42");
    EXPECT_NE(doc.Text().find("<e n=\"-42\"/>"), std::string::npos);
}

TEST(XmlDocumentTest, SettingAttributes)
{
    struct Step
    {
        std::string name;
        std::string value;
        std::string result;
    };
    struct Case
    {
        std::string text;
        std::vector<Step> steps;
    };
    // An existing value is replaced in place with a double-quoted one. A new attribute goes after
    // the last one, before the "/>", " />" or line break. A bare x, or an x with '=' and no value,
    // gets a value, and an unquoted neighbour is left untouched.
    const std::vector<Case> cases = {
        {"<MockPlayer/>",
         {{"SeatNumber", "1", "<MockPlayer SeatNumber=\"1\"/>"},
          {"PlayerName", "Bob & Al", "<MockPlayer SeatNumber=\"1\" PlayerName=\"Bob &amp; Al\"/>"},
          {"SeatNumber", "2", "<MockPlayer SeatNumber=\"2\" PlayerName=\"Bob &amp; Al\"/>"}}},
        {"<a x='1' />", {{"x", "2", "<a x=\"2\" />"}, {"y", "v", "<a x=\"2\" y=\"v\" />"}}},
        {"<a x>", {{"x", "v", "<a x=\"v\">"}}},
        {"<a x=>", {{"x", "v", "<a x=\"v\">"}}},
        {"<a x= >", {{"x", "v", "<a x= \"v\">"}}},
        {"<a x=1 y=2>", {{"x", "", "<a x=\"\" y=2>"}, {"y", "3", "<a x=\"\" y=\"3\">"}}},
        {"<a\r\n  x='1'\r\n/>", {{"z", "9", "<a\r\n  x='1' z=\"9\"\r\n/>"}}},
        {"<r><a x/></r>", {{"y", "v", "<r><a x y=\"v\"/></r>"}}},
    };
    for (const Case& c : cases) {
        CXmlProbe doc;
        doc.SetDocumentText(c.text);
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(doc.FindElement());
        if (c.text.rfind("<r>", 0) == 0) {
            ASSERT_TRUE(doc.FindChildElement("a"));
            ASSERT_TRUE(doc.EnterElement());
        }
        for (const Step& step : c.steps) {
            ASSERT_TRUE(doc.SetNodeAttribute(doc.GetCurrentPosition(), step.name, step.value));
            EXPECT_EQ(doc.Text(), step.result);
            EXPECT_EQ(doc.GetAttribute(step.name), step.value);
            ExpectMatchesFreshParse(doc);
        }
    }
}

TEST(XmlDocumentTest, AnAttributeCanTurnAnUnendedTagIntoAnEmptyElement)
{
    CXmlProbe doc;
    doc.SetDocumentText("<r><a x/></r>");
    ASSERT_TRUE(doc.FindChildElement("a"));
    ASSERT_TRUE(doc.EnterElement());
    // A quoted y ends the tag with "\"/>", so the element now parses as empty and the fresh-parse
    // check passes.
    ASSERT_TRUE(doc.SetNodeAttribute(doc.GetCurrentPosition(), "y", "v"));
    ExpectMatchesFreshParse(doc);
    ASSERT_TRUE(doc.AddChildElement("b"));
    // Adding a child then splits the empty element into a start and an end tag.
    EXPECT_EQ(doc.Text(), "<r><a x y=\"v\">\r\n<b/>\r\n</a></r>");
    ExpectMatchesFreshParse(doc);
}

TEST(XmlDocumentTest, EditsThatWouldReshapeMalformedTagsAreRefused)
{
    // "<d x/>" closed by a later end tag: a quoted attribute after x would make it an empty element and
    // hand its end tag to another element.
    CXmlProbe doc;
    doc.SetDocumentText("<r><d x/>t</d></r>");
    ASSERT_TRUE(doc.FindChildElement("d"));
    ASSERT_TRUE(doc.EnterElement());
    EXPECT_FALSE(doc.SetNodeAttribute(doc.GetCurrentPosition(), "y", "v"));
    EXPECT_EQ(doc.Text(), "<r><d x/>t</d></r>");
    // So would a quoted value for x itself.
    EXPECT_FALSE(doc.SetNodeAttribute(doc.GetCurrentPosition(), "x", "v"));
    EXPECT_EQ(doc.Text(), "<r><d x/>t</d></r>");
    // Reading still works.
    EXPECT_EQ(doc.GetAttribute("x"), "x");
    // The refused edits leave the text as it was, so reading still works.
    EXPECT_EQ(doc.GetElementContent(), "t");

    // An element whose tag name an end tag could not close gets no children.
    CXmlProbe odd;
    odd.SetDocumentText("<a?b/>");
    ASSERT_TRUE(odd.FindElement());
    // The tag name stops at the '?', so an end tag could not close this element and the add is
    // refused.
    EXPECT_FALSE(odd.AddChildElement("c"));
    EXPECT_EQ(odd.Text(), "<a?b/>");
}

TEST(XmlDocumentTest, RemovingChildren)
{
    CXmlProbe doc;
    doc.SetDocumentText("<GameDesks>\r\n<GameDesk/>\r\n<GameDesk/>\r\n</GameDesks>");
    ASSERT_TRUE(doc.FindElement("GameDesks"));
    int removed = 0;
    while (doc.FindChildElement("GameDesk")) {
        ASSERT_TRUE(doc.RemoveChildElement());
        // Each removed GameDesk was first, so the child position becomes 0 and the next search
        // starts from the first child again.
        EXPECT_EQ(doc.GetChildPosition(), 0);
        ExpectMatchesFreshParse(doc);
        ++removed;
    }
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(doc.Text(), "<GameDesks>\r\n</GameDesks>");

    struct Case
    {
        std::string text;
        std::string remove;
        std::string result;
        std::string childAfter; // the child position afterwards, "-" for none
    };
    // Whitespace after the removed element is removed with it, but text and whitespace before it
    // stay. The child position becomes the previous sibling, or 0 if there is none. Removing the
    // unended a removes only its start tag and leaves x.
    const std::vector<Case> cases = {
        {"<r><a/>x</r>", "a", "<r>x</r>", "-"},
        {"<r><a/>\r\n  <b/></r>", "a", "<r><b/></r>", "-"},
        {"<r><b/> <a>t<c/></a>\r\n</r>", "a", "<r><b/> </r>", "b"},
        {"<r><b/><a/><c/></r>", "a", "<r><b/><c/></r>", "b"},
        {"<r><b/><a/> z <c/></r>", "a", "<r><b/> z <c/></r>", "b"},
        {"<r><a><x></r>", "a", "<r><x></r>", "-"},
    };
    for (const Case& c : cases) {
        CXmlProbe edit;
        edit.SetDocumentText(c.text);
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(edit.FindChildElement(c.remove));
        ASSERT_TRUE(edit.RemoveChildElement());
        EXPECT_EQ(edit.Text(), c.result);
        if (c.childAfter == "-") {
            EXPECT_EQ(edit.GetChildPosition(), 0);
        } else {
            EXPECT_EQ(edit.TagName(edit.GetChildPosition()), c.childAfter);
        }
        ExpectMatchesFreshParse(edit);
    }
}

TEST(XmlDocumentTest, EditsWithoutAPositionChangeNothing)
{
    CXmlProbe doc;
    doc.SetDocumentText("<r><a/></r>");
    EXPECT_FALSE(doc.AddChildElement("b", "t"));
    EXPECT_FALSE(doc.RemoveChildElement());
    EXPECT_FALSE(doc.SetNodeAttribute(0, "x", "1"));
    // Record 0 is refused, and so is an element while no element is current.
    EXPECT_FALSE(doc.SetNodeAttribute(1, "x", "1")) << "no current element";
    EXPECT_EQ(doc.Text(), "<r><a/></r>");

    ASSERT_TRUE(doc.FindElement("r"));
    EXPECT_FALSE(doc.RemoveChildElement());
    // A record number past the index is refused.
    EXPECT_FALSE(doc.SetNodeAttribute(999, "x", "1"));
    EXPECT_EQ(doc.Text(), "<r><a/></r>");
}

TEST(XmlDocumentTest, RemovedElementsAreNoLongerReachedByIndex)
{
    CXmlProbe doc;
    doc.SetDocumentText("<r><a x='1'><b>long text of b</b></a><c/></r>");
    ASSERT_TRUE(doc.FindChildElement("a"));
    int a = doc.GetChildPosition();
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindChildElement("b"));
    int b = doc.GetChildPosition();
    ASSERT_TRUE(doc.LeaveElement());
    ASSERT_TRUE(doc.RemoveChildElement());
    EXPECT_EQ(doc.Text(), "<r><c/></r>");
    ASSERT_TRUE(doc.FindChildElement("c"));
    ASSERT_TRUE(doc.EnterElement());
    for (int stale : {a, b}) {
        // After a is removed, its records and its child's give empty reads, and writes to them are
        // refused.
        EXPECT_EQ(doc.GetNodeContent(stale), "");
        EXPECT_EQ(doc.GetNodeAttribute(stale, "x"), "");
        EXPECT_FALSE(doc.SetNodeAttribute(stale, "x", "2"));
    }
    EXPECT_EQ(doc.Text(), "<r><c/></r>");
    ExpectMatchesFreshParse(doc);
}

TEST(XmlDocumentTest, MalformedNamesAreRefused)
{
    CXmlProbe doc;
    doc.SetDocumentText("<r/>");
    ASSERT_TRUE(doc.FindElement("r"));
    // The refused names are empty names, names with whitespace or markup characters, and names
    // starting with a digit or '-'. Prefix colons, '-', '.', '_' and later digits are allowed, as
    // the next add shows.
    for (std::string name : {"", "a b", "a>", "<a", "1a", "a/b", "a=b", "a&b", "a\"", "-a"}) {
        EXPECT_FALSE(doc.AddChildElement(name, "t")) << name;
        EXPECT_FALSE(doc.SetNodeAttribute(doc.GetCurrentPosition(), name, "v")) << name;
    }
    EXPECT_EQ(doc.Text(), "<r/>");
    EXPECT_TRUE(doc.AddChildElement("ns:a-b.c_1", "t"));
    ExpectMatchesFreshParse(doc);
}

TEST(XmlDocumentTest, EscapedTextReadsBackUnchangedAcrossSaves)
{
    CTempFolder folder;
    std::string path = folder.File("round.dml");
    CXmlDocument doc;
    doc.SetDocumentText("<r/>");
    ASSERT_TRUE(doc.FindElement("r"));
    ASSERT_TRUE(doc.AddChildElement("Name", "A & B"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.SetNodeAttribute(doc.GetCurrentPosition(), "PlayerName", "A & B"));
    ASSERT_TRUE(doc.SaveFile(path));

    // Reading decodes and writing escapes, so each of the three rounds saves exactly one level of
    // escaping.
    for (int round = 0; round < 3; ++round) {
        CXmlDocument load;
        load.LoadFile(path);
        ASSERT_TRUE(load.FindChildElement("Name"));
        ASSERT_TRUE(load.EnterElement());
        std::string text = load.GetElementContent();
        std::string attribute = load.GetAttribute("PlayerName");
        EXPECT_EQ(text, "A & B");
        EXPECT_EQ(attribute, "A & B");
        // Write back what was read, as a configuration writer does.
        ASSERT_TRUE(load.LeaveElement());
        ASSERT_TRUE(load.RemoveChildElement());
        ASSERT_TRUE(load.AddChildElement("Name", text));
        ASSERT_TRUE(load.EnterElement());
        ASSERT_TRUE(load.SetNodeAttribute(load.GetCurrentPosition(), "PlayerName", attribute));
        ASSERT_TRUE(load.SaveFile(path));
    }
    std::string saved = ReadBytes(path);
    EXPECT_NE(saved.find(">A &amp; B</Name>"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("&amp;amp;"), std::string::npos) << saved;
}

TEST(XmlDocumentTest, RandomEditsAlwaysMatchAFreshParse)
{
    // Documents pieced together from well-formed and malformed markup, walked and edited at random: after
    // every step the node index must equal a fresh parse of the text.
    const char* pieces[] = {"<a>",          "</a>",      "<b x='1'>",   "</b>",         "<c/>",
                            "<a y=\"2\"/>", " ",         "\r\n",        "text",         "&amp;",
                            "<!-- c -->",   "<a x>",     "<b x=>",      "<?p ?>",       "<![CDATA[<z>]]>",
                            "<a x=1/>",     "<d x/>",    "</d>",        "<a?b/>",       "<a[1]>",
                            "</a[1]>",      "<a x='>'>", "<\xC3\xA9/>", "<a x=\"\" y/>"};
    const char* names[] = {"a", "b", "c", "d", "x", "y", ""};
    // A fixed seed makes every run build the same documents, so a failure can be repeated.
    CRandom random(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        int count = random.Below(24);
        for (int i = 0; i < count; ++i)
            text += pieces[random.Below(static_cast<int>(std::size(pieces)))];
        CXmlProbe doc;
        doc.SetDocumentText(text);
        for (int step = 0; step < 10; ++step) {
            const char* name = names[random.Below(static_cast<int>(std::size(names)))];
            // An empty name matches any element in a search, but edits refuse it, so edits use "e"
            // instead.
            const char* given = name[0] ? name : "e";
            switch (random.Below(9)) {
            case 0:
                doc.FindElement(name);
                break;
            case 1:
                doc.FindChildElement(name);
                break;
            case 2:
                doc.EnterElement();
                break;
            case 3:
                doc.LeaveElement();
                break;
            case 4:
                doc.AddChildElement(given, random.Below(2) ? "t&<" : "");
                break;
            case 5:
                doc.SetNodeAttribute(doc.GetCurrentPosition(), given, "v'\"");
                break;
            case 6:
                doc.SetNodeAttributeInt(doc.GetCurrentPosition(), given, -5);
                break;
            case 7:
                doc.RemoveChildElement();
                break;
            default:
                doc.GetElementContent();
                doc.GetAttribute(given);
                break;
            }
            CXmlProbe fresh;
            fresh.SetDocumentText(doc.Text());
            ExpectSameTree(doc, 0, fresh, 0);
            // The test stops at the first mismatch and reports both the starting text and the
            // current text.
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << "started from: " << text << "\nnow: " << doc.Text();
                return;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// The game server's configuration file

TEST(XmlDocumentTest, OstrelFileLoadsEditsAndSavesExactly)
{
    CTempFolder folder;
    std::string original = ReadBytes(FixturePath("Ostrel.dml").string());
    std::string expected = ReadBytes(FixturePath("Ostrel.edited.dml").string());
    ASSERT_FALSE(original.empty()) << FixturePath("Ostrel.dml");
    ASSERT_FALSE(expected.empty()) << FixturePath("Ostrel.edited.dml");
    std::string path = folder.File("Ostrel.dml");
    // The fixture is copied into the temporary folder, so edits never touch the source tree.
    WriteBytes(path, original);

    // Server attributes, read the way the game server reads them.
    {
        CXmlDocument doc;
        doc.LoadFile(path);
        ASSERT_TRUE(doc.FindElement("GameServer"));
        ASSERT_TRUE(doc.EnterElement());
        ASSERT_TRUE(doc.FindElement("ServerAttribute"));
        std::vector<std::string> values;
        for (const char* name :
             {"Name", "IP", "MainPort", "DeskInfoPort", "LoginServerIP", "LoginServerPort"}) {
            EXPECT_TRUE(doc.FindChildElement(name)) << name;
            doc.EnterElement();
            values.push_back(doc.GetElementContent());
            doc.LeaveElement();
        }
        EXPECT_EQ(values, (std::vector<std::string>{"Kelvane & Co", "192.168.1.20", "12165", "13545",
                                                    "127.0.0.1", "8971"}));
    }

    // Tables and their computer players.
    {
        CXmlDocument doc;
        doc.LoadFile(path);
        ASSERT_TRUE(doc.FindChildElement("GameDesks"));
        ASSERT_TRUE(doc.EnterElement());
        std::vector<std::string> desks;
        while (doc.FindChildElement("GameDesk")) {
            doc.EnterElement();
            std::string desk;
            for (const char* name : {"ID", "Name", "LimitType", "LowLimitNumber", "MaxPlayerNumber",
                                     "IsTournament", "MockPlayerType", "MaxMockPlayer"}) {
                // These results are not checked: each search goes on from the previous one, so the
                // field list must follow the file's order.
                doc.FindChildElement(name);
                doc.EnterElement();
                desk += doc.GetElementContent() + ";";
                doc.LeaveElement();
            }
            while (doc.FindChildElement("MockPlayer")) {
                doc.EnterElement();
                for (const char* name : {"SeatNumber", "PlayerName", "InitialChips", "Sex", "PhotoPath"})
                    desk += doc.GetAttribute(name) + ",";
                desk += ";";
                doc.LeaveElement();
            }
            desks.push_back(desk);
            doc.LeaveElement();
        }
        EXPECT_EQ(desks,
                  (std::vector<std::string>{
                      "1;Beginners;1;20;10;0;2;2;3,Ann & Bo,1000,1,ComputerPhotos\\ann.jpg,;7,Chen,2000,0,,;",
                      "2;High rollers;3;400;6;0;1;0;"}));
    }

    // Remove every table, then add one back, as the table settings do.
    {
        CXmlProbe doc;
        doc.LoadFile(path);
        ASSERT_TRUE(doc.FindChildElement("GameDesks"));
        ASSERT_TRUE(doc.EnterElement());
        int removed = 0;
        while (doc.FindChildElement("GameDesk")) {
            // Each removal resets the child position, so the next search starts again from the
            // first GameDesk.
            ASSERT_TRUE(doc.RemoveChildElement());
            ExpectMatchesFreshParse(doc);
            ++removed;
        }
        EXPECT_EQ(removed, 2);
        ASSERT_TRUE(doc.SaveFile(path));
    }
    {
        CXmlProbe doc;
        doc.LoadFile(path);
        ASSERT_TRUE(doc.FindChildElement("GameDesks"));
        ASSERT_TRUE(doc.EnterElement());
        ASSERT_TRUE(doc.AddChildElement("GameDesk"));
        ASSERT_TRUE(doc.EnterElement());
        const std::pair<const char*, const char*> fields[] = {{"ID", "3"},
                                                              {"Name", "Night & Day"},
                                                              {"LimitType", "2"},
                                                              {"LowLimitNumber", "50"},
                                                              {"MaxPlayerNumber", "10"},
                                                              {"IsTournament", "0"},
                                                              {"MockPlayerType", "3"},
                                                              {"MaxMockPlayer", "1"}};
        for (const auto& [name, text] : fields)
            ASSERT_TRUE(doc.AddChildElement(name, text));
        ASSERT_TRUE(doc.AddChildElement("MockPlayer"));
        ASSERT_TRUE(doc.EnterElement());
        // The MockPlayer's record number stays valid across the attribute edits below, so player
        // is reused for each.
        int player = doc.GetCurrentPosition();
        ASSERT_TRUE(doc.SetNodeAttributeInt(player, "SeatNumber", 5));
        ASSERT_TRUE(doc.SetNodeAttribute(player, "PlayerName", "O'Neil <Ace>"));
        ASSERT_TRUE(doc.SetNodeAttributeInt(player, "InitialChips", 1500));
        ASSERT_TRUE(doc.SetNodeAttributeInt(player, "Sex", 0));
        ASSERT_TRUE(doc.SetNodeAttribute(player, "PhotoPath", "ComputerPhotos\\dee.jpg"));
        ASSERT_TRUE(doc.LeaveElement());
        ASSERT_TRUE(doc.LeaveElement());
        ExpectMatchesFreshParse(doc);
        ASSERT_TRUE(doc.SaveFile(path));
    }
    // The two saves together must reproduce the edited fixture byte for byte.
    EXPECT_EQ(ReadBytes(path), expected);

    // The saved file reads back with the values given.
    CXmlDocument check;
    check.LoadFile(path);
    ASSERT_TRUE(check.FindChildElement("GameDesks"));
    ASSERT_TRUE(check.EnterElement());
    ASSERT_TRUE(check.FindChildElement("GameDesk"));
    ASSERT_TRUE(check.EnterElement());
    ASSERT_TRUE(check.FindChildElement("Name"));
    ASSERT_TRUE(check.EnterElement());
    EXPECT_EQ(check.GetElementContent(), "Night & Day");
    ASSERT_TRUE(check.LeaveElement());
    ASSERT_TRUE(check.FindChildElement("MockPlayer"));
    ASSERT_TRUE(check.EnterElement());
    EXPECT_EQ(check.GetAttribute("PlayerName"), "O'Neil <Ace>");
    EXPECT_EQ(check.GetAttribute("PhotoPath"), "ComputerPhotos\\dee.jpg");
    // The only GameDesk has already been read, and a search past it finds nothing.
    EXPECT_FALSE(check.FindChildElement("GameDesk"));
}
