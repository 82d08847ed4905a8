#include "XMLDoc.h"

#include "platform/CodePage.h"
#include "platform/FileReplace.h"
#include "platform/Files.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Parse options: no DOCTYPE processing beyond skipping it, so no entity is ever expanded.
constexpr unsigned kParseOptions = pugi::parse_default & ~pugi::parse_doctype;
// Files are rewritten after changes: comments a user wrote into them must survive.
constexpr unsigned kFileParseOptions = kParseOptions | pugi::parse_comments;

// The first element on a level deeper than kMaxXMLDepth (the root element's is 1), or an empty
// node; the tree is walked without recursion.
pugi::xml_node FirstTooDeep(const pugi::xml_document& ADoc) {
    std::size_t level = 1; // the root element's
    pugi::xml_node node = ADoc.first_child();
    while (node) {
        if (node.type() == pugi::node_element && level > kMaxXMLDepth) return node;
        if (const pugi::xml_node child = node.first_child()) {
            node = child;
            ++level;
            continue;
        }
        while (!node.next_sibling()) {
            node = node.parent();
            --level;
            if (node == ADoc) return {};
        }
        node = node.next_sibling();
    }
    return {};
}

void Parse(pugi::xml_document& doc, const void* data, std::size_t size, pugi::xml_encoding enc,
           unsigned options = kParseOptions) {
    // Parsed as a fragment, so that text and further elements beside the root show: a document
    // has exactly one root element and nothing but markup around it.
    pugi::xml_parse_result r = doc.load_buffer(data, size, options | pugi::parse_fragment, enc);
    if (!r) {
        doc.reset();
        throw EXMLError(std::string("XML: ") + r.description() + " (offset " +
                        std::to_string(r.offset) + ")");
    }
    int elements = 0;
    for (pugi::xml_node child : doc.children()) {
        if (child.type() == pugi::node_element) ++elements;
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            doc.reset();
            throw EXMLError("XML: text outside the root element");
        }
    }
    if (elements != 1) {
        doc.reset();
        throw EXMLError(elements == 0 ? "XML: no root element" : "XML: more than one root element");
    }
    if (const pugi::xml_node deep = FirstTooDeep(doc)) {
        // Offsets count bytes of the text only where the parser read it as UTF-8 unchanged.
        const std::ptrdiff_t offset = deep.offset_debug();
        std::string where;
        if (r.encoding == pugi::encoding_utf8 && offset >= 0 &&
            static_cast<std::size_t>(offset) <= size) {
            const char* text = static_cast<const char*>(data);
            where = " (line " + std::to_string(1 + std::count(text, text + offset, '\n')) + ")";
        }
        doc.reset();
        throw EXMLTooDeep("XML: elements nested deeper than " + std::to_string(kMaxXMLDepth) +
                          " levels" + where);
    }
}

// The encoding named in the XML declaration at the start of 8-bit text, or empty.
std::string DeclaredEncoding(std::string_view text) {
    if (text.substr(0, 5) != "<?xml") return {};
    std::string_view decl = text.substr(0, text.find("?>"));
    std::size_t pos = decl.find("encoding");
    if (pos == std::string_view::npos) return {};
    pos = decl.find_first_of("\"'", pos);
    if (pos == std::string_view::npos) return {};
    const char quote = decl[pos];
    std::size_t end = decl.find(quote, pos + 1);
    if (end == std::string_view::npos) return {};
    return std::string(decl.substr(pos + 1, end - pos - 1));
}

bool IsUtf8Name(const std::string& enc) {
    return enc.empty() || SameName(enc, "utf-8") || SameName(enc, "utf8");
}

std::string ToUtf8(const std::string& bytes, const std::string& encoding) {
    std::string out;
    switch (platform::CharsetToUtf8(bytes, encoding, &out)) {
    case platform::CharsetConversion::Done:
        return out;
    case platform::CharsetConversion::UnknownCharset:
        throw EXMLError("XML: unknown encoding \"" + encoding + "\"");
    case platform::CharsetConversion::InvalidText:
        break;
    }
    throw EXMLError("XML: text is not in the encoding \"" + encoding + "\"");
}

} // namespace

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

std::string_view LocalName(const pugi::xml_node& ANode) {
    std::string_view name = ANode.name();
    std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool IsElementNamed(const pugi::xml_node& ANode, std::string_view AName) {
    return ANode.type() == pugi::node_element && SameName(LocalName(ANode), AName);
}

pugi::xml_node ChildByName(const pugi::xml_node& AParent, std::string_view AName) {
    for (pugi::xml_node child : AParent.children())
        if (IsElementNamed(child, AName)) return child;
    return {};
}

std::string NodeText(const pugi::xml_node& ANode) {
    std::string text;
    for (pugi::xml_node child : ANode.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    return text;
}

void SetNodeText(pugi::xml_node ANode, const std::string& AText) {
    while (ANode.first_child())
        ANode.remove_child(ANode.first_child());
    if (!AText.empty()) ANode.append_child(pugi::node_pcdata).set_value(AText.c_str());
}

void TXMLDoc::Deactivate() {
    FDoc.reset();
    FActive = false;
}

void TXMLDoc::New() {
    FDoc.reset();
    FActive = true;
}

void TXMLDoc::LoadFromXML(std::string_view AText) {
    Deactivate();
    Parse(FDoc, AText.data(), AText.size(), pugi::encoding_utf8);
    FActive = true;
}

void TXMLDoc::LoadFromFile(const std::string& AFileName) {
    Deactivate();
    std::ifstream in(platform::PathFromUtf8(AFileName), std::ios::binary);
    if (!in) throw EXMLError("cannot open \"" + AFileName + "\"");
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw EXMLError("cannot read \"" + AFileName + "\"");
    const std::string bytes = ss.str();
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    const bool bom =
        (bytes.size() >= 2 && ((u[0] == 0xFE && u[1] == 0xFF) || (u[0] == 0xFF && u[1] == 0xFE))) ||
        (bytes.size() >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF);
    const std::string declared = bom ? std::string() : DeclaredEncoding(bytes);
    if (bom || IsUtf8Name(declared) || SameName(declared, "utf-16"))
        Parse(FDoc, bytes.data(), bytes.size(), pugi::encoding_auto, kFileParseOptions);
    else {
        const std::string utf8 = ToUtf8(bytes, declared);
        Parse(FDoc, utf8.data(), utf8.size(), pugi::encoding_utf8, kFileParseOptions);
    }
    FActive = true;
}

void TXMLDoc::SaveToFile(const std::string& AFileName) {
    if (AFileName.empty()) throw EXMLError("no file name");
    // The declaration must name what is written.
    pugi::xml_node decl = FDoc.first_child();
    if (decl.type() != pugi::node_declaration) decl = FDoc.prepend_child(pugi::node_declaration);
    decl.remove_attributes();
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";

    // The whole text first: a failure here leaves the file as it is. Every line is indented by
    // its depth, which the loads bound: the text stays proportional to the document.
    std::ostringstream text;
    FDoc.save(text, "  ", pugi::format_indent, pugi::encoding_utf8);
    const std::string content = text.str();

    try {
        platform::ReplaceFileContent(AFileName, content);
    } catch (const platform::FileReplaceError& e) {
        throw EXMLError("cannot write \"" + AFileName + "\": " + e.what());
    }
}
