// The client's XML document: replies and configuration files are loaded into it, read, changed
// and saved. External entities are never resolved.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

class EXMLError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Elements may nest this deep in any document the client reads; the configuration file needs
// three levels, a server's fault document six. A deeper document is refused as a whole: it is no
// file or answer of this system, writing it back would indent each line by its depth, and code
// that walks such a tree recursively could overflow the stack of the simulator's process.
inline constexpr std::size_t kMaxXMLDepth = 64;

// A document refused for its depth: well-formed, but not to be read nor replaced.
class EXMLTooDeep : public EXMLError {
  public:
    using EXMLError::EXMLError;
};

class TXMLDoc {
  public:
    bool Active() const { return FActive; }
    // Drops the document: nothing is loaded afterwards.
    void Deactivate();
    // Parses a text (UTF-8) and activates the document; throws EXMLError when it is no XML, and
    // EXMLTooDeep when its elements nest deeper than kMaxXMLDepth.
    void LoadFromXML(std::string_view AText);
    // Reads a file in the encoding its byte-order mark or declaration names (UTF-8 when none
    // does); throws EXMLError when the file cannot be read or is no XML, and EXMLTooDeep when its
    // elements nest deeper than kMaxXMLDepth.
    void LoadFromFile(const std::string& AFileName);
    // Starts a new, empty, active document.
    void New();
    // Writes the document as UTF-8 with an XML declaration, one element per line. The file is
    // replaced only once the whole text has been written; throws EXMLError on failure.
    void SaveToFile(const std::string& AFileName);

    pugi::xml_document& Document() { return FDoc; }
    // The root element, or an empty node.
    pugi::xml_node DocumentElement() const { return FDoc.document_element(); }

  private:
    pugi::xml_document FDoc;
    bool FActive = false;
};

// Element names compare without regard to ASCII case.
bool SameName(std::string_view a, std::string_view b);
// The name without a namespace prefix.
std::string_view LocalName(const pugi::xml_node& ANode);
// Whether the node is an element whose local name matches without regard to ASCII case.
bool IsElementNamed(const pugi::xml_node& ANode, std::string_view AName);
// The first child element whose local name matches without regard to ASCII case, or an empty node.
pugi::xml_node ChildByName(const pugi::xml_node& AParent, std::string_view AName);
// The element's text (its text and CDATA children joined); empty when it has none.
std::string NodeText(const pugi::xml_node& ANode);
// Replaces the element's content by one text (no child when the text is empty).
void SetNodeText(pugi::xml_node ANode, const std::string& AText);
