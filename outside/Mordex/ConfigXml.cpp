/*
 * Wraps an XML text document and hands out nodes as int handles, where 0 stands both for the
 * document level and for "not found". Reads go through the base layer's FindNextElement,
 * GetNodeContent and FindAttribute. SetText patches m_text in place with ReplaceText and corrects
 * offsets with ShiftOffsets. InsertChild and RemoveElement instead replace text and then call
 * Parse. Inserted markup copies the surrounding indentation and line-end style. Every growth is
 * checked against MAX_TEXT_LENGTH with 64 bytes to spare.
 */
#include "outside/Mordex/ConfigXml.h"

#include "platform/base/File.h"

bool CConfigXmlDocument::Load(const std::string& path)
{
    std::string text;
    // A failed read leaves an empty document, so later lookups find nothing rather than the
    // previous file's nodes.
    if (!CFileHandle::ReadWholeFile(path, text, MAX_TEXT_LENGTH)) {
        SetDocumentText({});
        return false;
    }
    SetDocumentText(text);
    return true;
}

bool CConfigXmlDocument::IsElement(int node) const
{
    return IsNode(node);
}

int CConfigXmlDocument::Root() const
{
    return FindNextElement(0, 0, {});
}

std::vector<int> CConfigXmlDocument::Children(int parent, const std::string& name) const
{
    std::vector<int> found;
    if (parent != 0 && !IsElement(parent))
        return found;
    // Each call resumes after the handle it is given, and 0 past the last match ends the loop.
    for (int32_t n = FindNextElement(parent, 0, name); n != 0; n = FindNextElement(parent, n, name))
        found.push_back(n);
    return found;
}

int CConfigXmlDocument::Child(int parent, const std::string& name) const
{
    if (parent != 0 && !IsElement(parent))
        return 0;
    return FindNextElement(parent, 0, name);
}

std::string CConfigXmlDocument::Text(int node) const
{
    return GetNodeContent(node);
}

std::string CConfigXmlDocument::Attribute(int node, const std::string& name) const
{
    if (!IsElement(node) || name.empty())
        return {};
    AttributeScan scan = FindAttribute(node, name);
    if (!scan.found)
        return {};
    return UnescapeText(m_text.data() + scan.value.start, scan.value.length);
}

bool CConfigXmlDocument::SetText(int node, const std::string& text)
{
    // Text can go only into an element with no child nodes and a complete end. A result that would
    // come within 64 bytes of MAX_TEXT_LENGTH is refused before anything changes.
    if (!IsElement(node) || Node(node).firstChild != 0 || (Node(node).flags & NODE_UNENDED))
        return false;
    XmlNode& element = Node(node);
    std::string escaped = EscapeText(text, false);
    if (static_cast<int64_t>(m_text.size() + escaped.size()) + 64 > MAX_TEXT_LENGTH)
        return false;
    // An element with no end tag is self-closing; empty text leaves it as it is.
    if (element.endTagLength == 0) {
        // "<Name/>" becomes "<Name>text</Name>".
        if (text.empty())
            return true;
        // slash points at the "/" of "/>", the last two bytes of the start tag: for "<Port/>"
        // starting at 10, the tag is 7 long and slash is 15.
        int32_t slash = element.start + element.startTagLength - 2;
        if (m_text.compare(static_cast<size_t>(slash), 2, "/>") != 0 || !HasClosableName(node))
            return false;
        std::string name = GetTagName(node);
        std::string insert = ">" + escaped + "</" + name + ">";
        ReplaceText(slash, 2, insert);
        // Writing "80" into "<Port/>" puts ">80</Port>" (10 bytes) in place of 2, so the element
        // grows by 8 and ShiftOffsets moves everything after it by 8.
        int32_t diff = static_cast<int32_t>(insert.size()) - 2;
        // The start tag loses its "/" and becomes "<Port>"; the new end tag "</Port>" is the name
        // plus three bytes.
        element.startTagLength -= 1;
        element.endTagLength = static_cast<int32_t>(name.size()) + 3;
        element.length += diff;
        ShiftOffsets(node, diff, true);
        return true;
    }
    // Otherwise the whole content between the tags is replaced, and diff is negative when the text
    // shrinks.
    int32_t from = element.start + element.startTagLength;
    int32_t to = element.start + element.length - element.endTagLength;
    ReplaceText(from, to - from, escaped);
    int32_t diff = static_cast<int32_t>(escaped.size()) - (to - from);
    element.length += diff;
    ShiftOffsets(node, diff, true);
    return true;
}

bool CConfigXmlDocument::SetAttribute(int node, const std::string& name, const std::string& value)
{
    if (!IsElement(node))
        return false;
    // The layer edits attributes with a cursor inside the document.
    int32_t saved = m_currentPos;
    m_currentPos = node;
    bool done = SetNodeAttribute(node, name, value);
    m_currentPos = saved;
    return done;
}

std::string CConfigXmlDocument::IndentOf(int node) const
{
    size_t start = static_cast<size_t>(Node(node).start);
    size_t lineStart = start;
    // Walks back over spaces and tabs. They count as indent only when the walk reaches a line
    // start, so an element that shares its line with other text gets none.
    while (lineStart > 0 && (m_text[lineStart - 1] == ' ' || m_text[lineStart - 1] == '\t'))
        --lineStart;
    if (lineStart > 0 && m_text[lineStart - 1] != '\n')
        return {};
    return m_text.substr(lineStart, start - lineStart);
}

