// The persisted preferences of the operator panel and their one-line settings string, as the
// configuration file keeps it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Checked state of the modification items of a check list; the panel's list implements it.
class IModifItems {
  public:
    virtual ~IModifItems() = default;
    virtual int Count() const = 0;
    virtual bool Checked(int AIndex) const = 0; // a grayed item is not checked
    virtual void SetChecked(int AIndex, bool AChecked) = 0;
};

using TModifsArray = std::array<bool, 3>;

class TBTProps {
  public:
    static constexpr int32_t kCurrentVersion = 104;

    // The settings string of the current field values.
    std::string GetSettings() const;
    // Reads a settings string of any known version; missing or malformed parts take defaults.
    void SetSettings(const std::string& AValue) noexcept;

    // Items 0..2 of the list get the checked state of FModifs; missing items are skipped.
    void GetModifs(IModifItems& AList) const noexcept;
    // FModifs from the checked state of items 0..2; missing items are skipped.
    void SetModifs(const IModifItems& AList) noexcept;

    int32_t FVersion = kCurrentVersion;
    std::string FFormPos;
    int32_t FIxLogLevel = 4;
    int32_t FTimeOut = 60000;
    bool FStayOnTop = true;
    bool FShowError = false;
    bool FSaveProtokoll = true;
    std::string FProtokollFileName;
    bool FVELXServer = false;
    int32_t FIxSC = 0;
    int32_t FIxSZPWunsch = -1;
    int32_t FIxKoordiniert = 0;
    int32_t FIxEbene = 1;
    TModifsArray FModifs{false, false, false};
};
