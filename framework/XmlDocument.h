#pragma once
// An XML document held in memory as its complete text plus an index of its elements, for the game server's
// configuration files ("Ostrel.dml", "ComputerPlayerconfig.dml"). Nodes never copy text: each element is a
// record of offsets into the text. A cursor of three positions walks the tree level by level; edits splice
// the text in place and correct the node records, so every byte outside an edit (comments, line layout)
// stays as it was. Texts are UTF-8 bytes, never converted.
//
// Built on the stack by the operation that needs it and used by one thread; no locks.
// Node indices stay valid until the next load or text replacement.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum
{
    // The node is its parent's first child.
    NODE_FIRST_CHILD = 1 << 19,
    // The element has no end tag and is not written as an empty element; its extent is its start tag.
    NODE_UNENDED = 1 << 20,
    // The element was removed by an edit; its record is abandoned until the next parse.
    NODE_REMOVED = 1 << 21
};

// One element. Offsets and lengths are in bytes of the document text.
struct XmlNode
{
    int32_t start;  // offset of the element's '<'
    int32_t length; // to the end of the end tag, or of the start tag when there is no end tag
    int32_t startTagLength;
    int32_t endTagLength; // 0 when there is no end tag
    uint32_t flags;       // NODE_FIRST_CHILD, NODE_UNENDED
    int32_t parent;       // 0 for a top-level element
    int32_t firstChild;   // 0 without child elements
    int32_t next;         // 0 for the last child
    int32_t previous;     // the sibling before; for the first child, the last child of the parent
};

enum
{
    TOKEN_END = -2,
    TOKEN_ERROR = -1,
    TOKEN_END_TAG = 0,
    TOKEN_START_TAG = 1,
    TOKEN_TEXT = 2,
    TOKEN_WHITESPACE = 4,
    TOKEN_CDATA = 8,
    TOKEN_PI = 16,
    TOKEN_COMMENT = 32,
    TOKEN_DOCTYPE = 64
};

enum
{
    // A start tag closed by "/>".
    TOKEN_EMPTY_ELEMENT = 1 << 16
};

// One token of the tokenizer.
struct XmlToken
{
    int32_t kind = TOKEN_ERROR;
    int32_t start = 0;
    int32_t length = 0;
    uint32_t flags = 0;
    // Tag name of a start tag, target of a processing instruction.
    std::string name;
};

// The tokenizer's cursor over a zero-terminated text.
struct XmlScanState
{
    int32_t position = 0;
    const char* text = nullptr;
    // First and last offsets of the name of the most recent end tag.
    int32_t endNameFirst = 0;
    int32_t endNameLast = -1;
};

class CXmlDocument
{
public:
    // Largest document text: offsets are 32-bit and edits need room to grow.
    static constexpr int64_t MAX_TEXT_LENGTH = 0x3FFFFFFF;

    CXmlDocument();
    virtual ~CXmlDocument();
    CXmlDocument(const CXmlDocument&) = delete;
    CXmlDocument& operator=(const CXmlDocument&) = delete;

    // Loads and parses the file. A file that cannot be read leaves the document as it was, unreported.
    void LoadFile(const std::string& path);
    // Writes the text unchanged, replacing the file only once the whole text is written. True on success.
    bool SaveFile(const std::string& path) const;
    // Replaces the text and parses it.
    void SetDocumentText(std::string_view text);

    // Navigation. A name matches a tag name equal to it, or to its part before ' ', '=', '/', '[' or ']';
    // an empty name matches any element.
    // Next element after the current one at the current level.
    bool FindElement(std::string_view name = {});
    // Next child of the current element after the child position (the root becomes current first when
    // there is none).
    bool FindChildElement(std::string_view name = {});
    // Goes down into the current element: its child position becomes current.
    bool EnterElement();
    // Goes up one level: the current element becomes the child position.
    bool LeaveElement();

    // Reading. Element text and attribute values come back with their character and entity references
    // decoded, so a text that was written escaped reads back as it was given.
    std::string GetElementContent() const;
    std::string GetNodeContent(int node) const;
    std::string GetAttribute(std::string_view name) const;
    std::string GetNodeAttribute(int node, std::string_view name) const;

