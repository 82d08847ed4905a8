// Types shared by the core and the configuration library: log levels and the protocol hook,
// the server mode, and the list of numbered, named objects of a controller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum TLogLevelType : int {
    lltCritical = 0,
    lltError = 1,
    lltWarning = 2,
    lltNotice = 3,
    lltInfo = 4,
    lltDebug = 5,
};

// Display names of the log levels, indexed by TLogLevelType.
inline constexpr const char* kLogLevelNames[] = {"Critical", "Error", "Warning",
                                                 "Notice",   "Info",  "Debug"};

// The protocol hook: a level and a text.
using TLogMsg = std::function<void(TLogLevelType ALogLevel, const std::string& AMsg)>;

enum TVELXServerModeType : int {
    osmFile = 0,       // the system tells the server its data directory
    osmWebservice = 1, // it does not
};

class TMavoElementList;

// A numbered, named object of one controller, known to the server, to the simulator or to both.
class TMavoElement {
  public:
    TMavoElement(TMavoElementList* AOwner, uint32_t ANr, std::string AName);

    uint32_t Nr() const { return FNr; }
    const std::string& Name() const { return FName; }
    int32_t IxMavo() const { return FIxMavo; }
    void SetIxMavo(int32_t v) { FIxMavo = v; }
    int32_t IxVissim() const { return FIxVissim; }
    void SetIxVissim(int32_t v) { FIxVissim = v; }
    int16_t ElementType() const { return FElementType; }
    void SetElementType(int16_t v) { FElementType = v; }
    const std::string& Comment() const { return FComment; }
    void SetComment(std::string v) { FComment = std::move(v); }
    // Position in the owner (of the first element with this number), -1 when there is none.
    int MavoIx() const;

  private:
    TMavoElementList* FOwner;
    uint32_t FNr;
    std::string FName;
    int32_t FIxMavo = -1;
    int32_t FIxVissim = -1;
    int16_t FElementType = -1;
    std::string FComment;
};

// Owning list of elements; look-ups return the first match.
class TMavoElementList {
  public:
    TMavoElement* AddObj(uint32_t ANr, const std::string& AName);
    int Count() const { return static_cast<int>(FItems.size()); }
    TMavoElement* GetMavoElement(int ix) const;
    void SetMavoElement(int ix, std::unique_ptr<TMavoElement> Value);
    void Delete(int ix);
    void Clear() { FItems.clear(); }

    int IndexByNr(uint32_t ANr) const;
    TMavoElement* MavoElementByNr(uint32_t ANr) const;
    // Names compare without regard to case of the letters A-Z only.
    int IndexByName(const std::string& AName) const;
    TMavoElement* MavoElementByName(const std::string& AName) const;
    int32_t NrByName(const std::string& AName) const;
    std::string NameByNr(uint32_t ANr) const;

  private:
    std::vector<std::unique_ptr<TMavoElement>> FItems;
};
