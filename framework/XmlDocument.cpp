/*
 * Keeps an XML text in one string and indexes its elements as nodes holding byte offsets into it.
 * The nodes sit in segmented arrays, linked by parent, first child and next sibling, and each
 * first child's previous link points at the last child. Parse tokenizes the text with NextToken,
 * and BuildNodes turns start and end tags into nodes, demoting elements that lack a matching end
 * tag. A cursor of parent, current and child positions drives navigation and editing. Edits splice
 * the string, then shift every later node's offset and every ancestor's length, so no reparse is
 * needed.
 */
#include "framework/XmlDocument.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/base/File.h"

namespace {

// ReserveNodes splits node storage into segments of 65536 nodes each.
constexpr int32_t SEGMENT_SHIFT = 16;
constexpr int32_t SEGMENT_SIZE = 1 << SEGMENT_SHIFT;

bool IsSpace(unsigned char c)
{
    // Only these four bytes count as white space; unlike std::isspace, form feed and vertical tab
    // do not.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A byte that may follow a matched name, so that "GameDesk[2]" finds a "GameDesk".
bool IsNameTail(unsigned char c)
{
    return c == ' ' || c == '=' || c == '/' || c == '[' || c == ']';
}

// True when the first bytes of wanted are the range and what follows them in wanted is its end or a tail.
bool MatchBytes(const char* range, size_t length, std::string_view wanted)
{
    // A range holding "Desk" matches "Desk" and "Desk[2]", but not "Desks" (an 's' is no tail) or
    // "Des" (too short).
    if (wanted.size() < length || std::memcmp(range, wanted.data(), length) != 0)
        return false;
    return wanted.size() == length || IsNameTail(static_cast<unsigned char>(wanted[length]));
}

// Names the editing operations write: a letter, '_' or ':' first, then letters, digits, '.', '-', '_', ':';
// bytes of 0x80 and more are taken as parts of UTF-8 letters.
bool IsWellFormedName(std::string_view name)
{
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
        bool other = (c >= '0' && c <= '9') || c == '.' || c == '-';
        // Digits, '.' and '-' pass only after the first byte: "a1" is accepted, "1a" and "-a" are
        // not.
        if (!letter && !(i > 0 && other))
            return false;
    }
    return true;
}

// The character entity references of HTML 4.01 and "apos". Where two names differ only in letter case, the
// one with a capital comes first, so that a lookup ignoring case finds the capital form.
struct Entity
{
    const char* name;
    uint32_t code;
};

constexpr Entity ENTITIES[] = {
    {"quot", 34},     {"amp", 38},      {"apos", 39},      {"lt", 60},        {"gt", 62},
    {"nbsp", 160},    {"iexcl", 161},   {"cent", 162},     {"pound", 163},    {"curren", 164},
    {"yen", 165},     {"brvbar", 166},  {"sect", 167},     {"uml", 168},      {"copy", 169},
    {"ordf", 170},    {"laquo", 171},   {"not", 172},      {"shy", 173},      {"reg", 174},
    {"macr", 175},    {"deg", 176},     {"plusmn", 177},   {"sup2", 178},     {"sup3", 179},
    {"acute", 180},   {"micro", 181},   {"para", 182},     {"middot", 183},   {"cedil", 184},
    {"sup1", 185},    {"ordm", 186},    {"raquo", 187},    {"frac14", 188},   {"frac12", 189},
    {"frac34", 190},  {"iquest", 191},  {"Agrave", 192},   {"Aacute", 193},   {"Acirc", 194},
    {"Atilde", 195},  {"Auml", 196},    {"Aring", 197},    {"AElig", 198},    {"Ccedil", 199},
    {"Egrave", 200},  {"Eacute", 201},  {"Ecirc", 202},    {"Euml", 203},     {"Igrave", 204},
    {"Iacute", 205},  {"Icirc", 206},   {"Iuml", 207},     {"ETH", 208},      {"Ntilde", 209},
    {"Ograve", 210},  {"Oacute", 211},  {"Ocirc", 212},    {"Otilde", 213},   {"Ouml", 214},
    {"times", 215},   {"Oslash", 216},  {"Ugrave", 217},   {"Uacute", 218},   {"Ucirc", 219},
    {"Uuml", 220},    {"Yacute", 221},  {"THORN", 222},    {"szlig", 223},    {"agrave", 224},
    {"aacute", 225},  {"acirc", 226},   {"atilde", 227},   {"auml", 228},     {"aring", 229},
    {"aelig", 230},   {"ccedil", 231},  {"egrave", 232},   {"eacute", 233},   {"ecirc", 234},
    {"euml", 235},    {"igrave", 236},  {"iacute", 237},   {"icirc", 238},    {"iuml", 239},
    {"eth", 240},     {"ntilde", 241},  {"ograve", 242},   {"oacute", 243},   {"ocirc", 244},
    {"otilde", 245},  {"ouml", 246},    {"divide", 247},   {"oslash", 248},   {"ugrave", 249},
    {"uacute", 250},  {"ucirc", 251},   {"uuml", 252},     {"yacute", 253},   {"thorn", 254},
    {"yuml", 255},    {"OElig", 338},   {"oelig", 339},    {"Scaron", 352},   {"scaron", 353},
    {"Yuml", 376},    {"fnof", 402},    {"circ", 710},     {"tilde", 732},    {"Alpha", 913},
    {"Beta", 914},    {"Gamma", 915},   {"Delta", 916},    {"Epsilon", 917},  {"Zeta", 918},
    {"Eta", 919},     {"Theta", 920},   {"Iota", 921},     {"Kappa", 922},    {"Lambda", 923},
    {"Mu", 924},      {"Nu", 925},      {"Xi", 926},       {"Omicron", 927},  {"Pi", 928},
    {"Rho", 929},     {"Sigma", 931},   {"Tau", 932},      {"Upsilon", 933},  {"Phi", 934},
    {"Chi", 935},     {"Psi", 936},     {"Omega", 937},    {"alpha", 945},    {"beta", 946},
    {"gamma", 947},   {"delta", 948},   {"epsilon", 949},  {"zeta", 950},     {"eta", 951},
    {"theta", 952},   {"iota", 953},    {"kappa", 954},    {"lambda", 955},   {"mu", 956},
    {"nu", 957},      {"xi", 958},      {"omicron", 959},  {"pi", 960},       {"rho", 961},
    {"sigmaf", 962},  {"sigma", 963},   {"tau", 964},      {"upsilon", 965},  {"phi", 966},
    {"chi", 967},     {"psi", 968},     {"omega", 969},    {"thetasym", 977}, {"upsih", 978},
    {"piv", 982},     {"ensp", 8194},   {"emsp", 8195},    {"thinsp", 8201},  {"zwnj", 8204},
    {"zwj", 8205},    {"lrm", 8206},    {"rlm", 8207},     {"ndash", 8211},   {"mdash", 8212},
    {"lsquo", 8216},  {"rsquo", 8217},  {"sbquo", 8218},   {"ldquo", 8220},   {"rdquo", 8221},
    {"bdquo", 8222},  {"Dagger", 8225}, {"dagger", 8224},  {"bull", 8226},    {"hellip", 8230},
    {"permil", 8240}, {"Prime", 8243},  {"prime", 8242},   {"lsaquo", 8249},  {"rsaquo", 8250},
    {"oline", 8254},  {"frasl", 8260},  {"euro", 8364},    {"image", 8465},   {"weierp", 8472},
    {"real", 8476},   {"trade", 8482},  {"alefsym", 8501}, {"larr", 8592},    {"uarr", 8593},
    {"rarr", 8594},   {"darr", 8595},   {"harr", 8596},    {"crarr", 8629},   {"lArr", 8656},
    {"uArr", 8657},   {"rArr", 8658},   {"dArr", 8659},    {"hArr", 8660},    {"forall", 8704},
    {"part", 8706},   {"exist", 8707},  {"empty", 8709},   {"nabla", 8711},   {"isin", 8712},
    {"notin", 8713},  {"ni", 8715},     {"prod", 8719},    {"sum", 8721},     {"minus", 8722},
    {"lowast", 8727}, {"radic", 8730},  {"prop", 8733},    {"infin", 8734},   {"ang", 8736},
    {"and", 8743},    {"or", 8744},     {"cap", 8745},     {"cup", 8746},     {"int", 8747},
    {"there4", 8756}, {"sim", 8764},    {"cong", 8773},    {"asymp", 8776},   {"ne", 8800},
    {"equiv", 8801},  {"le", 8804},     {"ge", 8805},      {"sub", 8834},     {"sup", 8835},
    {"nsub", 8836},   {"sube", 8838},   {"supe", 8839},    {"oplus", 8853},   {"otimes", 8855},
    {"perp", 8869},   {"sdot", 8901},   {"lceil", 8968},   {"rceil", 8969},   {"lfloor", 8970},
    {"rfloor", 8971}, {"lang", 9001},   {"rang", 9002},    {"loz", 9674},     {"spades", 9824},
    {"clubs", 9827},  {"hearts", 9829}, {"diams", 9830},
};

constexpr int ENTITY_BUCKETS = 130;

unsigned char Lower(unsigned char c)
{
    // Only ASCII letters change; bytes of 0x80 and above pass unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

int BucketOf(std::string_view name)
{
    // Upper- and lower-case spellings sum alike, so they always share a bucket: "lt" and "LT" both
    // give 108 + 116 = 224, bucket 94.
    unsigned sum = 0;
    for (char c : name)
        sum += Lower(static_cast<unsigned char>(c));
    return static_cast<int>(sum % ENTITY_BUCKETS);
}

// Entities by bucket (byte sum of the lower-cased name), each bucket in table order.
struct EntityBuckets
{
    EntityBuckets()
    {
        for (const Entity& entity : ENTITIES)
            buckets[BucketOf(entity.name)].push_back(&entity);
        auto hasCapital = [](const Entity* entity) {
            for (const char* c = entity->name; *c; ++c) {
                if (*c >= 'A' && *c <= 'Z')
                    return true;
            }
            return false;
        };
        // Moving names with a capital to the front of each bucket, in stable order, makes the
        // case-ignoring pass of LookUpEntity prefer them.
        for (auto& bucket : buckets)
            std::stable_partition(bucket.begin(), bucket.end(), hasCapital);
    }
    std::array<std::vector<const Entity*>, ENTITY_BUCKETS> buckets;
};

// The code point of a named reference, 0 when the name is not known. An exact match wins; otherwise the first
// entry that equals the name ignoring letter case.
uint32_t LookUpEntity(std::string_view name)
{
    // Built once, on the first lookup; initialization of a function-local static is thread-safe.
    static const EntityBuckets s_table;
    const auto& bucket = s_table.buckets[BucketOf(name)];
    // The exact pass comes first, so "dagger" yields 8224 although "Dagger" precedes it in the
    // bucket.
    for (const Entity* entity : bucket) {
        if (std::strlen(entity->name) == name.size() &&
            std::memcmp(entity->name, name.data(), name.size()) == 0)
            return entity->code;
    }
    // Ignoring case, "DAGGER" yields 8225 from "Dagger", and "AMP" yields 38 from "amp".
    for (const Entity* entity : bucket) {
        if (std::strlen(entity->name) != name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = Lower(static_cast<unsigned char>(entity->name[i])) ==
                   Lower(static_cast<unsigned char>(name[i]));
        if (same)
            return entity->code;
    }
    return 0;
}

// The value of a numeric reference ("#65", "#x41"), read the way strtol reads it; 0 when there is none.
long NumericReference(std::string_view name)
{
    // name begins with '#' and holds at most 9 bytes.
    char digits[16] = {};
    int base = 10;
    size_t from = 1;
    if (name.size() > 1 && (name[1] == 'x' || name[1] == 'X')) {
        base = 16;
        from = 2;
    }
    std::string_view rest = name.substr(from);
    // The zero-filled buffer ends the copied digits for strtol. "#65" and "#x41" give 65, "#12ab"
    // stops at 12, and "#" or "#x" give 0; strtol also takes a sign, so "#-5" gives -5, which the
    // caller rejects.
    std::memcpy(digits, rest.data(), rest.size());
    return std::strtol(digits, nullptr, base);
}

void AppendUtf8(std::string& out, uint32_t code)
{
    // 233 becomes 0xC3 0xA9, from 0xC0 | (233 >> 6) and 0x80 | (233 & 0x3F); the only caller
    // passes values up to 0x10FFFF, surrogates excluded.
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Store, files and parser

CXmlDocument::CXmlDocument()
{
    // Leaves an empty text with only the document node, so the cursor and node storage are usable
    // before any load.
    SetDocumentText({});
}

CXmlDocument::~CXmlDocument() = default;

void CXmlDocument::LoadFile(const std::string& path)
{
    std::string text;
    // On a failed read the current text and nodes stay as they were.
    if (!ReadTextFile(path, text))
        return;
    m_text = std::move(text);
    Parse();
}

bool CXmlDocument::SaveFile(const std::string& path) const
{
    // Writes m_text as it stands; edits change m_text directly, so there is no separate
    // serialization step.
    return WriteTextFile(path, m_text);
}

void CXmlDocument::SetDocumentText(std::string_view text)
{
    // Text over MAX_TEXT_LENGTH is not truncated but replaced by an empty document.
    if (static_cast<int64_t>(text.size()) > MAX_TEXT_LENGTH)
        m_text.clear();
    else
        m_text.assign(text);
    Parse();
}

bool CXmlDocument::ReadTextFile(const std::string& path, std::string& text)
{
    std::string contents;
    if (!CFileHandle::ReadWholeFile(path, contents, MAX_TEXT_LENGTH))
        return false;
    // Room for later edits without moving the text.
    size_t size = contents.size();
    // About 2% spare capacity: a 10000-byte file reserves 10201 bytes.
    size_t room = size + size / 100;
    contents.reserve(room + room / 100);
    text = std::move(contents);
    return true;
}

bool CXmlDocument::WriteTextFile(const std::string& path, const std::string& text)
{
    return CFileHandle::SaveAtomically(path, text);
}

bool CXmlDocument::ReserveNodes(int32_t count)
{
    // Zero asks for half again the node count: 1000 nodes request 1500.
    if (count == 0)
        count = m_nodeCount + m_nodeCount / 2;
    if (m_nodeCapacity >= count)
        return true;
    // last and newLast are the segments holding the last slot now allocated and the last slot
    // requested.
    int32_t last = m_nodeCapacity > 0 ? (m_nodeCapacity - 1) >> SEGMENT_SHIFT : 0;
    int32_t newLast = (count - 1) >> SEGMENT_SHIFT;
    // At most one segment is added per call.
    if (newLast > last + 1) {
        // Capacity 1000 asked for 200000 stops at 131072, two full segments, so a call may end
        // below count; NewNode grows again whenever it fills.
        newLast = last + 1;
        count = (last + 2) * SEGMENT_SIZE;
    }
    if (newLast >= static_cast<int32_t>(m_segments.size()))
        m_segments.resize(static_cast<size_t>(2 * newLast + 4));

    int32_t lastHeld = m_nodeCapacity - last * SEGMENT_SIZE;
    auto regrow = [this](int32_t segment, int32_t held, int32_t size) {
        // New slots are value-initialized and held nodes copied bytewise into the new block, which
        // replaces the old one, so references into that segment do not survive a call.
        std::unique_ptr<XmlNode[]> block(new XmlNode[static_cast<size_t>(size)]());
        if (held > 0)
            std::memcpy(block.get(), m_segments[segment].get(), sizeof(XmlNode) * static_cast<size_t>(held));
        m_segments[segment] = std::move(block);
    };
    // A segment left behind is first filled out to 65536 slots, so only the final segment can be
    // partial.
    if (newLast > last && lastHeld < SEGMENT_SIZE)
        regrow(last, lastHeld, SEGMENT_SIZE);
    // Growing capacity 1000 to 1500 reallocates segment 0 at 1500 slots, copying the 1000 held.
    regrow(newLast, newLast == last ? lastHeld : 0, count - newLast * SEGMENT_SIZE);
    m_nodeCapacity = count;
    return true;
}

bool CXmlDocument::IsNode(int32_t index) const
{
    // Index 0, the document node, and unallocated slots are never nodes.
    if (index <= 0 || index >= m_nodeCount)
        return false;
    // RemoveNode flags only the removed subtree's root, so each ancestor up to the document node
    // is checked.
    for (int32_t n = index; n; n = Node(n).parent) {
        if (Node(n).flags & NODE_REMOVED)
            return false;
    }
    return true;
}

int32_t CXmlDocument::NewNode()
{
    if (m_nodeCount >= m_nodeCapacity)
        ReserveNodes(0);
    int32_t node = m_nodeCount++;
    // The slot is reset because Parse lowers m_nodeCount but leaves old nodes in the segments.
    Node(node) = XmlNode{};
    return node;
}

void CXmlDocument::Parse()
{
    m_parentPos = m_currentPos = m_childPos = 0;
    // Node 0 is the document and every earlier node is discarded; capacity is estimated at one
    // node per 64 bytes plus 8, so 6400 bytes reserve 108.
    m_nodeCount = 1;
    ReserveNodes(static_cast<int32_t>(m_text.size() / 64 + 8));
    Node(0) = XmlNode{};
    if (!m_text.empty()) {
        XmlScanState state;
        // NextToken finds the end of the text at its terminating zero byte, so scanning also stops
        // at any zero byte inside the text.
        state.text = m_text.c_str();
        int32_t first = BuildNodes(0, state);
        Node(0).length = static_cast<int32_t>(m_text.size());
        if (first)
            Node(0).firstChild = first;
    }
    m_parentPos = m_currentPos = m_childPos = 0;
}

int32_t CXmlDocument::NextToken(XmlScanState& state, XmlToken& token) const
{
    enum
    {
        MODE_NONE,
        MODE_A, // after '<'
        MODE_B, // after "<!"
        MODE_C, // after "<!-"
        MODE_D, // after "<!["
        MODE_W  // white space so far
    };
    const auto* s = reinterpret_cast<const unsigned char*>(state.text);
    const int32_t start = state.position;
    token.kind = TOKEN_ERROR;
    token.start = start;
    token.length = 0;
    token.flags = 0;
    token.name.clear();
    if (s[start] == 0) {
        token.kind = TOKEN_END;
        return TOKEN_END;
    }

    int32_t kind = TOKEN_ERROR;
    const char* terminator = nullptr;
    int32_t terminatorLength = 0;
    int mode = MODE_NONE;
    bool doctype = false;
    int32_t nameStart = -1;
    unsigned char last = 0;
    unsigned char secondLast = 0;
    unsigned char quote = 0;
    bool afterEquals = false;
    int32_t end = start;
    bool done = false;
    auto expect = [&](int32_t newKind, const char* newTerminator) {
        kind = newKind;
        terminator = newTerminator;
        terminatorLength = static_cast<int32_t>(std::strlen(newTerminator));
    };

    for (int32_t p = start;; ++p) {
        unsigned char c = s[p];
        // Input ending inside a tag, comment, declaration or instruction yields TOKEN_ERROR over
        // the rest; only text and white space can end at the end of input.
        if (c == 0) {
            end = p - 1;
            if (kind != TOKEN_TEXT && kind != TOKEN_WHITESPACE)
                kind = TOKEN_ERROR;
            break;
        }
        // A name runs to white space, '/' or '>'; that byte is then handled below like any other.
        if (nameStart >= 0) {
            if (!IsSpace(c) && c != '/' && c != '>')
                continue;
            if (kind == TOKEN_END_TAG) {
                state.endNameFirst = nameStart;
                state.endNameLast = p - 1;
            } else {
                token.name.assign(state.text + nameStart, static_cast<size_t>(p - nameStart));
            }
            nameStart = -1;
            last = secondLast = 0;
        }

        if (terminator) {
            if (c == '>' && quote == 0) {
                bool cleared = false;
                // A '/' right before '>' marks an empty element only when preceded by nothing,
                // white space or a quote: "<a/>" and "<a x='1'/>" qualify, but "<a x=1/>" does
                // not, its '/' reading as part of the value.
                if (terminatorLength == 1) {
                    cleared = true;
                    if (kind == TOKEN_START_TAG && last == '/' &&
                        (secondLast == 0 || IsSpace(secondLast) || secondLast == '\'' || secondLast == '"'))
                        token.flags |= TOKEN_EMPTY_ELEMENT;
                } else if (p - start > terminatorLength &&
                           std::memcmp(s + p - (terminatorLength - 1), terminator, terminatorLength - 1) ==
                               0) {
                    // Longer terminators need their leading bytes right before '>': "<!-- a>b -->"
                    // ends only at the final '>'.
                    cleared = true;
                }
                if (cleared) {
                    terminator = nullptr;
                    // Inside a document type declaration, a finished inner declaration or comment
                    // does not end the token; scanning resumes until the declaration's own '>'.
                    if (!doctype) {
                        end = p;
                        break;
                    }
                    afterEquals = false;
                    last = secondLast = 0;
                }
                continue;
            }
            // A '<' ends text and error tokens before it, so that '<' begins the next token.
            if (c == '<' && (kind == TOKEN_TEXT || kind == TOKEN_ERROR)) {
                end = p - 1;
                break;
            }
            if (kind == TOKEN_START_TAG || kind == TOKEN_ERROR) {
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    // A quote opens a quoted value only after '=', so a stray quote as in "<a x
                    // 'y'>" cannot hide the closing '>'.
                    if (afterEquals) {
                        quote = c;
                        afterEquals = false;
                    }
                } else if (c == '=') {
                    // A second '=' in a row cancels the expectation of a value.
                    afterEquals = last != '=' && !afterEquals;
                } else if (afterEquals && !IsSpace(c)) {
                    afterEquals = false;
                }
                secondLast = last;
                last = c;
            } else if (kind == TOKEN_DOCTYPE) {
                // Inside the declaration, a quote of the other kind is ignored while one is open.
                if (c == '"' && quote != '\'')
                    quote = quote == '"' ? 0 : '"';
                else if (c == '\'' && quote != '"')
                    quote = quote == '\'' ? 0 : '\'';
            }
            continue;
        }

        switch (mode) {
        case MODE_A:
            mode = MODE_NONE;
            // A start tag begins with A-Z, '_', ':' or any byte from 0x61 up.
            if ((c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x61) {
                expect(TOKEN_START_TAG, ">");
                nameStart = p;
            } else if (c == '/') {
                expect(TOKEN_END_TAG, ">");
                nameStart = p + 1;
            } else if (c == '!') {
                mode = MODE_B;
            } else if (c == '?') {
                expect(TOKEN_PI, "?>");
                nameStart = p + 1;
            } else {
                expect(TOKEN_ERROR, ">");
            }
            break;
        case MODE_B:
            mode = MODE_NONE;
            // After "<!", "--" begins a comment, "[C" a CDATA section and 'D' a document type
            // declaration; inside one, 'E', 'A' or 'N' begins a markup declaration ended by '>'.
            // Anything else is an error up to '>'.
            if (c == '-')
                mode = MODE_C;
            else if (c == '[' && !doctype)
                mode = MODE_D;
            else if (c == 'D' && !doctype)
                doctype = true;
            else if (c == 'E' || c == 'A' || c == 'N')
                expect(TOKEN_DOCTYPE, ">");
            else
                expect(TOKEN_ERROR, ">");
            break;
        case MODE_C:
            mode = MODE_NONE;
            if (c == '-')
                expect(TOKEN_COMMENT, "-->");
            else
                expect(TOKEN_ERROR, ">");
            break;
        case MODE_D:
            mode = MODE_NONE;
            if (c == 'C')
                expect(TOKEN_CDATA, "]]>");
            else
                expect(TOKEN_ERROR, ">");
            break;
        case MODE_W:
            // A run of white space reaching '<' is a white-space token; any other byte turns it
            // into text.
            if (c == '<') {
                kind = TOKEN_WHITESPACE;
                end = p - 1;
                done = true;
            } else if (!IsSpace(c)) {
                mode = MODE_NONE;
                expect(TOKEN_TEXT, "<");
            }
            break;
        default:
            if (doctype) {
                // Inside the document type declaration: its own markup is read token by token.
                if (c == '<') {
                    mode = MODE_A;
                } else if (c == '>') {
                    kind = TOKEN_DOCTYPE;
                    end = p;
                    done = true;
                }
            } else if (c == '<') {
                mode = MODE_A;
            } else if (IsSpace(c)) {
                kind = TOKEN_WHITESPACE;
                mode = MODE_W;
            } else {
                expect(TOKEN_TEXT, "<");
            }
            break;
        }
        if (done)
            break;
    }

    token.kind = kind;
    token.length = end - start + 1;
    state.position = end + 1;
    return kind;
}

// Demotes an element with no end tag to its start tag alone and lifts its children into its
// parent's list right after it. In "<a><b><c/></a>", "</a>" closes b unended, and c becomes a's
// child following b.
void CXmlDocument::CloseUnended(int32_t node)
{
    XmlNode& x = Node(node);
    x.endTagLength = 0;
    x.flags |= NODE_UNENDED;
    x.length = x.startTagLength;
    int32_t first = x.firstChild;
    if (!first)
        return;
    // The element is the last child of its parent: its children follow it as siblings.
    int32_t lastChild = Node(first).previous;
    for (int32_t child = first; child; child = Node(child).next)
        Node(child).parent = x.parent;
    x.next = first;
    x.firstChild = 0;
    Node(first).flags &= ~static_cast<uint32_t>(NODE_FIRST_CHILD);
    Node(first).previous = node;
    // The parent's first child holds the back link to the last child, which is now the lifted last
    // child.
    Node(Node(x.parent).firstChild).previous = lastChild;
}

// Scans the whole text from position 0, attaches top-level elements under parent and returns the
// first node created, or 0. Open elements stay on a stack with their start token, whose name end
// tags are matched against. Text, comments, declarations, instructions and errors create no node.
int32_t CXmlDocument::BuildNodes(int32_t parent, XmlScanState& state)
{
    struct OpenElement
    {
        XmlToken token;
        int32_t node;
    };
    state.position = 0;
    std::vector<OpenElement> stack;
    stack.reserve(6);
    int32_t current = parent;
    int32_t first = 0;
    XmlToken token;
    for (;;) {
        int32_t kind = NextToken(state, token);
        if (kind == TOKEN_START_TAG) {
            int32_t n = NewNode();
            if (!first)
                first = n;
            XmlNode& node = Node(n);
            XmlNode& up = Node(current);
            node.parent = current;
            if (!up.firstChild) {
                up.firstChild = n;
                node.previous = n;
                node.flags = NODE_FIRST_CHILD;
            } else {
                // Appending uses the first child's back link to find the last child in constant
                // time.
                int32_t lastChild = Node(up.firstChild).previous;
                Node(lastChild).next = n;
                node.previous = lastChild;
                Node(up.firstChild).previous = n;
            }
            node.start = token.start;
            node.startTagLength = token.length;
            if (token.flags & TOKEN_EMPTY_ELEMENT) {
                node.length = token.length;
                node.endTagLength = 0;
            } else {
                if (stack.size() == stack.capacity())
                    stack.reserve(stack.size() * 2 + 6);
                stack.push_back({std::move(token), n});
                current = n;
            }
        } else if (kind == TOKEN_END_TAG) {
            const char* name = state.text + state.endNameFirst;
            size_t nameLength = static_cast<size_t>(state.endNameLast - state.endNameFirst + 1);
            // The innermost open element of that name wins, and an end tag matching none is
            // ignored. "</GameDesk>" closes "<GameDesk[2]>", because '[' may follow a matched
            // name.
            for (size_t level = stack.size(); level >= 1; --level) {
                if (!MatchBytes(name, nameLength, stack[level - 1].token.name))
                    continue;
                int32_t matched = stack[level - 1].node;
                Node(matched).length = token.start + token.length - Node(matched).start;
                Node(matched).endTagLength = token.length;
                // Elements opened inside it and still open are closed unended, innermost first.
                for (size_t above = stack.size(); above > level; --above)
                    CloseUnended(stack[above - 1].node);
                current = Node(matched).parent;
                stack.resize(level - 1);
                break;
            }
        } else if (kind == TOKEN_END) {
            // Closing innermost first lets children lifted out of one demoted element be lifted
            // again by an enclosing one.
            for (size_t level = stack.size(); level >= 1; --level)
                CloseUnended(stack[level - 1].node);
            break;
        }
    }
    return first;
}

// ---------------------------------------------------------------------------------------------------------
// Navigation and reading

int32_t CXmlDocument::FindNextElement(int32_t parent, int32_t after, std::string_view name) const
{
    // An after of 0 starts at the parent's first child; an empty name accepts the first candidate,
    // which is 0 when there is none.
    int32_t candidate = after ? Node(after).next : Node(parent).firstChild;
    if (name.empty())
        return candidate;
    for (; candidate; candidate = Node(candidate).next) {
        // A wanted "GameDesk[2]" matches the first "GameDesk"; the bracket does not count
        // elements.
        if (MatchName(ScanTagName(candidate), name))
            return candidate;
    }
    return 0;
}

CXmlDocument::NameRange CXmlDocument::ScanTagName(int32_t node) const
{
    auto isStop = [](unsigned char c) {
        return IsSpace(c) || c == '<' || c == '>' || c == '=' || c == '\\' || c == '/' || c == '?' ||
               c == '!';
    };
    const auto* s = reinterpret_cast<const unsigned char*>(m_text.c_str());
    int32_t size = static_cast<int32_t>(m_text.size());
    // White space after '<' is skipped, and a stop byte right there gives a one-byte name; "<Desk
    // id=1>" yields the four bytes of "Desk".
    int32_t p = Node(node).start + 1;
    while (p < size && IsSpace(s[p]))
        ++p;
    NameRange range;
    range.start = p;
    if (p >= size)
        return range;
    if (isStop(s[p])) {
        range.length = 1;
        return range;
    }
    int32_t q = p;
    while (q < size && s[q] != 0 && !isStop(s[q]))
        ++q;
    range.length = q - p;
    return range;
}

bool CXmlDocument::MatchName(NameRange range, std::string_view name) const
{
    return MatchBytes(m_text.data() + range.start, static_cast<size_t>(range.length), name);
}

// Walks the items of a start tag, which are bare words, '=' and quoted strings, the first word
// being the tag name. A later word matching name is the attribute, and the item after its '=' is
// its value; item includes any quotes, value excludes them. scanEnd is the end of the last item
// read.
CXmlDocument::AttributeScan CXmlDocument::FindAttribute(int32_t node, std::string_view name) const
{
    // The scan never leaves the start tag: its closing '>' is the limit, so neither a malformed attribute nor
    // an unterminated quote can reach into the text or the tags that follow.
    AttributeScan result;
    const XmlNode& element = Node(node);
    const char* s = m_text.data();
    int32_t limit = element.start + element.startTagLength - 1;
    int32_t p = element.start + 1;
    int32_t previousEnd = p;
    bool first = true;
    bool afterEquals = false;

    for (;;) {
        while (p < limit && IsSpace(static_cast<unsigned char>(s[p])))
            ++p;
        if (p >= limit || s[p] == '>') {
            if (afterEquals && result.found) {
                // "x=" right before the end of the tag: an empty value.
                result.hasValue = true;
                result.value = {p, 0};
                result.item = {p, 0};
            }
            break;
        }
        char c = s[p];
        if (c == '"' || c == '\'') {
            int32_t q = p + 1;
            while (q < limit && s[q] != c)
                ++q;
            NameRange value{p + 1, q - (p + 1)};
            int32_t itemEnd = q < limit ? q + 1 : limit;
            if (afterEquals) {
                if (result.found) {
                    result.hasValue = true;
                    result.value = value;
                    result.item = {p, itemEnd - p};
                    break;
                }
                afterEquals = false;
            } else if (result.found) {
                // A quoted string following a found name without '=' ends the scan with no value.
                break;
            }
            first = false;
            previousEnd = p = itemEnd;
            continue;
        }
        if (afterEquals) {
            int32_t q = p;
            while (q < limit && !IsSpace(static_cast<unsigned char>(s[q])) && s[q] != '>')
                ++q;
            if (result.found) {
                result.hasValue = true;
                result.value = {p, q - p};
                result.item = result.value;
                break;
            }
            afterEquals = false;
            first = false;
            previousEnd = p = q;
            continue;
        }
        if (c == '=') {
            afterEquals = true;
            first = false;
            previousEnd = p = p + 1;
            continue;
        }
        // '/' and '?' end the attributes, as in "/>" and "?>".
        if (c == '/' || c == '?')
            break;
        int32_t q = p;
        while (q < limit && s[q] != '=' && !IsSpace(static_cast<unsigned char>(s[q])) && s[q] != '>' &&
               s[q] != '/' && s[q] != '?')
            ++q;
        // The first word is the tag name and is never taken for an attribute; once the attribute
        // is found, a further word means it had no '='.
        if (!first) {
            if (result.found)
                break;
            if (MatchName(NameRange{p, q - p}, name)) {
                result.found = true;
                result.name = {p, q - p};
            }
        }
        first = false;
        previousEnd = p = q;
    }
    // A bare attribute such as "checked" in "<input checked>" reads as its own name.
    if (result.found && !result.hasValue)
        result.value = result.name;
    // In "<a b='1'/>" the scan stops at '/', with scanEnd just after "'1'", so a new attribute
    // lands before "/>".
    result.scanEnd = previousEnd;
    return result;
}

// Moves the cursor to the next matching sibling after current under parent; on failure the cursor
// stays as it was. Right after Parse, FindElement("root") searches the top-level elements.
bool CXmlDocument::FindElement(std::string_view name)
{
    int32_t found = FindNextElement(m_parentPos, m_currentPos, name);
    if (!found)
        return false;
    m_currentPos = found;
    m_parentPos = Node(found).parent;
    m_childPos = 0;
    return true;
}

bool CXmlDocument::FindChildElement(std::string_view name)
{
    if (!m_currentPos)
        FindElement();
    // Searches current's children after the child position; the parent positions are then reset
    // from the found node's links.
    int32_t found = FindNextElement(m_currentPos, m_childPos, name);
    if (!found)
        return false;
    m_childPos = found;
    m_currentPos = Node(found).parent;
    m_parentPos = Node(m_currentPos).parent;
    return true;
}

bool CXmlDocument::EnterElement()
{
    if (!m_currentPos)
        return false;
    // Descends: current becomes the parent and the child position current; a child position of 0
    // leaves no current, so the next FindElement starts at the first child.
    m_parentPos = m_currentPos;
    m_currentPos = m_childPos;
    m_childPos = 0;
    return true;
}

bool CXmlDocument::LeaveElement()
{
    // Ascends; fails at the top level, where the parent is the document node 0.
    if (!m_parentPos)
        return false;
    m_childPos = m_currentPos;
    m_currentPos = m_parentPos;
    m_parentPos = Node(m_parentPos).parent;
    return true;
}

std::string CXmlDocument::GetElementContent() const
{
    return GetNodeContent(m_currentPos);
}

std::string CXmlDocument::GetNodeContent(int node) const
{
    // The bytes between start and end tag, child markup included, come back unescaped:
    // "<a>x<b/></a>" gives "x<b/>". Empty, unended and removed elements give an empty string.
    if (!IsNode(node))
        return {};
    const XmlNode& element = Node(node);
    int32_t from = element.start + element.startTagLength;
    int32_t to = element.start + element.length - element.endTagLength;
    if (to <= from)
        return {};
    return UnescapeText(m_text.data() + from, to - from);
}

std::string CXmlDocument::GetAttribute(std::string_view name) const
{
    return GetNodeAttribute(m_currentPos, name);
}

std::string CXmlDocument::GetNodeAttribute(int node, std::string_view name) const
{
    // A missing attribute gives an empty string, as does an empty name.
    if (!IsNode(node) || !m_currentPos || name.empty())
        return {};
    AttributeScan scan = FindAttribute(node, name);
    if (!scan.found)
        return {};
    return UnescapeText(m_text.data() + scan.value.start, scan.value.length);
}

// Copies text while decoding named and numeric references to UTF-8: "&lt;" gives '<' and "&#x41;"
// gives 'A'.
std::string CXmlDocument::UnescapeText(const char* text, int length)
{
    std::string out;
    if (!text || length <= 0)
        return out;
    out.reserve(static_cast<size_t>(length));
    int i = 0;
    while (i < length) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c != '&') {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // A reference name: at most 9 bytes below 0x80 up to a ';' inside the range.
        int semicolon = -1;
        // The ';' may sit at most 10 bytes after '&', leaving a name of up to 9 bytes; a byte of
        // 0x80 or above ends the search.
        for (int k = 1; k <= 10 && i + k < length; ++k) {
            unsigned char d = static_cast<unsigned char>(text[i + k]);
            if (d == ';') {
                semicolon = i + k;
                break;
            }
            if (d >= 0x80)
                break;
        }
        long value = 0;
        if (semicolon > 0) {
            std::string_view name(text + i + 1, static_cast<size_t>(semicolon - i - 1));
            if (!name.empty() && name[0] == '#')
                value = NumericReference(name);
            else
                value = static_cast<long>(LookUpEntity(name));
        }
        // Values without a character (0, negative, surrogates, beyond U+10FFFF) leave the reference as
        // written.
        if (value <= 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            // Only the '&' is copied before scanning resumes, so "&a&lt;" yields "&a<": "a&lt" is
            // no name, but the later reference still decodes. "&#55296;", a surrogate, stays as
            // written.
            out.push_back('&');
            ++i;
            continue;
        }
        AppendUtf8(out, static_cast<uint32_t>(value));
        i = semicolon + 1;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// Editing

std::string CXmlDocument::EscapeText(std::string_view text, bool forAttribute)
{
    // '<', '&' and '>' are always escaped, quotes only for attribute values, which
    // SetNodeAttribute wraps in double quotes; "a<b" becomes "a&lt;b".
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\'':
            out += forAttribute ? "&apos;" : "'";
            break;
        case '"':
            out += forAttribute ? "&quot;" : "\"";
            break;
        default:
            out.push_back(c);
            break;
        }
    }
    return out;
}

void CXmlDocument::ReplaceText(int32_t position, int32_t oldLength, std::string_view newText)
{
    // Grows to half again the result plus 128 bytes, then 1% more, so repeated edits rarely
    // reallocate: a 1000-byte result reserves 1644. Only the text changes; callers shift node
    // offsets themselves.
    size_t result = m_text.size() - static_cast<size_t>(oldLength) + newText.size();
    if (m_text.capacity() < result) {
        size_t target = result + result / 2 + 128;
        m_text.reserve(target + target / 100);
    }
    m_text.replace(static_cast<size_t>(position), static_cast<size_t>(oldLength), newText);
}

void CXmlDocument::ShiftDescendants(int32_t root, int32_t delta)
{
    // Visits root's descendants in document order without recursion, climbing through parents
    // until the walk returns to root; root itself is not moved.
    int32_t n = Node(root).firstChild;
    while (n) {
        Node(n).start += delta;
        if (Node(n).firstChild) {
            n = Node(n).firstChild;
            continue;
        }
        while (n != root && !Node(n).next)
            n = Node(n).parent;
        if (n == root)
            break;
        n = Node(n).next;
    }
}

// Moves everything after an edit: the node's descendants unless skipped, then the following
// siblings of the node and of each ancestor with their subtrees, and each ancestor's length. The
// node's own start and length are left for the caller to set.
void CXmlDocument::ShiftOffsets(int32_t node, int32_t delta, bool skipChildren)
{
    if (!skipChildren)
        ShiftDescendants(node, delta);
    int32_t n = node;
    while (n) {
        for (int32_t sibling = Node(n).next; sibling; sibling = Node(sibling).next) {
            Node(sibling).start += delta;
            ShiftDescendants(sibling, delta);
        }
        n = Node(n).parent;
        // The edit lies inside every ancestor, the document node included.
        Node(n).length += delta;
    }
}

// Inserts node after the sibling after, or as first child when after is 0. It keeps the first
// child's previous link on the last child and NODE_FIRST_CHILD on the first child only; a lone
// child's previous link points at itself.
void CXmlDocument::LinkNode(int32_t parent, int32_t after, int32_t node)
{
    XmlNode& n = Node(node);
    XmlNode& up = Node(parent);
    n.parent = parent;
    if (after) {
        XmlNode& a = Node(after);
        n.flags &= ~static_cast<uint32_t>(NODE_FIRST_CHILD);
        n.next = a.next;
        if (n.next)
            Node(n.next).previous = node;
        else
            Node(up.firstChild).previous = node;
        a.next = node;
        n.previous = after;
        return;
    }
    n.flags |= NODE_FIRST_CHILD;
    if (up.firstChild) {
        XmlNode& f = Node(up.firstChild);
        n.next = up.firstChild;
        n.previous = f.previous;
        f.previous = node;
        f.flags &= ~static_cast<uint32_t>(NODE_FIRST_CHILD);
    } else {
        n.next = 0;
        n.previous = node;
    }
    up.firstChild = node;
}

// Detaches node from its parent's list and returns its previous sibling, or 0 when it was the
// first child; the node's own links are left untouched.
int32_t CXmlDocument::UnlinkNode(int32_t node)
{
    XmlNode& n = Node(node);
    XmlNode& up = Node(n.parent);
    if (n.flags & NODE_FIRST_CHILD) {
        up.firstChild = n.next;
        // The following sibling becomes first and inherits the flag and the back link to the last
        // child.
        if (n.next) {
            Node(n.next).previous = n.previous;
            Node(n.next).flags |= NODE_FIRST_CHILD;
        }
        return 0;
    }
    int32_t previous = n.previous;
    Node(previous).next = n.next;
    if (n.next)
        Node(n.next).previous = previous;
    else
        Node(up.firstChild).previous = previous;
    return previous;
}

// True when only white space lies between position and the next '<' or the end of the text; end
// then marks that point, and otherwise stays unchanged.
bool CXmlDocument::IsWhiteSpaceToTag(int32_t position, int32_t& end) const
{
    int32_t size = static_cast<int32_t>(m_text.size());
    int32_t p = position;
    while (p < size && IsSpace(static_cast<unsigned char>(m_text[p])))
        ++p;
    if (p < size && m_text[p] != '<')
        return false;
    end = p;
    return true;
}

// Puts markup into parent's content after the sibling after, or last when after is 0, appending
// "\r\n". A parent that is only a start tag, self-closed or unended, is rewritten into start and
// end tags; empty content and existing content take the markup as is. Returns the new element's
// start, the text written, the sibling to link after, and how many old bytes were replaced.
CXmlDocument::InsertResult CXmlDocument::InsertMarkup(int32_t parent, int32_t after, std::string markup)
{
    InsertResult result;
    XmlNode& p = Node(parent);
    bool closedEmpty = p.startTagLength == p.length;
    bool contentEmpty = p.length - p.endTagLength == p.startTagLength;
    bool unended = (p.flags & NODE_UNENDED) != 0;

    int32_t insert;
    if (after)
        insert = Node(after).start + Node(after).length;
    else if (closedEmpty)
        insert = p.start + p.startTagLength - (unended ? 0 : 1);
    else
        insert = p.start + p.length - p.endTagLength;
    if (!closedEmpty) {
        // The new element goes in front of the next tag, after the line break and indentation before it.
        int32_t end;
        if (IsWhiteSpaceToTag(insert, end))
            insert = end;
    }
    if (!after && p.firstChild)
        after = Node(p.firstChild).previous;
    // Two bytes of "\r\n" precede the new element when the parent had no content.
    int32_t start = (closedEmpty || contentEmpty) ? insert + 2 : insert;

    markup += "\r\n";
    if (closedEmpty) {
        std::string name = GetTagName(parent);
        markup = ">\r\n" + markup + "</" + name;
        if (unended) {
            // An unended "<p>" gets the same text before its '>', replacing nothing.
            ReplaceText(p.start + p.length - 1, 0, markup);
            p.flags &= ~static_cast<uint32_t>(NODE_UNENDED);
        } else {
            // "<p/>" gets its '/' replaced and becomes "<p>\r\n<c/>\r\n</p>": the new element
            // starts 5 bytes after the parent, the start tag shrinks by the '/', and replaced
            // counts it.
            ReplaceText(p.start + p.length - 2, 1, markup);
            p.startTagLength -= 1;
            result.replaced = 1;
        }
        p.endTagLength = static_cast<int32_t>(name.size()) + 3;
    } else if (contentEmpty) {
        markup = "\r\n" + markup;
        ReplaceText(p.start + p.startTagLength, 0, markup);
    } else {
        ReplaceText(insert, 0, markup);
    }
    result.position = start;
    result.markup = std::move(markup);
    result.after = after;
    return result;
}

int32_t CXmlDocument::RemoveNode(int32_t node)
{
    int32_t start = Node(node).start;
    int32_t end = start + Node(node).length;
    int32_t tagEnd;
    // Trailing white space up to the next tag goes too, so no blank line is left behind.
    if (IsWhiteSpaceToTag(end, tagEnd))
        end = tagEnd;
    ReplaceText(start, end - start, {});
    // The removed subtree's own offsets stay as they were, hence skipChildren.
    ShiftOffsets(node, -(end - start), true);
    int32_t previous = UnlinkNode(node);
    // Descendants are not flagged; IsNode finds them removed through this ancestor.
    Node(node).flags |= NODE_REMOVED;
    return previous;
}

std::string CXmlDocument::GetTagName(int32_t node) const
{
    NameRange range = ScanTagName(node);
    return m_text.substr(static_cast<size_t>(range.start), static_cast<size_t>(range.length));
}

// "<a=b>" is rejected, since '=' follows the scanned name "a".
bool CXmlDocument::HasClosableName(int32_t node) const
{
    // An end tag written for this element must close it: its tag name has to be well formed and end where
    // the parser ends it.
    NameRange range = ScanTagName(node);
    std::string_view name(m_text.data() + range.start, static_cast<size_t>(range.length));
    if (!IsWellFormedName(name))
        return false;
    unsigned char after = static_cast<unsigned char>(m_text[static_cast<size_t>(range.start + range.length)]);
    return IsSpace(after) || after == '/' || after == '>';
}

// The edited start tag is tokenized alone and must be a single start tag spanning it exactly. "<a
// x/>" parses as unended, since 'x' precedes the '/'; giving x a quoted value puts a quote there
// instead, which makes the tag empty.
bool CXmlDocument::KeepsElementForm(int32_t node, int32_t position, int32_t oldLength,
                                    std::string_view insert, bool& becomesEmpty) const
{
    // The start tag as the edit would leave it must still end at its own '>' and keep the element's form.
    // Only a malformed tag such as "<a x/>" can change: a quoted value after the bare name turns it into an
    // empty element, which is allowed only where the element had no end tag anyway.
    const XmlNode& element = Node(node);
    std::string tag =
        m_text.substr(static_cast<size_t>(element.start), static_cast<size_t>(element.startTagLength));
    tag.replace(static_cast<size_t>(position - element.start), static_cast<size_t>(oldLength), insert);
    XmlScanState state;
    state.text = tag.c_str();
    XmlToken token;
    if (NextToken(state, token) != TOKEN_START_TAG || token.length != static_cast<int32_t>(tag.size()))
        return false;
    bool empty = (token.flags & TOKEN_EMPTY_ELEMENT) != 0;
    bool unended = (element.flags & NODE_UNENDED) != 0;
    bool wasEmpty = element.endTagLength == 0 && !unended;
    becomesEmpty = empty && unended;
    return empty == wasEmpty || becomesEmpty;
}

// Adds a child under current after the child position and makes it the child position, so repeated
// calls add elements in order. A non-empty text gives "<name>text</name>", with a start tag of
// name + 2 and an end tag of name + 3 bytes; an empty one gives "<name/>", name + 3.
bool CXmlDocument::AddChildElement(std::string_view name, std::string_view text)
{
    // The current element's own name must be closable, since InsertMarkup may write its end tag.
    if (!m_currentPos || !IsWellFormedName(name) || !HasClosableName(m_currentPos))
        return false;
    std::string markup = "<";
    markup += name;
    int32_t nameLength = static_cast<int32_t>(name.size());
    int32_t startTagLength;
    int32_t endTagLength;
    if (!text.empty()) {
        markup += ">";
        markup += EscapeText(text, false);
        markup += "</";
        markup += name;
        markup += ">";
        startTagLength = nameLength + 2;
        endTagLength = nameLength + 3;
    } else {
        markup += "/>";
        startTagLength = nameLength + 3;
        endTagLength = 0;
    }
    if (static_cast<int64_t>(m_text.size() + 2 * markup.size()) + 16 > MAX_TEXT_LENGTH)
        return false;
    int32_t length = static_cast<int32_t>(markup.size());

    // NewNode runs before any node reference is taken, because growing storage can replace a
    // segment's block.
    int32_t node = NewNode();
    InsertResult inserted = InsertMarkup(m_currentPos, m_childPos, std::move(markup));
    XmlNode& n = Node(node);
    n.start = inserted.position;
    n.length = length;
    n.startTagLength = startTagLength;
    n.endTagLength = endTagLength;
    n.firstChild = 0;
    n.flags = 0;
    LinkNode(m_currentPos, inserted.after, node);
    // The new node's start is already final, so only what follows it and the ancestors' lengths
    // move, less the byte a self-closed parent lost.
    ShiftOffsets(node, static_cast<int32_t>(inserted.markup.size()) - inserted.replaced, false);
    m_childPos = node;
    return true;
}

// Replaces an existing value together with its quotes, adds "=" and a quoted value after a bare
// name, or inserts a new attribute at scanEnd. In "<a x=5>", setting x to "a&b" replaces 5 with
// "a&amp;b" in double quotes.
bool CXmlDocument::SetNodeAttribute(int node, std::string_view name, std::string_view value)
{
    if (!IsNode(node) || !m_currentPos || !IsWellFormedName(name))
        return false;
    std::string quoted(1, '"');
    quoted += EscapeText(value, true);
    quoted += '"';
    AttributeScan scan = FindAttribute(node, name);
    int32_t position;
    int32_t oldLength = 0;
    std::string insert;
    if (scan.found && scan.hasValue) {
        position = scan.item.start;
        oldLength = scan.item.length;
        insert = std::move(quoted);
    } else if (scan.found) {
        position = scan.name.start + scan.name.length;
        insert = "=" + quoted;
    } else {
        position = scan.scanEnd;
        insert = " ";
        insert += name;
        insert += "=";
        insert += quoted;
    }
    if (static_cast<int64_t>(m_text.size() + insert.size()) + 16 > MAX_TEXT_LENGTH)
        return false;
    bool becomesEmpty = false;
    // The form check runs before any change, so a refused edit leaves text and nodes untouched.
    if (!KeepsElementForm(node, position, oldLength, insert, becomesEmpty))
        return false;
    ReplaceText(position, oldLength, insert);
    int32_t diff = static_cast<int32_t>(insert.size()) - oldLength;
    Node(node).startTagLength += diff;
    Node(node).length += diff;
    // A former unended element now closed by "/>" keeps its length equal to its start tag, as both
    // grew by diff.
    if (becomesEmpty)
        Node(node).flags &= ~static_cast<uint32_t>(NODE_UNENDED);
    // The edit lies inside the node's start tag, so its start stays while its descendants move.
    ShiftOffsets(node, diff, false);
    return true;
}

bool CXmlDocument::SetNodeAttributeInt(int node, std::string_view name, int number)
{
    return SetNodeAttribute(node, name, std::to_string(number));
}

bool CXmlDocument::RemoveChildElement()
{
    if (!m_childPos)
        return false;
    // The child position falls back to the previous sibling, or 0, so the next FindChildElement
    // resumes with the element that followed the removed one.
    m_childPos = RemoveNode(m_childPos);
    return true;
}