    // Editing. Names must be well formed (a letter, '_' or ':' first, no white space or markup characters);
    // any other name is refused with false and nothing changed. So is an edit that would change how a
    // malformed start tag parses (an attribute without a value before "/>" in an element with an end tag),
    // and a child for an element whose own tag name is malformed.
    // Appends a child to the current element after the child position (at the end when there is none)
    // holding the escaped text, or empty ("/>") when the text is empty; it becomes the child position.
    bool AddChildElement(std::string_view name, std::string_view text = {});
    bool SetNodeAttribute(int node, std::string_view name, std::string_view value);
    bool SetNodeAttributeInt(int node, std::string_view name, int number);
    // Removes the child position's element; its previous sibling (or none) becomes the child position.
    bool RemoveChildElement();

    int GetCurrentPosition() const { return m_currentPos; }
    int GetChildPosition() const { return m_childPos; }
    int GetParentPosition() const { return m_parentPos; }

    // Markup characters replaced by references; for attributes also the apostrophe and the double quote.
    static std::string EscapeText(std::string_view text, bool forAttribute);
    // Copies the bytes, replacing each character or entity reference by the UTF-8 form of its code point.
    static std::string UnescapeText(const char* text, int length);

protected:
    struct NameRange
    {
        int32_t start = 0;
        int32_t length = 0;
    };
    struct AttributeScan
    {
        bool found = false;
        // The attribute has a value (quoted or bare); without one, value is the attribute's name.
        bool hasValue = false;
        NameRange name;
        // The value's bytes, without quotes.
        NameRange value;
        // What an edit replaces: a quoted value with its quotes, or a bare value.
        NameRange item;
        // After the tag name or the last attribute, before any white space: where a new attribute goes.
        int32_t scanEnd = 0;
    };
    struct InsertResult
    {
        int32_t position = 0;
        std::string markup;
        int32_t after = 0;
        int32_t replaced = 0;
    };

    void Parse();
    static bool ReadTextFile(const std::string& path, std::string& text);
    static bool WriteTextFile(const std::string& path, const std::string& text);
    bool ReserveNodes(int32_t count);
    int32_t NewNode();
    XmlNode& Node(int32_t index) { return m_segments[index >> 16][index & 0xFFFF]; }
    const XmlNode& Node(int32_t index) const { return m_segments[index >> 16][index & 0xFFFF]; }
    // An element of the current tree: handed out since the last parse, and neither it nor an ancestor
    // removed.
    bool IsNode(int32_t index) const;

    int32_t NextToken(XmlScanState& state, XmlToken& token) const;
    int32_t BuildNodes(int32_t parent, XmlScanState& state);
    void CloseUnended(int32_t node);

    int32_t FindNextElement(int32_t parent, int32_t after, std::string_view name) const;
    // The range of the element's tag name; length 0 when there is none.
    NameRange ScanTagName(int32_t node) const;
    bool MatchName(NameRange range, std::string_view name) const;
    AttributeScan FindAttribute(int32_t node, std::string_view name) const;

    void ReplaceText(int32_t position, int32_t oldLength, std::string_view newText);
    void ShiftOffsets(int32_t node, int32_t delta, bool skipChildren);
    void ShiftDescendants(int32_t node, int32_t delta);
    void LinkNode(int32_t parent, int32_t after, int32_t node);
    int32_t UnlinkNode(int32_t node);
    InsertResult InsertMarkup(int32_t parent, int32_t after, std::string markup);
    int32_t RemoveNode(int32_t node);
    std::string GetTagName(int32_t node) const;
    bool IsWhiteSpaceToTag(int32_t position, int32_t& end) const;
    bool HasClosableName(int32_t node) const;
    bool KeepsElementForm(int32_t node, int32_t position, int32_t oldLength, std::string_view insert,
                          bool& becomesEmpty) const;

    // The whole document; a NUL byte inside ends what the tokenizer reads.
    std::string m_text;
    // Node store: node i lives in segment i >> 16 at slot i & 0xFFFF; segments never move their records.
    std::vector<std::unique_ptr<XmlNode[]>> m_segments;
    int32_t m_nodeCapacity = 0;
    int32_t m_nodeCount = 0;
    // Cursor: the level's parent, the current element, a child of the current element (0 = none).
    int32_t m_parentPos = 0;
    int32_t m_currentPos = 0;
    int32_t m_childPos = 0;
};
