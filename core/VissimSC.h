// The coupled controllers of one loaded core: the controller list, the controllers, and the
// small lists they are built from (values exchanged with the server each step, a detector's
// sorted event times, the servers in use).
#pragma once

#include "core/MavoAbi.h"
#include "server_client/MavoTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// ---- Values exchanged with the server each step (AP values, phase values) -------------------

enum TValueProperty { vpRead = 0, vpWrite = 1, vpInput = 2, vpOutput = 3 };
using TValueProperties = uint8_t; // one bit per TValueProperty, vpRead lowest
inline constexpr TValueProperties kAllValueProperties = 0x0F;

class TMavoValueList;

class TMavoValue {
  public:
    TMavoValue(TMavoValueList* AOwner, int32_t ANr, std::string AName);

    int32_t Nr() const { return FNr; }
    const std::string& Name() const { return FName; }
    // Reading gives the value sent to the server, writing sets the value received from it.
    int32_t Value() const { return FReadValue; }
    void SetValue(int32_t AValue) { FWriteValue = AValue; }
    int32_t ReadValue() const { return FReadValue; }
    int32_t WriteValue() const { return FWriteValue; }
    int32_t IxMavo() const { return FIxMavo; }
    void SetIxMavo(int32_t v) { FIxMavo = v; }
    TValueProperties ValueProperties() const { return FValueProperties; }
    void SetValueProperties(TValueProperties v) { FValueProperties = v; }
    int MavoIx() const;

    // The value to send this step: what the server sent last, unless the input channel with the
    // value's number holds a value.
    int32_t SetReadValue(TSC_ReadInputChannel AReadInputChannel, uint32_t ASC_No);
    // Hands the received value to the output channel with the value's number.
    int32_t SetWriteValue(TSC_SetOutputChannel ASetOutputChannel, uint32_t ASC_No);
    void CommitValue() { FReadValue = FWriteValue; }

  private:
    bool Has(TValueProperty p) const { return (FValueProperties >> p) & 1; }

    TMavoValueList* FOwner;
    int32_t FNr;
    std::string FName;
    int32_t FReadValue = 0;
    int32_t FWriteValue = 0;
    int32_t FIxMavo = -1;
    TValueProperties FValueProperties = kAllValueProperties;
};

class TMavoValueList {
  public:
    ~TMavoValueList() { FOnLogMsg = nullptr; }

    TMavoValue* AddObj(int32_t ANr, const std::string& AName);
    int Count() const { return static_cast<int>(FItems.size()); }
    TMavoValue* GetMavoValue(int ix) const;
    void SetMavoValue(int ix, std::unique_ptr<TMavoValue> AValue);
    int IndexByNr(int32_t ANr) const;
    TMavoValue* MavoValueByNr(int32_t ANr) const;
    int IndexByName(const std::string& AName) const;
    TMavoValue* MavoValueByName(const std::string& AName) const;
    int32_t NrByName(const std::string& AName) const;
    std::string NameByNr(int32_t ANr) const;

    void SetReadValues(TSC_ReadInputChannel AReadInputChannel, uint32_t ASC_No);
    void SetWriteValues(TSC_SetOutputChannel ASetOutputChannel, uint32_t ASC_No);

    const TLogMsg& OnLogMsg() const { return FOnLogMsg; }
    void SetOnLogMsg(TLogMsg AHook) { FOnLogMsg = std::move(AHook); }
    void DoLogMsg(TLogLevelType ALevel, const std::string& AText) const;

  private:
    std::vector<std::unique_ptr<TMavoValue>> FItems;
    TLogMsg FOnLogMsg;
};

// ---- One detector's event times of one step, ascending ---------------------------------------

class TSortedListElement {
  public:
    TSortedListElement(double AValue, bool APositiv) : FValue(AValue), FPositiv(APositiv) {}
    double Value() const { return FValue; }
    bool Positiv() const { return FPositiv; }
    // "%.0f" for a front end, "-%.0f" for a rear end.
    std::string ValueStr() const;

  private:
    double FValue;
    bool FPositiv;
};

class TSortedList {
  public:
    // Inserts after the last element that is not greater, so equal values keep their order.
    const TSortedListElement& AddSorted(double AValue, bool APositiv);
    int Count() const { return static_cast<int>(FItems.size()); }
    const TSortedListElement* GetElement(int ix) const;
    void Clear() { FItems.clear(); }
    // The elements' texts joined by "!".
    std::string GetValue() const;

  private:
    std::vector<TSortedListElement> FItems;
};

// ---- The VELX servers in use -----------------------------------------------------------------

enum TVELXServerTyp { ostStg = 0, ostZentrale = 1, ostStgZentrale = 2 };

class TVELXServerValueList;

class TVELXServerValue {
  public:
    TVELXServerValue(TVELXServerValueList* AOwner, std::string AServerIP, int32_t AServerPort)
        : FOwner(AOwner), FServerIP(std::move(AServerIP)), FServerPort(AServerPort) {}
    const std::string& VELXServerIP() const { return FServerIP; }
    int32_t VELXServerPort() const { return FServerPort; }
    TVELXServerTyp ServerTyp() const { return FServerTyp; }
    void SetServerTyp(TVELXServerTyp v) { FServerTyp = v; }
    int32_t RunCode() const { return FRunCode; }
    void SetRunCode(int32_t v) { FRunCode = v; }
    bool IsRunning() const { return FRunCode > 0; }

  private:
    TVELXServerValueList* FOwner;
    std::string FServerIP;
    int32_t FServerPort;
    TVELXServerTyp FServerTyp = ostStg;
    int32_t FRunCode = 0; // 0 not handled or stopped, 1 started or reached, -1 start failed
};

class TVELXServerValueList {
  public:
    TVELXServerValue* AddObj(const std::string& AServerIP, int32_t AServerPort);
    TVELXServerValue* AddNewStg(const std::string& AServerIP, int32_t AServerPort);
    TVELXServerValue* AddNewZentrale(const std::string& AServerIP, int32_t AServerPort);
    int GetIxByIPPort(const std::string& AServerIP, int32_t AServerPort) const;
    TVELXServerValue* GetVELXServerValueByIPPort(const std::string& AServerIP,
                                                 int32_t AServerPort) const;
    bool IsNewVELXServerValue(const std::string& AServerIP, int32_t AServerPort) const;
    bool IsRunning(const std::string& AServerIP, int32_t AServerPort) const;
    void SetRunning(const std::string& AServerIP, int32_t AServerPort, int32_t ARunCode);
    int Count() const { return static_cast<int>(FItems.size()); }
    TVELXServerValue* GetVELXServerValue(int ix) const;
    void SetVELXServerValue(int ix, std::unique_ptr<TVELXServerValue> AValue);

  private:
    std::vector<std::unique_ptr<TVELXServerValue>> FItems;
};
