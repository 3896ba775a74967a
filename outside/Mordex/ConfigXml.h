#pragma once
// The configuration files' XML document with the edits the configuration dialogs need on top of the XML
// layer: an element's text replaced in place, attributes set in place, elements inserted with the
// indentation and line ends of their neighbours, and elements removed with their own line. Every byte
// outside an edit stays as it was, so comments and layout of a hand-edited file survive.
//
// Nodes are addressed by index. An element's text or attribute edit keeps every index valid; an insert or
// a removal parses the text again, after which indices must be found anew from the root.

#include "framework/XmlDocument.h"

#include <string>
#include <vector>

class CConfigXmlDocument : public CXmlDocument
{
public:
    // Reads the file; false when it cannot be read (the document is then empty).
    bool Load(const std::string& path);
    const std::string& GetText() const { return m_text; }

    // The first top-level element, 0 when none.
    int Root() const;
    // Child elements of parent with a tag name (any name when empty), in document order.
    std::vector<int> Children(int parent, const std::string& name = "") const;
    // The first child element of that name, 0 when none.
    int Child(int parent, const std::string& name) const;

    // Decoded text of an element; empty for an element that is not there.
    std::string Text(int node) const;
    // Decoded attribute value; empty when missing.
    std::string Attribute(int node, const std::string& name) const;

    // Replaces the text of an element without child elements (indices stay valid). False for a missing
    // node or one with child elements.
    bool SetText(int node, const std::string& text);
    // Sets an attribute, in place when present (indices stay valid).
    bool SetAttribute(int node, const std::string& name, const std::string& value);

    // The indentation an element inserted into parent after the child "after" (0: first) would get.
    std::string ChildIndent(int parent, int after) const;
    // The document's line end ("\r\n" or "\n").
    std::string LineEnd() const;
    // Inserts markup (one element, possibly of several lines already indented with ChildIndent) as a child
    // of parent after the child "after" (0: as the first child), on a line of its own. Parses again.
    bool InsertChild(int parent, int after, const std::string& markup);
    // Removes an element with the blanks and line end around it. Parses again.
    bool RemoveElement(int node);

    // "<name>text</name>" with the text escaped.
    static std::string ElementMarkup(const std::string& name, const std::string& text);
    // One attribute: ` name="value"` with the value escaped.
    static std::string AttributeMarkup(const std::string& name, const std::string& value);

private:
    std::string IndentOf(int node) const;
    bool IsElement(int node) const;
};