std::string CConfigXmlDocument::ChildIndent(int parent, int after) const
{
    // A sibling's indent is used first, then the first child's. With neither, the parent's indent
    // gains one level: two spaces when it holds spaces and no tabs, a tab otherwise, including
    // when it is empty.
    if (after != 0 && IsElement(after))
        return IndentOf(after);
    int first = Child(parent, "");
    if (first != 0)
        return IndentOf(first);
    std::string outer = parent != 0 ? IndentOf(parent) : std::string();
    return outer +
           (outer.find(' ') != std::string::npos && outer.find('\t') == std::string::npos ? "  " : "\t");
}

std::string CConfigXmlDocument::LineEnd() const
{
    size_t lf = m_text.find('\n');
    // The first line end decides the style: CRLF when a CR stands before it, LF otherwise, and
    // also when the text has no line end.
    return lf != std::string::npos && lf > 0 && m_text[lf - 1] == '\r' ? "\r\n" : "\n";
}

bool CConfigXmlDocument::InsertChild(int parent, int after, const std::string& markup)
{
    if (!IsElement(parent) || (after != 0 && (!IsElement(after) || Node(after).parent != parent)))
        return false;
    if (static_cast<int64_t>(m_text.size() + markup.size()) + 64 > MAX_TEXT_LENGTH)
        return false;
    const XmlNode& p = Node(parent);
    if (p.flags & NODE_UNENDED)
        return false;
    std::string eol = LineEnd();
    if (after != 0) {
        const XmlNode& a = Node(after);
        // After a sibling: a new line at that sibling's indent, right after its end.
        ReplaceText(a.start + a.length, 0, eol + IndentOf(after) + markup);
    } else if (int first = Child(parent, ""); first != 0) {
        // Before the first child, with a line end and the first child's indent added so that child
        // keeps its place on the next line.
        ReplaceText(Node(first).start, 0, markup + eol + IndentOf(first));
    } else if (p.endTagLength != 0) {
        // Content made only of blanks is replaced by a line end, the child one level deeper, and a
        // line back at the parent's indent before the end tag.
        int32_t from = p.start + p.startTagLength;
        int32_t to = p.start + p.length - p.endTagLength;
        for (int32_t i = from; i < to; ++i) {
            char c = m_text[static_cast<size_t>(i)];
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                return false; // text of its own: not an element list
        }
        std::string outer = IndentOf(parent);
        ReplaceText(from, to - from, eol + ChildIndent(parent, 0) + markup + eol + outer);
    } else {
        // A self-closing parent is opened up: "/>" becomes ">", the indented child, and a closing
        // tag on its own line.
        if (!HasClosableName(parent))
            return false;
        int32_t slash = p.start + p.startTagLength - 2;
        if (m_text.compare(static_cast<size_t>(slash), 2, "/>") != 0)
            return false;
        std::string outer = IndentOf(parent);
        ReplaceText(slash, 2,
                    ">" + eol + ChildIndent(parent, 0) + markup + eol + outer + "</" + GetTagName(parent) +
                        ">");
    }
    Parse();
    return true;
}

bool CConfigXmlDocument::RemoveElement(int node)
{
    if (!IsElement(node))
        return false;
    size_t start = static_cast<size_t>(Node(node).start);
    size_t end = start + static_cast<size_t>(Node(node).length);
    size_t lineStart = start;
    while (lineStart > 0 && (m_text[lineStart - 1] == ' ' || m_text[lineStart - 1] == '\t'))
        --lineStart;
    size_t lineEnd = end;
    while (lineEnd < m_text.size() && (m_text[lineEnd] == ' ' || m_text[lineEnd] == '\t'))
        ++lineEnd;
    bool ownLineStart = lineStart == 0 || m_text[lineStart - 1] == '\n';
    bool ownLineEnd = lineEnd == m_text.size() || m_text[lineEnd] == '\r' || m_text[lineEnd] == '\n';
    // "  <Item/>\r\n" alone on its line goes whole, indent and CRLF included; an element sharing
    // its line loses only its own bytes.
    if (ownLineStart && ownLineEnd) {
        // The whole line goes, with its line end.
        if (lineEnd < m_text.size() && m_text[lineEnd] == '\r')
            ++lineEnd;
        if (lineEnd < m_text.size() && m_text[lineEnd] == '\n')
            ++lineEnd;
        start = lineStart;
        end = lineEnd;
    }
    ReplaceText(static_cast<int32_t>(start), static_cast<int32_t>(end - start), {});
    Parse();
    return true;
}

std::string CConfigXmlDocument::ElementMarkup(const std::string& name, const std::string& text)
{
    // The name is inserted as it is; only the text is escaped.
    return "<" + name + ">" + EscapeText(text, false) + "</" + name + ">";
}

std::string CConfigXmlDocument::AttributeMarkup(const std::string& name, const std::string& value)
{
    // Starts with a space so it can follow a tag name directly; the value is escaped with
    // EscapeText's attribute flag set.
    return " " + name + "=\"" + EscapeText(value, true) + "\"";
}
